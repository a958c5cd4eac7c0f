/*
 * Keeps a region's segment blobs as reference-counted buffers and packs them into one compressed
 * region blob. UpdateSegment and UpdateBackdropSegment both end in StoreBlob, which settles
 * ownership and the dirty flag, while LoadSegment and LoadBackdropSegment feed stored blobs into
 * live segments. GetCompressedBinary joins the blobs in cell order, deflates them and puts the
 * head in front. The level figures come from the segment blobs' heads alone, so they need no live
 * segment.
 */
#include "streaming/lmSceneRegion.h"

#include "core/HackCout.h"
#include "core/lmImmutableRefBuffer.h"
#include "core/lmLittleEndian.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneSegmentHeader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Work buffers larger than this are not kept between regions.
constexpr size_t kKeptWorkBytes = 16u << 20;

// Grows a work buffer without throwing: false when memory runs out.
bool Resize(std::vector<uint8_t>& v, size_t n)
{
    // Never shrinks the buffer, so v.size() may exceed n after a larger region; callers must go by
    // their own lengths.
    if (v.size() >= n)
        return true;
    try {
        v.resize(n);
    } catch (...) {
        return false;
    }
    return true;
}

uint32_t BlobSize(const uint8_t* blob)
{
    uint32_t size = 0;
    // memcpy reads the length without requiring the blob to be aligned.
    std::memcpy(&size, blob, 4);
    return size;
}

using lmLittleEndian::Put16;
using lmLittleEndian::Put32;

} // namespace

// A side of 0 becomes 1, so GetSegmentIndex has no remainder by zero to take. cellCount is
// computed from segmentsPerSide, and blobs and loaded are sized by cellCount, which relies on the
// order in which the class declares these members.
lmSceneRegion::lmSceneRegion(lmScene* owner, uint32_t perSide)
    : scene(owner), segmentsPerSide(perSide ? perSide : 1), cellCount(segmentsPerSide * segmentsPerSide),
      blobs(cellCount, nullptr), backdrop(new lmSceneSegment(owner, 0, 0, lmSceneSegment::kBackdropSide, 1)), loaded(cellCount, nullptr)
{
}

lmSceneRegion::~lmSceneRegion()
{
    for (lmImmutableRefBuffer* b : blobs) {
        if (b)
            b->Release();
    }
    if (backdropBlob)
        backdropBlob->Release();
    delete backdrop;
}

void lmSceneRegion::SetX(int16_t value)
{
    x = value;
    backdrop->x = value;
}

void lmSceneRegion::SetY(int16_t value)
{
    y = value;
    backdrop->y = value;
}

uint32_t lmSceneRegion::GetSegmentIndex(int sx, int sy) const
{
    const int n = int(segmentsPerSide);
    // With 16 segments per side, segment (-1, 17) falls in column 15 and row 1, which is cell 15 +
    // 16 * 1 = 31.
    return uint32_t(lmWorldGrid::FloorMod(sx, n) + n * lmWorldGrid::FloorMod(sy, n));
}

void lmSceneRegion::UpdateBackdropProps(lmSceneRegionManager* manager)
{
    backdrop->UpdateBackdropProps(manager);
}

// ---- stored blobs ----------------------------------------------------------------------

const uint8_t* lmSceneRegion::GetSegmentBinary(int sx, int sy) const
{
    const lmImmutableRefBuffer* b = GetSegmentBlob(sx, sy);
    return b ? b->GetData() : nullptr;
}

const uint8_t* lmSceneRegion::GetBackdropBinary() const
{
    return backdropBlob ? backdropBlob->GetData() : nullptr;
}

void lmSceneRegion::LoadSegment(int sx, int sy, lmSceneSegment* segment)
{
    if (const lmImmutableRefBuffer* b = GetSegmentBlob(sx, sy))
        segment->LoadFromBinary(b->GetData(), b->GetSize());
}

void lmSceneRegion::StoreBlob(lmImmutableRefBuffer*& slot, uint8_t* blob)
{
    // Clearing an empty slot is no change and must not mark the region dirty. A null blob for a
    // filled slot goes on, releases the old buffer and does mark it.
    if (!blob && !slot)
        return;
    const uint32_t size = blob ? BlobSize(blob) : 0;
    // The sizes are compared first so that memcmp stays inside both buffers. The new blob is freed
    // here because the slot keeps its old buffer and the caller has already given this one up.
    if (blob && slot && slot->GetSize() == size && std::memcmp(slot->GetData(), blob, size) == 0) {
        std::free(blob);
        return;
    }
    dirty = true;
    // Drops the slot's own reference. A pointer got earlier from GetSegmentBinary or
    // GetBackdropBinary stays valid only while someone else holds the buffer.
    if (slot)
        slot->Release();
    slot = blob ? lmImmutableRefBuffer::WrapBuffer(blob, size) : nullptr;
}

void lmSceneRegion::UpdateSegment(uint8_t* blob, int sx, int sy)
{
    StoreBlob(blobs[GetSegmentIndex(sx, sy)], blob);
}

void lmSceneRegion::UpdateBackdropSegment(uint8_t* blob)
{
    StoreBlob(backdropBlob, blob);
}

void lmSceneRegion::LoadBackdropSegment()
{
    // Pointers got earlier from GetBackdropSegment dangle after this, so they must be fetched
    // again.
    delete backdrop;
    backdrop = new lmSceneSegment(scene, x, y, lmSceneSegment::kBackdropSide, 1);
    if (backdropBlob)
        backdrop->LoadFromBinary(backdropBlob->GetData(), backdropBlob->GetSize());
}

