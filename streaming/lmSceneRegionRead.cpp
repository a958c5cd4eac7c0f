// Reading a region blob. Region blobs come inside other players' level files
// and save games: the head is held against the blob's length, the stated
// uncompressed length against what zlib can make of the input and against
// the blobs it holds, and every segment blob inside is checked (its size,
// its cell, its parts) before any of them is stored, so that a bad blob
// leaves the region empty.
#include "streaming/lmSceneRegionManager.h"

#include "core/HackCout.h"
#include "core/lmLittleEndian.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneLevelLimits.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneSegmentHeader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Deflate expands nothing more than about 1032 to 1; what a stream claims
// beyond that cannot come out of it.
constexpr uint64_t kMaxInflateRatio = 1032;

using lmLittleEndian::U16;
using lmLittleEndian::U32;

// Work buffers larger than this are not kept between regions.
constexpr size_t kKeptWorkBytes = 16u << 20;

struct Staged {
    uint32_t at;
    uint32_t size;
    uint8_t x;
    uint8_t y;
};

} // namespace

bool lmSceneRegionManager::LoadRegionFromBinary(lmSceneRegion* region, const uint8_t* blob, uint32_t length)
{
    auto fail = [&](const std::string& why) {
        region->dirty = true;
        lmDbg << "Region " << region->x << "," << region->y << " loads empty: " << why << "\n";
        return false;
    };
    if (!blob || length < lmSceneRegion::s_headerSize)
        return fail("its blob is shorter than a region head");
    region->SetX(int16_t(U16(blob + 8)));
    region->SetY(int16_t(U16(blob + 10)));
    const uint32_t total = U32(blob);
    const uint32_t unpacked = U32(blob + 4);
    const unsigned count = U16(blob + 14);
    const bool hasBackdrop = blob[16] != 0;
    if (total < lmSceneRegion::s_headerSize || total > length)
        return fail("its length does not fit the data");
    const uint32_t packed = total - lmSceneRegion::s_headerSize;
    if (uint64_t(unpacked) > uint64_t(packed) * kMaxInflateRatio + 64)
        return fail("it claims more data than its compressed bytes can hold");

    if (unpacked > lmSceneLevelLimits::kMaxRegionBytes)
        return fail("it claims more data than any region holds");
    // A work buffer that stays with the thread between regions (a level
    // reads many; fresh memory would cost page faults on every region);
    // very large ones are let go.
    thread_local std::vector<uint8_t> work;
    struct Trim {
        ~Trim()
        {
            if (work.capacity() > kKeptWorkBytes)
                std::vector<uint8_t>().swap(work);
        }
    } trim;
    if (work.size() < size_t(unpacked) + 1) {
        try {
            work.resize(size_t(unpacked) + 1);
        } catch (...) {
            return fail("out of memory");
        }
    }
    uint8_t* raw = work.data();
    uLongf produced = unpacked;
    const int result = uncompress(raw, &produced, blob + lmSceneRegion::s_headerSize, packed);
    if (result != Z_OK || produced != unpacked)
        return fail("its data does not decompress to its stated length");

    // Check everything first: a region is either read whole or left empty.
    const unsigned layers = LayerCount();
    const unsigned side = lmWorldGrid::kSegmentTiles;
    std::vector<Staged> staged;
    staged.reserve(count + 1);
    uint32_t at = 0;
    for (unsigned i = 0; i < count + (hasBackdrop ? 1 : 0); ++i) {
        const bool backdrop = i == count;
        lmSceneSegmentHeader head;
        if (!head.LoadFromBinary(raw + at, unpacked - at))
            return fail("a segment blob runs past the region's data");
        if (!backdrop && (head.x >= segmentsPerSide || head.y >= segmentsPerSide))
            return fail("a segment blob names a cell outside the region");
        const char* fault = "";
        if (!lmSceneSegment::CheckBinary(raw + at, head.size, backdrop ? 1 : layers,
                                         backdrop ? 2 : side, &fault))
            return fail(std::string(backdrop ? "its backdrop blob" : "a segment blob") + " is refused (" + fault +
                        ")");
        staged.push_back({at, head.size, head.x, head.y});
        at += head.size;
    }
    if (at != unpacked)
        return fail("its data holds more than its segment blobs");
    for (unsigned i = 0; i < staged.size(); ++i) {
        const Staged& s = staged[i];
        auto* copy = static_cast<uint8_t*>(std::malloc(s.size));
        if (!copy)
            return fail("out of memory");
        std::memcpy(copy, raw + s.at, s.size);
        if (i == count) {
            region->UpdateBackdropSegment(copy);
            region->LoadBackdropSegment();
        } else {
            region->UpdateSegment(copy, s.x, s.y);
        }
    }
    region->dirty = false;
    return true;
}
