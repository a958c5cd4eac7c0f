// Writing a segment blob: the full form of everything the segment holds, or
// its differences from a base blob of the same segment. The parts follow the
// head in the order tiles, filth, props, entities; a part with nothing to
// write leaves no bits behind and its flag clear.
//
// A diff walks each part of the base once, alongside the segment, so the
// base's entries must be in the order the checks of CheckBinary ensure.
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

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace lmBlobBits;

namespace {

constexpr unsigned kCollisionLayer = lmScene::kFilthLayer;

// Solid surfaces (edge bit 3) of a tile.
int SolidEdges(const lmSceneTileData& t)
{
    int n = 0;
    for (unsigned side = 0; side < 4; ++side)
        n += (t.GetEdge(side) & 8u) ? 1 : 0;
    return n;
}

// Sides of a filth record holding filth of kinds 1 to 7, and spikes (above 8).
int FilthSides(const lmSceneTileFilth& f)
{
    int n = 0;
    for (unsigned side = 0; side < 4; ++side) {
        const unsigned v = f.GetSide(side);
        // The values 0 and 8 count as neither filth nor spikes: this test stops at 7 and
        // SpikeSides starts at 9.
        n += (v >= 1 && v <= 7) ? 1 : 0;
    }
    return n;
}

int SpikeSides(const lmSceneTileFilth& f)
{
    int n = 0;
    for (unsigned side = 0; side < 4; ++side)
        n += f.GetSide(side) > 8 ? 1 : 0;
    return n;
}

// Compares the raw bytes of the record, so any difference counts, not just one of kind. Against a
// default-built record it tells whether a cell has filth data at all.
bool SameFilth(const lmSceneTileFilth& a, const lmSceneTileFilth& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool IsSolidFilthBlock(const lmSceneTileData& t)
{
    return t.IsSolid() && lmScene::IsFilthBlock(t.GetSpriteSet(), t.GetSpriteTile());
}

// Five bits a coordinate hold 0 to 31, which bounds the side of a segment. BaseEntries reads x, y
// and record in this same order, and the skips by kTileEntryBits rely on one fixed entry size, so
// the three must change together.
void WriteTile(lmBinaryObject* out, unsigned x, unsigned y, const lmSceneTileData& t)
{
    Put(out, x, 5);
    Put(out, y, 5);
    out->WriteBits(t.bytes, kTileRecordBits);
}

void WriteFilth(lmBinaryObject* out, unsigned x, unsigned y, const lmSceneTileFilth& f)
{
    Put(out, x, 5);
    Put(out, y, 5);
    out->WriteBits(f.bytes, kFilthRecordBits);
}

// Walks the entries of one layer (or the filth part) of a base blob in step
// with a row-major walk of the cells: At(cell) gives the base record of the
// cell, or false when the base has none there.
template <unsigned RecordBits>
class BaseEntries {
public:
    // The stream must stand on the first entry, just after the count. The next entry's coordinates
    // are read ahead, so callers set the stream's position themselves after a walk.
    BaseEntries(lmBinaryObject* in, unsigned count, unsigned side) : in(in), left(count), side(side) { Next(); }
    bool At(unsigned cell, uint8_t* record)
    {
        // Cells must be asked for in rising order: an entry whose cell has been passed by is not
        // matched any more, and the walk stays stuck on it. When the answer is false the record is
        // untouched, so callers hand in a default-built one that then stands for an empty cell.
        if (nextCell != int(cell))
            return false;
        in->ReadBits(record, RecordBits);
        Next();
        return true;
    }

private:
    void Next()
    {
        nextCell = -1;
        // Checks for the whole entry, coordinates and record, before taking any of it, so the read
        // in At does not run past the end of a cut-off blob. The walk then ends with nextCell at
        // -1, which no cell equals.
        if (!left || Remaining(in) < 10 + RecordBits)
            return;
        --left;
        const unsigned x = Get(in, 5);
        const unsigned y = Get(in, 5);
        nextCell = int(y * side + x);
    }
    lmBinaryObject* in;
    unsigned left;
    unsigned side;
    int nextCell = -1;
};

// Reserves a count field of bits at the current position.
unsigned Reserve(lmBinaryObject* out, unsigned bits)
{
    // The returned position serves twice: Patch fills in the count once it is known, and a part
    // that wrote nothing goes back to it with SetIndex, which takes the placeholder away again.
    const unsigned at = out->GetIndex();
    Put(out, 0, bits);
    return at;
}

void Patch(lmBinaryObject* out, unsigned at, uint32_t value, unsigned bits)
{
    const unsigned end = out->GetIndex();
    out->SetIndex(at);
    Put(out, value, bits);
    out->SetIndex(end);
}

} // namespace

// Each part adds to counts and reports whether it wrote anything, which sets its flag. A null
// result means no part had anything to write, yet the four count members are updated even then.
// Otherwise the caller owns the returned buffer, which has been through realloc and so must be
// given back with free.
uint8_t* lmSceneSegment::SaveToBinary(uint8_t hx, uint8_t hy, const uint8_t* base, uint32_t baseLength,
                                      const std::vector<lmEntity*>* arriving)
{
    lmSceneSegmentHeader baseHead;
    const bool haveBase = base && baseHead.LoadFromBinary(base, baseLength);
    lmBinaryObject a;
    if (haveBase) {
        a.Initialise(base, baseHead.size);
        // One reader runs through the base from part to part, so the parts must be handled in the
        // order they are stored in.
        a.SetIndex(baseHead.headerLength * 8);
    }
    counts = Counts();
    // Set by the tile diff when it meets the base's collision layer, so that a second reader can
    // go back there for the filth diff. Zero can mean that none was found, because real positions
    // lie past the head.
    scratchPosition = 0;

    lmBinaryObject out;
    out.SetIndex(lmSceneSegmentHeader::kSize * 8);
    uint32_t flags = 0;
    const bool baseTiles = haveBase && (baseHead.flags & lmSceneSegmentHeader::kTiles);
    if (baseTiles ? SaveTilesToBinary(&out, &a) : SaveTilesToBinary(&out))
        flags |= lmSceneSegmentHeader::kTiles;
    if (haveBase && (baseHead.flags & lmSceneSegmentHeader::kFilth)) {
        lmBinaryObject b(base, baseHead.size);
        b.SetIndex(scratchPosition);
        if (SaveSootToBinary(&out, &a, scratchPosition ? &b : nullptr))
            flags |= lmSceneSegmentHeader::kFilth;
    } else if (SaveSootToBinary(&out)) {
        flags |= lmSceneSegmentHeader::kFilth;
    }
    const bool baseProps = haveBase && (baseHead.flags & lmSceneSegmentHeader::kProps);
    if (baseProps ? SavePropsToBinary(&out, &a, baseHead.version) : SavePropsToBinary(&out))
        flags |= lmSceneSegmentHeader::kProps;
    const bool baseEntities = haveBase && (baseHead.flags & lmSceneSegmentHeader::kEntities);
    if (baseEntities ? SaveEntitiesToBinary(&out, &a, baseHead.version, arriving) : SaveEntitiesToBinary(&out, arriving))
        flags |= lmSceneSegmentHeader::kEntities;
    // A diff can bring a count below zero. A filth count of -2 is kept here as 65534, and the cast
    // to int16_t for the head turns it back into -2.
    filthCount = uint16_t(counts.filth);
    enemyCount = uint16_t(counts.enemy);
    tileEdgeCount = uint16_t(counts.tileEdge);
    filthBlockCount = uint16_t(counts.filthBlock);

    const unsigned bytes = out.GetByteCount();
    if (!flags || bytes <= lmSceneSegmentHeader::kSize)
        return nullptr;
    lmSceneSegmentHeader head;
    head.size = bytes;
    head.x = hx;
    head.y = hy;
    head.side = uint8_t(side);
    head.filthCount = int16_t(filthCount);
    head.enemyCount = int16_t(enemyCount);
    head.tileEdgeCount = int16_t(tileEdgeCount);
    head.filthBlockCount = int16_t(filthBlockCount);
    head.flags = flags;
    // Parts that were written and then taken back may have left bits past
    // the end; the stored blob ends with zero bits.
    const unsigned tail = out.GetIndex() & 7;
    uint8_t* data = out.ReleaseData();
    // If writing stopped at bit 83, tail is 3 and the mask 7 keeps the low three bits of the final
    // byte. With tail 0 the last byte is full and needs no mask.
    if (tail)
        data[bytes - 1] &= uint8_t((1u << tail) - 1);
    head.SaveToBinary(data);
    if (uint8_t* exact = static_cast<uint8_t*>(std::realloc(data, bytes)))
        data = exact;
    return data;
}

// ---- tiles ------------------------------------------------------------------------

int lmSceneSegment::SaveTilesToBinary(lmBinaryObject* out)
{
    lmImmutableSceneSegment* s = GetSegment();
    // A count of 256 layers comes out as 0 in eight bits, and the diff reads 0 back as 256. The
    // value is free for this because a part without layers is rewound and leaves no count.
    const unsigned start = Reserve(out, 8);
    const unsigned cells = side * side;
    unsigned written = 0;
    for (unsigned l = 0; l < layerCount; ++l) {
        const lmSceneTileData* tiles = s->Layer(l);
        if (!tiles)
            continue;
        unsigned solid = 0;
        for (unsigned c = 0; c < cells; ++c) {
            if (!tiles[c].IsSolid())
                continue;
            ++solid;
            if (l == kCollisionLayer) {
                counts.tileEdge += SolidEdges(tiles[c]);
                counts.filthBlock += IsSolidFilthBlock(tiles[c]) ? 1 : 0;
            }
        }
        if (!solid)
            continue;
        Put(out, l, 8);
        Put(out, solid, 10);
        for (unsigned c = 0; c < cells; ++c) {
            if (tiles[c].IsSolid())
                WriteTile(out, c % side, c / side, tiles[c]);
        }
        ++written;
    }
    if (written)
        Patch(out, start, written, 8);
    else
        out->SetIndex(start);
    return int(written);
}

int lmSceneSegment::SaveTilesToBinary(lmBinaryObject* out, lmBinaryObject* base)
{
    lmImmutableSceneSegment* s = GetSegment();
    const unsigned start = Reserve(out, 8);
    const unsigned cells = side * side;
    unsigned baseLayers = Get(base, 8);
    if (baseLayers == 0)
        baseLayers = 256;
    int baseLayer = -1;
    unsigned written = 0;
    for (unsigned l = 0; l < layerCount; ++l) {
        // The next base layer is read once the loop has passed the last one, which requires rising
        // layer indices. With base layers 2 and 5, index 2 is read at l = 0 and waits until l = 2;
        // index 5 is read at l = 3 and waits until l = 5. The 18 bits are a layer index and its
        // count.
        if (int(l) > baseLayer && baseLayers > 0 && Remaining(base) >= 18) {
            --baseLayers;
            baseLayer = int(Get(base, 8));
            if (baseLayer == int(kCollisionLayer))
                scratchPosition = base->GetIndex();
        }
        const lmSceneTileData* tiles = s->Layer(l);
        const bool inBase = baseLayer == int(l);
        if (!inBase && !tiles)
            continue;
        const unsigned baseCount = inBase ? Count10(Get(base, 10)) : 0;
        const unsigned entries = base->GetIndex();
        // A layer the segment does not have compares as all empty, so the solid tiles it had in
        // the base are written out as empty ones.
        static const lmSceneTileData kEmpty;
        auto current = [&](unsigned c) -> const lmSceneTileData& { return tiles ? tiles[c] : kEmpty; };

        unsigned differing = 0;
        // With the flag clear the comparison is skipped and the layer counts as unchanged, but the
        // base reader is still moved past its entries below.
        if (s->tilesChanged) {
            BaseEntries<kTileRecordBits> walk(base, baseCount, side);
            for (unsigned c = 0; c < cells; ++c) {
                lmSceneTileData old;
                walk.At(c, old.bytes);
                const lmSceneTileData& now = current(c);
                // A cell that is solid neither now nor in the base is ignored even if its bytes
                // differ. One that was solid and is not now gets written with its present record,
                // which is how the diff carries a removed tile.
                if (!(now.IsSolid() || old.IsSolid()) || now == old)
                    continue;
                ++differing;
                if (l == kCollisionLayer) {
                    counts.tileEdge += SolidEdges(now);
                    counts.filthBlock += (IsSolidFilthBlock(now) ? 1 : 0) - (IsSolidFilthBlock(old) ? 1 : 0);
                }
            }
        }
        if (differing) {
            Put(out, l, 8);
            Put(out, differing, 10);
            // The comparing pass has used up the base's entries, so the writing pass starts again
            // from the first one. Both passes must apply the same test, or the count would not
            // match the entries.
            base->SetIndex(entries);
            BaseEntries<kTileRecordBits> walk(base, baseCount, side);
            for (unsigned c = 0; c < cells; ++c) {
                lmSceneTileData old;
                walk.At(c, old.bytes);
                const lmSceneTileData& now = current(c);
                if ((now.IsSolid() || old.IsSolid()) && now != old)
                    WriteTile(out, c % side, c / side, now);
            }
            ++written;
        }
        // Where the walks stopped does not matter: the end of this layer's entries follows from
        // their start, number and fixed size, and the next layer index is read from there.
        base->SetIndex(entries);
        Skip(base, uint64_t(baseCount) * kTileEntryBits);
    }
    if (written)
        Patch(out, start, written, 8);
    else
        out->SetIndex(start);
    return int(written);
}

// ---- filth ------------------------------------------------------------------------

int lmSceneSegment::SaveSootToBinary(lmBinaryObject* out)
{
    lmImmutableSceneSegment* s = GetSegment();
    const lmSceneTileData* tiles = s->Layer(kCollisionLayer);
    if (!tiles || !s->filth)
        return 0;
    const unsigned cells = side * side;
    unsigned entries = 0;
    for (unsigned c = 0; c < cells; ++c) {
        if (!tiles[c].IsSolid() || SameFilth(s->filth[c], lmSceneTileFilth()))
            continue;
        ++entries;
        counts.filth += FilthSides(s->filth[c]);
        // A spiked side is taken off the edge count the tiles part added: a tile with four solid
        // edges and one spiked side counts for 3.
        counts.tileEdge -= SpikeSides(s->filth[c]);
    }
    if (!entries)
        return 0;
    Put(out, entries, 10);
    for (unsigned c = 0; c < cells; ++c) {
        if (tiles[c].IsSolid() && !SameFilth(s->filth[c], lmSceneTileFilth()))
            WriteFilth(out, c % side, c / side, s->filth[c]);
    }
    return int(entries);
}

// Both sides are filtered by their own collision tiles before comparing, so filth on a cell
// without a solid tile equals no filth, as in the full save. When baseCollisionTiles is null, the
// base counts as having no filth at all.
int lmSceneSegment::SaveSootToBinary(lmBinaryObject* out, lmBinaryObject* base,
                                     lmBinaryObject* baseCollisionTiles)
{
    lmImmutableSceneSegment* s = GetSegment();
    const lmSceneTileData* tiles = s->Layer(kCollisionLayer);
    const unsigned cells = side * side;
    const unsigned baseCount = Count10(Get(base, 10));
    const unsigned entries = base->GetIndex();
    unsigned baseTiles = 0;
    unsigned tileEntries = 0;
    if (baseCollisionTiles) {
        baseTiles = Count10(Get(baseCollisionTiles, 10));
        tileEntries = baseCollisionTiles->GetIndex();
    }
    auto current = [&](unsigned c) {
        return tiles && s->filth && tiles[c].IsSolid() ? s->filth[c] : lmSceneTileFilth();
    };

    unsigned differing = 0;
    if (s->filthChanged) {
        BaseEntries<kFilthRecordBits> walk(base, baseCount, side);
        lmBinaryObject none;
        BaseEntries<kTileRecordBits> solid(baseCollisionTiles ? baseCollisionTiles : &none, baseTiles, side);
        for (unsigned c = 0; c < cells; ++c) {
            lmSceneTileFilth old;
            walk.At(c, old.bytes);
            lmSceneTileData baseTile;
            solid.At(c, baseTile.bytes);
            if (!baseTile.IsSolid())
                old = lmSceneTileFilth();
            const lmSceneTileFilth now = current(c);
            // Filth that has gone differs from the base too, so its cell gets an empty record in
            // the diff.
            if (SameFilth(now, old))
                continue;
            ++differing;
            counts.filth += FilthSides(now) - FilthSides(old);
            counts.tileEdge -= SpikeSides(now);
        }
    }
    if (differing) {
        Put(out, differing, 10);
        base->SetIndex(entries);
        BaseEntries<kFilthRecordBits> walk(base, baseCount, side);
        lmBinaryObject none;
        if (baseCollisionTiles)
            baseCollisionTiles->SetIndex(tileEntries);
        BaseEntries<kTileRecordBits> solid(baseCollisionTiles ? baseCollisionTiles : &none, baseTiles, side);
        for (unsigned c = 0; c < cells; ++c) {
            lmSceneTileFilth old;
            walk.At(c, old.bytes);
            lmSceneTileData baseTile;
            solid.At(c, baseTile.bytes);
            if (!baseTile.IsSolid())
                old = lmSceneTileFilth();
            const lmSceneTileFilth now = current(c);
            if (!SameFilth(now, old))
                WriteFilth(out, c % side, c / side, now);
        }
    }
    base->SetIndex(entries);
    Skip(base, uint64_t(baseCount) * kFilthEntryBits);
    return int(differing);
}

// ---- props ------------------------------------------------------------------------

int lmSceneSegment::SavePropToBinary(lmBinaryObject* out, lmSceneProp* prop)
{
    lmScenePropRecord::Write(out, *prop);
    return 1;
}

int lmSceneSegment::SavePropsToBinary(lmBinaryObject* out)
{
    const unsigned start = Reserve(out, 16);
    unsigned written = 0;
    for (lmSceneProp* p : props) {
        if (written == kMaxCount16) {
            lmDbg << "Segment " << x << "," << y << ": props past " << kMaxCount16 << " not stored\n";
            break;
        }
        written += unsigned(SavePropToBinary(out, p));
    }
    if (written)
        Patch(out, start, written, 16);
    else
        out->SetIndex(start);
    return int(written);
}

// Works in two passes. The base's records come first: a prop that has gone leaves a removal, one
// that still matches goes into unchanged. Then the remaining props, changed or new, are written in
// full.
int lmSceneSegment::SavePropsToBinary(lmBinaryObject* out, lmBinaryObject* base, int baseVersion)
{
    const unsigned start = Reserve(out, 16);
    const unsigned baseCount = Get(base, 16);
    const bool scaled = lmScenePropRecord::IsScaled(scene ? scene->scalePropsOverride : 0, baseVersion);
    std::unordered_set<lmSceneProp*> unchanged;
    // The first prop of each uid, as GetPropByUid finds it, without a walk
    // of the list per base record.
    std::unordered_map<uint32_t, lmSceneProp*> byUid;
    for (lmSceneProp* p : props)
        byUid.emplace(p->uid, p);
    unsigned written = 0;
    auto full = [&] {
        if (written < kMaxCount16)
            return false;
        lmDbg << "Segment " << x << "," << y << ": prop records past " << kMaxCount16 << " not stored\n";
        return true;
    };
    for (unsigned i = 0; i < baseCount && Remaining(base) >= 32; ++i) {
        lmScenePropRecord::Fields was;
        was.uid = Get(base, 32);
        // A removal in the base is a bare uid with no fields after it, so the reader is already at
        // the next record.
        if (was.uid & lmScenePropRecord::kRemoval)
            continue;
        const auto found = byUid.find(was.uid);
        lmSceneProp* now = found == byUid.end() ? nullptr : found->second;
        if (!now) {
            if (!full()) {
                lmScenePropRecord::WriteRemoval(out, was.uid);
                ++written;
            }
            // Needed even when there was no room for the removal, or the next uid would be read
            // from the middle of this record.
            Skip(base, lmScenePropRecord::kBitsAfterUid);
            continue;
        }
        if (!lmScenePropRecord::ReadRest(base, scaled, &was))
            break;
        // The masks cut the current fields to the compared widths, so a palette of 0x105 matches a
        // stored 5. Position and rotation get a tolerance measured from the base, not from the
        // last save: x going from 100 to 100.6 is no change, while a further step to 101 is one.
        const bool same = std::fabs(now->x - was.x) < 1.0f && std::fabs(now->y - was.y) < 1.0f &&
                          std::fabs(now->rotation - was.rotation) < 0.1f &&
                          was.step == lmScenePropRecord::ScaleStep(now->scaleX) &&
                          was.scaleXPositive == (now->scaleX > 0) && was.scaleYPositive == (now->scaleY > 0) &&
                          was.propSet == (now->propSet & 0xFF) && was.propGroup == (now->propGroup & 0xFFF) &&
                          was.propIndex == (now->propIndex & 0xFFF) && was.palette == (now->palette & 0xFF) &&
                          was.layerGroup == (now->layerGroup & 0xFF) && was.layerSub == (now->layerSub & 0xFF);
        if (same)
            unchanged.insert(now);
    }
    for (lmSceneProp* p : props) {
        if (unchanged.count(p) || full())
            continue;
        written += unsigned(SavePropToBinary(out, p));
    }
    if (written)
        Patch(out, start, written, 16);
    else
        out->SetIndex(start);
    return int(written);
}

// ---- entities ---------------------------------------------------------------------

int lmSceneSegment::SaveEntitiesToBinary(lmBinaryObject* out, const std::vector<lmEntity*>* arriving)
{
    // With a null base there are no records to compare with, so the held entities that persist are
    // all written, as far as there is room.
    return SaveEntitiesToBinary(out, nullptr, 0, arriving);
}

int lmSceneSegment::SaveEntitiesToBinary(lmBinaryObject* out, lmBinaryObject* base, int,
                                         const std::vector<lmEntity*>* arriving)
{
    lmScript* host = scene ? scene->GetScript() : nullptr;
    if (!host)
        return 0;
    const unsigned start = Reserve(out, 16);
    lmBinaryObject names;
    unsigned written = 0;
    bool cut = false;
    auto room = [&] {
        if (written < kMaxCount16)
            return true;
        cut = true;
        return false;
    };
    // What the segment holds once the queue is processed: an entity queued
    // for removal is gone, and one queued to be filed here (arriving) is in.
    std::vector<lmEntity*> held;
    held.reserve(entities.size() + (arriving ? arriving->size() : 0));
    for (lmEntity* e : entities) {
        if (e->streamState != lmEntity::kQueuedRemove)
            held.push_back(e);
    }
    if (arriving)
        held.insert(held.end(), arriving->begin(), arriving->end());
    std::unordered_set<lmEntity*> unchanged;
    std::unordered_map<uint32_t, lmEntity*> byUid;
    for (lmEntity* e : held)
        byUid.emplace(e->uid, e);
    const unsigned baseCount = base ? Get(base, 16) : 0;
    for (unsigned i = 0; i < baseCount && Remaining(base) >= 32; ++i) {
        const unsigned at = base->GetIndex();
        const uint32_t uid = Get(base, 32);
        if (uid & lmScenePropRecord::kRemoval)
            continue;
        // The uid was just peeked at: the reader goes back so that the calls below get the record
        // from its beginning.
        base->SetIndex(at);
        const auto found = byUid.find(uid);
        lmEntity* now = found == byUid.end() ? nullptr : found->second;
        if (!now) {
            if (room()) {
                Put(out, uid | lmScenePropRecord::kRemoval, 32);
                ++written;
            }
            // Reads past the record and takes its enemy count off the total, as the entity has
            // left. This must happen even without room for the removal, since it also moves the
            // reader on.
            counts.enemy -= host->ParseEntityVoid(base);
        } else if (host->CompareEntityBinary(now, base)) {
            unchanged.insert(now);
        }
        if (base->GetIndex() == at)
            break;  // a record that cannot be read: the rest of the base is not either
    }
    for (lmEntity* e : held) {
        // Entities that do not persist are left out here, yet they are in byUid, so a base record
        // with their uid does not turn into a removal.
        if (!e->GetStreamPersist() || unchanged.count(e) || !room())
            continue;
        if (host->SaveEntity(e, out, &names) > 0) {
            ++written;
            counts.enemy += int(host->IsEntityEnemy(e));
        }
    }
    if (cut)
        lmDbg << "Segment " << x << "," << y << ": entity records past " << kMaxCount16 << " not stored\n";
    if (!written) {
        out->SetIndex(start);
        return 0;
    }
    const unsigned appended = names.GetIndex();
    // Copies in pieces of up to 32 bits: 70 bits go over as 32, 32 and 6. The length is taken
    // before the loop, because SetIndex moves the position it comes from.
    for (unsigned done = 0; done < appended;) {
        const unsigned piece = appended - done < 32 ? appended - done : 32;
        names.SetIndex(done);
        uint32_t bits = 0;
        names.ReadBits(&bits, piece);
        Put(out, bits, piece);
        done += piece;
    }
    // Fills up to a whole byte: at bit 83, 83 % 8 is 3 and 5 zero bits follow; at a byte boundary
    // the outer % 8 gives 0.
    const unsigned fill = (8 - out->GetIndex() % 8) % 8;
    Put(out, 0, fill);
    // The length counts the fill as well, so stepping back from the end of the blob over these 32
    // bits and then that many more gives the start of the appended bits. This depends on entities
    // being the last part.
    Put(out, appended + fill, 32);
    Patch(out, start, written, 16);
    return int(written);
}
