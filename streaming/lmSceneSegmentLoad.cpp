// Reading a segment blob into a segment: a full blob into an empty segment
// restores it, a diff over a segment that holds its base restores the later
// state. Tile and filth entries overwrite cells, prop and entity records
// replace by uid and removal records remove.
#include "streaming/lmSceneSegment.h"

#include "core/HackCout.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneBlobBits.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmScenePropRecord.h"
#include "streaming/lmSceneSegmentHeader.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace lmBlobBits;

bool lmSceneSegment::LoadFromBinary(const uint8_t* blob, uint32_t length)
{
    const char* fault = "";
    if (!CheckBinary(blob, length, layerCount, side, &fault)) {
        lmDbg << "Segment " << x << "," << y << ": stored blob refused (" << fault << ")\n";
        return false;
    }
    lmSceneSegmentHeader head;
    head.LoadFromBinary(blob, length);
    EditSegment()->version = head.version;
    filthCount = uint16_t(head.filthCount);
    enemyCount = uint16_t(head.enemyCount);
    tileEdgeCount = uint16_t(head.tileEdgeCount);
    filthBlockCount = uint16_t(head.filthBlockCount);

    lmBinaryObject in(blob, head.size);
    in.SetIndex(head.headerLength * 8);
    if (head.flags & lmSceneSegmentHeader::kTiles)
        LoadTilesFromBinary(&in);
    if (head.flags & lmSceneSegmentHeader::kFilth)
        LoadSootFromBinary(&in);
    if (head.flags & lmSceneSegmentHeader::kProps)
        LoadPropsFromBinary(&in, head.version);
    if (head.flags & lmSceneSegmentHeader::kEntities) {
        if (head.version >= 8) {
            // The class-name stream ends where the 32-bit length begins.
            const uint8_t* tail = blob + head.size - 4;
            const uint32_t bits = uint32_t(tail[0]) | uint32_t(tail[1]) << 8 | uint32_t(tail[2]) << 16 |
                                  uint32_t(tail[3]) << 24;
            lmBinaryObject names(blob, head.size - 4);
            names.SetIndex((head.size - 4) * 8 - bits);
            LoadEntitiesFromBinary(&in, &names, head.version);
        } else {
            LoadEntitiesFromBinary(&in, nullptr, head.version);
        }
    }
    return true;
}

void lmSceneSegment::LoadTilesFromBinary(lmBinaryObject* in)
{
    lmImmutableSceneSegment* s = EditSegment();
    unsigned layers = Get(in, 8);
    if (layers == 0)
        layers = 256;
    for (unsigned l = 0; l < layers; ++l) {
        const unsigned layer = Get(in, 8);
        const unsigned count = Count10(Get(in, 10));
        lmSceneTileData* tiles = s->AllocateLayer(layer);
        for (unsigned i = 0; i < count; ++i) {
            const unsigned cx = Get(in, 5);
            const unsigned cy = Get(in, 5);
            lmSceneTileData tile;
            in->ReadBits(tile.bytes, kTileRecordBits);
            // As a tile write: the cell's counted filth follows the new tile;
            // the filth-block total is left as it was.
            const bool counted = layer == lmScene::kFilthLayer && s->filth;
            const int before = counted ? CountTileFilth(int(cx), int(cy)) : 0;
            tiles[cx + side * cy] = tile;
            if (counted && scene) {
                const int after = CountTileFilth(int(cx), int(cy));
                if (after != before)
                    scene->UpdateRunningFilthTotal(after - before);
            }
        }
        s->tilesChanged = true;
        s->filthChanged = true;
    }
}

void lmSceneSegment::LoadSootFromBinary(lmBinaryObject* in)
{
    lmImmutableSceneSegment* s = EditSegment();
    const unsigned count = Count10(Get(in, 10));
    if (!s->filth)
        s->AllocateFilth();
    for (unsigned i = 0; i < count; ++i) {
        const unsigned cx = Get(in, 5);
        const unsigned cy = Get(in, 5);
        in->ReadBits(s->filth[cx + side * cy].bytes, kFilthRecordBits);
    }
    // The running filth total is not changed by loading filth.
    s->tilesChanged = true;
    s->filthChanged = true;
}