bool lmSceneRegion::HasBlobs() const
{
    if (backdropBlob)
        return true;
    for (const lmImmutableRefBuffer* b : blobs) {
        if (b)
            return true;
    }
    return false;
}

// ---- the region blob --------------------------------------------------------------------

uint64_t lmSceneRegion::GetUnpackedSize() const
{
    uint64_t sum = backdropBlob ? backdropBlob->GetSize() : 0;
    for (const lmImmutableRefBuffer* b : blobs) {
        if (b)
            sum += b->GetSize();
    }
    return sum;
}

uint8_t* lmSceneRegion::GetCompressedBinary(bool* failed) const
{
    if (failed)
        *failed = false;
    const uint64_t sum = GetUnpackedSize();
    uint32_t count = 0;
    for (const lmImmutableRefBuffer* b : blobs)
        count += b ? 1 : 0;
    // Nothing stored is not a failure: the result is null but *failed stays false, which is how a
    // caller tells the two apart.
    if (sum == 0)
        return nullptr;
    auto fail = [&](const char* why) -> uint8_t* {
        lmDbg << "Region " << x << "," << y << " not stored: " << why << "\n";
        if (failed)
            *failed = true;
        return nullptr;
    };
    // The sum must fit the head's 32-bit length, and also uLong, which is 32 bits wide on some
    // platforms. The count has 16 bits and leaves out the backdrop, which has its own flag.
    if (sum > 0xFFFFFFFFull || count > 0xFFFF)
        return fail("too large");
    // The blobs side by side, and zlib's output, in work buffers that stay
    // with the thread between regions (a level writes many): fresh ones would
    // cost page faults on every region. Very large ones are let go.
    thread_local std::vector<uint8_t> raw, packedWork;
    // Its destructor runs on every return below, failures included. Swapping with an empty vector
    // gives the memory back, where clear would keep the capacity.
    struct Trim {
        ~Trim()
        {
            for (std::vector<uint8_t>* v : {&raw, &packedWork}) {
                if (v->capacity() > kKeptWorkBytes)
                    std::vector<uint8_t>().swap(*v);
            }
        }
    } trim;
    // Room for what zlib can make of any input, so a region never drops out
    // of a level for compressing badly.
    uLongf packed = compressBound(uLong(sum));
    // packed is the worst-case output size here; compress2 takes it as the room available and
    // replaces it with the length actually written.
    if (!Resize(raw, size_t(sum)) || !Resize(packedWork, size_t(packed)))
        return fail("out of memory");
    size_t at = 0;
    for (const lmImmutableRefBuffer* b : blobs) {
        if (b) {
            std::memcpy(raw.data() + at, b->GetData(), b->GetSize());
            at += b->GetSize();
        }
    }
    // The backdrop blob comes last, after the final segment blob, so at need not move on.
    if (backdropBlob)
        std::memcpy(raw.data() + at, backdropBlob->GetData(), backdropBlob->GetSize());
    const int result = compress2(packedWork.data(), &packed, raw.data(), uLong(sum), Z_DEFAULT_COMPRESSION);
    if (result != Z_OK || s_headerSize + uint64_t(packed) > 0xFFFFFFFFull)
        return fail("compression failed");
    const uint32_t total = uint32_t(s_headerSize + packed);
    auto* out = static_cast<uint8_t*>(std::calloc(total, 1));
    if (!out)
        return fail("out of memory");
    Put32(out, total);
    Put32(out + 4, uint32_t(sum));
    // The casts keep negative coordinates as two's complement: x = -1 is stored as 0xFFFF and
    // reads back as -1 in an i16.
    Put16(out + 8, uint16_t(x));
    Put16(out + 10, uint16_t(y));
    Put16(out + 12, kFormat);
    Put16(out + 14, uint16_t(count));
    out[16] = backdropBlob ? 1 : 0;
    std::memcpy(out + s_headerSize, packedWork.data(), packed);
    return out;
}

void lmSceneRegion::AddLevelStats(uint32_t, lmSceneLevelStats* stats) const
{
    for (const lmImmutableRefBuffer* b : blobs) {
        lmSceneSegmentHeader head;
        // An empty cell or a head that does not parse adds nothing, and the sum goes on with the
        // next cell. The figures are added to what stats already holds, so one object can gather
        // several regions if it starts from zero.
        if (!b || !head.LoadFromBinary(b->GetData(), b->GetSize()))
            continue;
        stats->enemy_count += head.enemyCount;
        stats->filth_count += head.filthCount;
        stats->filth_blocks += head.filthBlockCount;
    }
}

void lmSceneRegion::AddLevelStatsTotal(uint32_t, lmSceneLevelStats* stats) const
{
    for (const lmImmutableRefBuffer* b : blobs) {
        lmSceneSegmentHeader head;
        if (!b || !head.LoadFromBinary(b->GetData(), b->GetSize()))
            continue;
        stats->enemy_count_total += head.enemyCount;
        stats->filth_count_total += head.filthCount;
        // Tile edges are summed only here; AddLevelStats leaves them out, so calling both for a
        // level does not mix changes into this figure.
        stats->tile_edge_count += head.tileEdgeCount;
        stats->filth_blocks_total += head.filthBlockCount;
    }
}
