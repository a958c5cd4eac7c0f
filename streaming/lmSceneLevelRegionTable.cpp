/*
 * Checks and indexes the region blobs of a level held in memory without inflating one. Read skips
 * the level object's record to find where the offset table starts, turns each table entry into an
 * absolute position and length, and sums the stated uncompressed lengths on the way. A refusal
 * names the fault and empties entries, so a caller never sees half a table.
 */
#include "streaming/lmSceneLevelRegionTable.h"

#include "core/lmBinaryObject.h"
#include "core/lmLittleEndian.h"
#include "script/lmScript.h"
#include "streaming/lmSceneBlobBits.h"
#include "streaming/lmSceneLevelLimits.h"
#include "streaming/lmSceneRegion.h"

using lmLittleEndian::U32;

bool lmSceneLevelRegionTable::Read(const lmSceneLevelHead& head, const uint8_t* data, uint32_t size,
                                   const char** fault)
{
    entries.clear();
    auto refuse = [&](const char* what) {
        *fault = what;
        entries.clear();
        return false;
    };
    lmBinaryObject in(data, size);
    in.SetIndex(head.objectBit);
    if (!lmScript::SkipObjectRecord(&in))
        return refuse("its level object record is corrupt");
    const uint64_t tableBit = in.GetIndex();
    // The table follows the record bit by bit, but offsets count from a whole byte: with tableBit
    // 803 and 3 regions, (803 + 7) / 8 = 101, plus 12 gives 113.
    const uint64_t regionsAt = (tableBit + 7) / 8 + 4ull * head.regionCount;
    if (regionsAt > size)
        return refuse("its region table runs past its end");
    // Reserved only after the check above, which holds regionCount to size / 4 at most.
    entries.reserve(head.regionCount);
    uint64_t unpacked = 0;
    for (uint32_t i = 0; i < head.regionCount; ++i) {
        const uint64_t at = regionsAt + lmBlobBits::Get(&in, 32);
        if (at + lmSceneRegion::s_headerSize > size)
            return refuse("a region offset points past its end");
        const uint32_t blobSize = U32(data + at);
        if (blobSize < lmSceneRegion::s_headerSize || at + blobSize > size)
            return refuse("a region blob runs past its end");
        unpacked += U32(data + at + 4);
        entries.push_back({uint32_t(at), blobSize});
    }
    // A region decompresses to exactly its stated length or loads empty:
    // the stated lengths bound what the level costs before any is inflated.
    if (unpacked > lmSceneLevelLimits::kMaxLevelBytes)
        return refuse("its regions hold more than a level may");
    return true;
}