namespace {

// Records replace and remove by uid. What a part's records do to a list is
// gathered here and applied once the part is read, so that a record costs no
// walk of the list and the list stays whole while entity records run script
// code: the uids taken from the list as it was, and the new objects (one
// reference each; null once a later record has removed one again).
template <class T>
struct ByUid {
    std::unordered_set<uint32_t> removed;
    std::vector<T*> added;
    std::unordered_map<uint32_t, std::vector<size_t>> addedAt;

    void Remove(uint32_t uid)
    {
        removed.insert(uid);
        const auto it = addedAt.find(uid);
        if (it == addedAt.end())
            return;
        for (size_t i : it->second) {
            if (added[i]) {
                added[i]->Release();
                added[i] = nullptr;
            }
        }
        addedAt.erase(it);
    }
    void Add(T* object)
    {
        addedAt[object->uid].push_back(added.size());
        added.push_back(object);
    }
    // The old entries that stay, in order; drop() is given each one that goes.
    template <class Drop>
    void Keep(std::vector<T*>& list, Drop drop)
    {
        if (removed.empty())
            return;
        size_t kept = 0;
        for (T* x : list) {
            if (removed.count(x->uid))
                drop(x);
            else
                list[kept++] = x;
        }
        list.resize(kept);
    }
};

} // namespace

void lmSceneSegment::LoadPropsFromBinary(lmBinaryObject* in, int version)
{
    const unsigned count = Get(in, 16);
    const bool scaled = lmScenePropRecord::IsScaled(scene ? scene->scalePropsOverride : 0, version);
    ByUid<lmSceneProp> records;
    for (unsigned i = 0; i < count; ++i) {
        lmScenePropRecord::Fields f;
        f.uid = Get(in, 32);
        if (f.uid & lmScenePropRecord::kRemoval) {
            records.Remove(f.uid & ~lmScenePropRecord::kRemoval);
            continue;
        }
        if (!lmScenePropRecord::ReadRest(in, scaled, &f))
            break;
        records.Remove(f.uid);
        records.Add(lmScenePropRecord::MakeProp(f));
    }
    records.Keep(props, [](lmSceneProp* p) { p->Release(); });
    for (lmSceneProp* p : records.added) {
        if (p) {
            AddProp(p);
            p->Release();
        }
    }
}

void lmSceneSegment::LoadEntitiesFromBinary(lmBinaryObject* in, lmBinaryObject* classNames, int)
{
    lmScript* host = scene ? scene->GetScript() : nullptr;
    const unsigned count = Get(in, 16);
    ByUid<lmEntity> records;
    for (unsigned i = 0; i < count && Remaining(in) >= 32; ++i) {
        const unsigned at = in->GetIndex();
        const uint32_t uid = Get(in, 32);
        records.Remove(uid & ~lmScenePropRecord::kRemoval);
        if (uid & lmScenePropRecord::kRemoval)
            continue;
        // Without a script host nothing can be made of a record, nor can the
        // records after it be found.
        if (!host)
            break;
        in->SetIndex(at);
        lmEntity* e = nullptr;
        if (host->LoadEntity(in, &e, classNames) < 0 || !e) {
            if (in->GetIndex() == at)
                break;
            continue;
        }
        e->SetInitialised(false);
        e->SetStreamStep(true);
        e->SetStreamPersist(true);
        e->SetStreamOut(true);
        records.Add(e);
    }
    records.Keep(entities, [](lmEntity* e) {
        e->streamState = lmEntity::kNotFiled;
        e->segment = nullptr;
        e->Release();
    });
    for (lmEntity* e : records.added) {
        if (e) {
            AddEntity(e);
            e->Release();
        }
    }
}
