// The segment's save-state record (directory kind 5) with its store.
#include "streaming/lmSceneSegment.h"

#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "core/lmEnumContext.h"
#include "core/lmRefCounted.h"
#include "scene/lmSceneTileRecords.h"
#include "script/lmCheckpointReads.h"
#include "streaming/lmImmutableSceneSegment.h"

namespace {

// A level segment is 16 tiles a side (a backdrop segment
// lmSceneSegment::kBackdropSide).
constexpr uint32_t kSegmentSide = 16;
// Tile layers of a level: a layer index is a byte in the level files.
constexpr uint32_t kMaxLayers = 256;
// Written bytes of a tile and of a filth record.
constexpr uint64_t kTileBytes = 13;
constexpr uint64_t kFilthBytes = 11;
// A filth change: its key, cell, side, angle, half flag, kinds and burst.
constexpr uint64_t kChangeBytes = 4 + 3 + 4 + 4;

// ReadChange takes the fields in this same order, and kChangeBytes counts them with the key: 4 + 3
// + 4 + 4 = 15 bytes a change. A new field has to go into all three.
void WriteChange(lmCheckpoint& c, const lmSceneTileFilthChange& change)
{
    c.write(change.col);
    c.write(change.row);
    c.write(change.side);
    c.write(change.angle);
    c.write(change.half);
    c.write(change.oldKind);
    c.write(change.newKind);
    c.write(change.burst);
}

bool ReadChange(lmCheckpoint& c, lmSceneTileFilthChange& change)
{
    return c.read(change.col) && c.read(change.row) && c.read(change.side) && c.read(change.angle) &&
           c.read(change.half) && c.read(change.oldKind) && c.read(change.newKind) && c.read(change.burst);
}

// Writes a count and then one reference for each object. The load must pass the same type string
// for the same list, at the same place in the record.
template <typename T>
void WriteQueued(lmCheckpoint& c, const char* type, const std::vector<T*>& list)
{
    c.write(uint32_t(list.size()));
    for (T* object : list)
        WriteQueuedReference(c, type, object);
}

// A list of objects of one type, none of them null, appended to.
template <typename T>
bool ReadQueued(lmCheckpoint& c, const char* type, std::vector<T*>& list)
{
    uint32_t n;
    // A reference is taken as at least four bytes, so a count too large for what is left is
    // refused before memory is reserved for it. The product is 64 bits wide: in 32 bits a count of
    // 0x40000001 would wrap to 4 and pass.
    if (!c.read(n) || uint64_t(n) * 4 > c.Remaining())
        return false;
    list.reserve(list.size() + n);
    for (uint32_t i = 0; i < n; ++i) {
        T* object = nullptr;
        // An object that reads as null fails the load, because the saves go through these lists
        // without a null check. Objects read before it stay in the list.
        if (!LmReadEngineObject(c, type, object) || !object)
            return false;
        list.push_back(object);
    }
    return true;
}

} // namespace

// Builds a blank segment with no scene and a side and layer count of 0, for Tidemod_LoadState to
// fill. Nothing is read from the checkpoint here.
lmSceneSegment::lmSceneSegment(lmCheckpoint&) : scene(nullptr), x(0), y(0), layerCount(0), side(0), windowCount(0) {}

void lmSceneSegment::Tidemod_SaveState(lmCheckpoint& c)
{
    if (!c.BeginDynamicObject(kCheckpointSegment, this))
        return;
    c.write(int32_t(x));
    c.write(int32_t(y));
    c.write(uint32_t(layerCount));
    c.write(uint32_t(side));
    // Written as signed values, as in a blob's head; the load casts them back to uint16_t, so a
    // count that stands for a negative number keeps its bits.
    for (uint16_t count : {filthCount, enemyCount, tileEdgeCount, filthBlockCount})
        c.write(int16_t(count));
    c.write(windowCount);
    c.write(store != nullptr);
    if (store) {
        c.write(store->version);
        c.write(store->tilesChanged);
        c.write(store->filthChanged);
        c.write(store->recentChanges);
        c.write(int32_t(store->filthChanges.size()));
        for (const auto& entry : store->filthChanges) {
            c.write(entry.first);
            WriteChange(c, entry.second);
        }
        // The load checks these against the store it has sized from the segment's own values, and
        // refuses the record if they differ.
        c.write(uint32_t(store->layerCount));
        c.write(uint32_t(store->side));
        const size_t cells = size_t(store->side) * store->side;
        for (unsigned l = 0; l < store->layerCount; ++l) {
            const lmSceneTileData* tiles = store->Layer(l);
            // Each layer gets a flag, absent ones too, so the load can place the layers without
            // stored indices.
            c.write(tiles != nullptr);
            for (size_t i = 0; tiles && i < cells; ++i)
                LmWriteTileRecord(c, tiles[i]);
        }
        c.write(store->filth != nullptr);
        for (size_t i = 0; store->filth && i < cells; ++i)
            LmWriteFilthRecord(c, store->filth[i]);
    }
    WriteQueued(c, "lm_prop", props);
    WriteQueued(c, "lm_entity", entities);
    c.write(uint32_t(filthEmitters.size()));
    for (const auto& entry : filthEmitters) {
        c.write(entry.first);
        WriteQueuedReference(c, "lm_particle_emitter", entry.second);
    }
    WriteQueuedReference(c, "lm_scene", scene);
}

