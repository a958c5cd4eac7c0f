// The structure check of a segment blob before anything of it is used.
// Blobs arrive inside other players' level files and save games, so every
// count, index and coordinate is held against the bits that remain and the
// segment it is meant for. The diff writers and the readers rely on what is
// checked here: layers in increasing order below the layer count, entries
// of a layer (and filth entries) in increasing row-major order inside the
// segment. A blob is exactly as long as its parts: stated sizes decide what
// is copied and kept, so room beyond the parts is refused.
#include "streaming/lmSceneSegment.h"

#include "script/lmScript.h"
#include "streaming/lmSceneBlobBits.h"
#include "streaming/lmScenePropRecord.h"
#include "streaming/lmSceneSegmentHeader.h"

using namespace lmBlobBits;

namespace {

bool Fail(const char** fault, const char* what)
{
    if (fault)
        *fault = what;
    return false;
}

// count entries of entryBits each, whose leading x and y (5 bits each) must
// lie inside the segment and increase in row-major order. Read straight from
// the bytes: every entry is longer than the three bytes that hold its x and
// y, once the count has been held against what remains.
bool CheckEntries(lmBinaryObject* in, unsigned count, unsigned entryBits, unsigned side, const char** fault)
{
    if (uint64_t(count) * entryBits > Remaining(in))
        return Fail(fault, "entries run past the end of the blob");
    const uint8_t* data = in->GetData();
    uint64_t bit = in->GetIndex();
    int last = -1;
    for (unsigned i = 0; i < count; ++i, bit += entryBits) {
        const uint8_t* b = data + (bit >> 3);
        const uint32_t xy = (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16) >> (bit & 7);
        const unsigned x = xy & 31u, y = (xy >> 5) & 31u;
        if (x >= side || y >= side)
            return Fail(fault, "an entry lies outside the segment");
        const int cell = int(y * side + x);
        if (cell <= last)
            return Fail(fault, "entries out of order");
        last = cell;
    }
    in->SetIndex(unsigned(bit));
    return true;
}

} // namespace

bool lmSceneSegment::CheckBinary(const uint8_t* blob, uint32_t length, unsigned layers, unsigned sideCells,
                                 const char** fault)
{
    lmSceneSegmentHeader head;
    if (!head.LoadFromBinary(blob, length))
        return Fail(fault, "its head or size does not fit its length");
    if (head.side != sideCells)
        return Fail(fault, "its side is not the segment's");
    lmBinaryObject in(blob, head.size);
    in.SetIndex(head.headerLength * 8);

    if (head.flags & lmSceneSegmentHeader::kTiles) {
        if (Remaining(&in) < 8)
            return Fail(fault, "the tile part runs past the end of the blob");
        // 0 layer entries stand for 256: a scene may have 256 layers.
        unsigned entries = Get(&in, 8);
        if (entries == 0)
            entries = 256;
        int lastLayer = -1;
        for (unsigned l = 0; l < entries; ++l) {
            if (Remaining(&in) < 18)
                return Fail(fault, "the tile part runs past the end of the blob");
            const unsigned layer = Get(&in, 8);
            if (layer >= layers)
                return Fail(fault, "a layer index at or beyond the layer count");
            if (int(layer) <= lastLayer)
                return Fail(fault, "layers out of order");
            lastLayer = int(layer);
            if (!CheckEntries(&in, Count10(Get(&in, 10)), kTileEntryBits, sideCells, fault))
                return false;
        }
    }
    if (head.flags & lmSceneSegmentHeader::kFilth) {
        if (Remaining(&in) < 10)
            return Fail(fault, "the filth part runs past the end of the blob");
        if (!CheckEntries(&in, Count10(Get(&in, 10)), kFilthEntryBits, sideCells, fault))
            return false;
    }
    if (head.flags & lmSceneSegmentHeader::kProps) {
        if (Remaining(&in) < 16)
            return Fail(fault, "the prop part runs past the end of the blob");
        const unsigned count = Get(&in, 16);
        for (unsigned i = 0; i < count; ++i) {
            if (Remaining(&in) < 32)
                return Fail(fault, "a prop record runs past the end of the blob");
            const uint32_t uid = Get(&in, 32);
            if (uid & lmScenePropRecord::kRemoval)
                continue;
            if (Remaining(&in) < lmScenePropRecord::kBitsAfterUid)
                return Fail(fault, "a prop record runs past the end of the blob");
            Skip(&in, lmScenePropRecord::kBitsAfterUid);
        }
    }
    // What the parts need, in bits: a blob stated longer than that carries
    // padding that would be stored and kept for nothing.
    uint64_t needed = in.GetIndex();
    if (head.flags & lmSceneSegmentHeader::kEntities) {
        // The entity part is the last. Its records are walked by their
        // layout alone here; the script host reads them again one by one.
        if (Remaining(&in) < 16)
            return Fail(fault, "the entity part runs past the end of the blob");
        const unsigned count = Get(&in, 16);
        // Backdrops hold the props of the backdrop layers and nothing else:
        // an entity there would be in no window and never streamed in.
        if (count > 0 && sideCells == kBackdropSide)
            return Fail(fault, "a backdrop segment holds no entities");
        for (unsigned i = 0; i < count; ++i) {
            if (!lmScript::SkipEntityRecord(&in))
                return Fail(fault, "an entity record runs past the end of the blob");
        }
        needed = in.GetIndex();
        if (head.version >= 8) {
            // The class-name stream follows the records, padded to a byte,
            // and its length in bits closes the blob.
            const uint64_t end = uint64_t(head.size) * 8;
            if (end < needed + 32)
                return Fail(fault, "the class-name stream length is missing");
            const uint8_t* tail = blob + head.size - 4;
            const uint64_t names = uint64_t(tail[0]) | uint64_t(tail[1]) << 8 | uint64_t(tail[2]) << 16 |
                                   uint64_t(tail[3]) << 24;
            if (names > end - 32 - needed)
                return Fail(fault, "the class-name stream is longer than the entity part");
            needed += names + 32;
        }
    }
    if ((needed + 7) / 8 != head.size)
        return Fail(fault, "it is longer than its parts");
    return true;
}