// Reads in the exact order of Tidemod_SaveState. A false result can leave the segment half filled,
// with its store and lists partly read.
bool lmSceneSegment::Tidemod_LoadState(lmCheckpoint& c)
{
    int32_t readX, readY;
    uint32_t layers, readSide;
    int16_t counts[4];
    bool hasStore;
    if (!c.read(readX) || !c.read(readY) || !c.read(layers) || !c.read(readSide))
        return false;
    for (int16_t& count : counts)
        if (!c.read(count))
            return false;
    if (!c.read(windowCount) || !c.read(hasStore))
        return false;
    // Checked before the members are set, because these two values size the store, its layers and
    // the cell loops.
    if (layers < 1 || layers > kMaxLayers || (readSide != kSegmentSide && readSide != kBackdropSide))
        return false;
    x = readX;
    y = readY;
    layerCount = layers;
    side = readSide;
    filthCount = uint16_t(counts[0]);
    enemyCount = uint16_t(counts[1]);
    tileEdgeCount = uint16_t(counts[2]);
    filthBlockCount = uint16_t(counts[3]);

    if (hasStore) {
        // Sized by this segment's layer count and side.
        lmImmutableSceneSegment* s = EditSegment();
        int32_t changes;
        if (!c.read(s->version) || !c.read(s->tilesChanged) || !c.read(s->filthChanged) ||
            !c.read(s->recentChanges) || !c.read(changes))
            return false;
        // Changes gather in a map of their own and are swapped in once each has passed, so a
        // refused one leaves the store's map as it was. A count of zero or less gives an empty
        // map; a repeated key keeps the last change.
        std::map<uint32_t, lmSceneTileFilthChange> pending;
        if (changes > 0) {
            // The changes' fields lie inside this record.
            if (uint64_t(changes) * kChangeBytes > c.Remaining())
                return false;
            for (int32_t i = 0; i < changes; ++i) {
                uint32_t key;
                lmSceneTileFilthChange change;
                if (!c.read(key) || !ReadChange(c, change))
                    return false;
                // A change of a cell and side of this segment, under its own key.
                if (change.col >= side || change.row >= side || change.side > 3 ||
                    key != GetFilthId(change.col, change.row, change.side))
                    return false;
                pending[key] = change;
            }
        }
        s->filthChanges.swap(pending);

        // The store is the segment's: as many layers and as wide.
        uint32_t storeLayers, storeSide;
        if (!c.read(storeLayers) || !c.read(storeSide) || storeLayers != s->layerCount || storeSide != s->side)
            return false;
        const size_t cells = size_t(storeSide) * storeSide;
        for (unsigned l = 0; l < storeLayers; ++l) {
            bool present;
            if (!c.read(present))
                return false;
            if (!present)
                continue;
            // For a side of 16 this asks for 256 * 13 = 3328 bytes to be left before the layer is
            // allocated, so a record cut short is refused early.
            if (cells * kTileBytes > c.Remaining())
                return false;
            s->layers[l].reset(new lmSceneTileData[cells]());
            for (size_t i = 0; i < cells; ++i)
                if (!LmReadTileRecord(c, s->layers[l][i]))
                    return false;
        }
        bool filth;
        if (!c.read(filth))
            return false;
        if (filth) {
            // The same test for filth: 256 * 11 = 2816 bytes at a side of 16.
            if (cells * kFilthBytes > c.Remaining())
                return false;
            s->AllocateFilth();
            for (size_t i = 0; i < cells; ++i)
                if (!LmReadFilthRecord(c, s->filth[i]))
                    return false;
        }
    }

    if (!ReadQueued(c, "lm_prop", props) || !ReadQueued(c, "lm_entity", entities))
        return false;
    uint32_t emitters;
    // An emitter entry is taken as at least a four-byte key and a four-byte reference, hence 8.
    if (!c.read(emitters) || uint64_t(emitters) * 8 > c.Remaining())
        return false;
    for (uint32_t i = 0; i < emitters; ++i) {
        uint32_t key;
        lmParticleEmitter* emitter = nullptr;
        // Commits replace and release the emitter of a key: never null.
        if (!c.read(key) || !LmReadEngineObject(c, "lm_particle_emitter", emitter) || !emitter)
            return false;
        filthEmitters[key] = emitter;
    }
    return LmReadEngineObject(c, "lm_scene", scene);
}

void lmSceneSegment::Tidemod_Discard()
{
    scene = nullptr;
    lmEnumContext add;
    add.add = true;
    EnumRefs(nullptr, &add);
}
