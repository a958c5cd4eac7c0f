#include "replay/lmReplayInflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

// The first step of a buffer: a typical record inflates to a few pages.
constexpr size_t kFirstStep = 64 * 1024;
// What one inflate call is given at most (zlib counts in 32 bits).
constexpr size_t kLargestCall = std::numeric_limits<uInt>::max();

} // namespace

struct lmReplayInflater::Stream {
    z_stream z{};
    bool begun = false;
    bool ended = false;  // the stream's end was met
    const unsigned char* next = nullptr;
    size_t left = 0;
};

lmReplayInflater::lmReplayInflater(const unsigned char* source, size_t sourceSize) : zs(new Stream)
{
    zs->next = source;
    zs->left = sourceSize;
    zs->begun = inflateInit(&zs->z) == Z_OK;
    ok = zs->begun;
}

lmReplayInflater::~lmReplayInflater()
{
    if (zs->begun)
        inflateEnd(&zs->z);
}

lmReplayInflater::Result lmReplayInflater::Fill(lmInflatedBytes* out, size_t want, uint64_t* budget)
{
    while (ok && out->Size() < want) {
        if (zs->ended) {
            ok = false;  // the stream ended short of want
            break;
        }
        if (*budget == 0)
            return kMore;
        if (out->Capacity() <= out->Size() && !out->Reserve(std::min(want, std::max(kFirstStep, out->Capacity() * 2)))) {
            ok = false;
            break;
        }
        // Inflating costs about the larger of what it reads and writes.
        const size_t held = std::min(out->Capacity(), want);
        const size_t room = size_t(std::min<uint64_t>({held - out->Size(), *budget, kLargestCall}));
        const size_t feed = size_t(std::min<uint64_t>({zs->left, *budget, kLargestCall}));
        z_stream& z = zs->z;
        z.next_in = const_cast<Bytef*>(zs->next);
        z.avail_in = uInt(feed);
        z.next_out = out->Data() + out->Size();
        z.avail_out = uInt(room);
        const int r = inflate(&z, Z_NO_FLUSH);
        const size_t took = feed - z.avail_in;
        const size_t gave = room - z.avail_out;
        zs->next += took;
        zs->left -= took;
        out->Grow(gave);
        *budget -= std::min<uint64_t>(*budget, std::max(took, gave));
        if (r == Z_STREAM_END)
            zs->ended = true;
        else if (r != Z_OK && r != Z_BUF_ERROR)
            ok = false;  // corrupt
        else if (took == 0 && gave == 0)
            ok = false;  // no way on: the input is used up
        else if (zs->left == 0 && z.avail_out != 0)
            ok = false;  // the input ended before the stream
    }
    return ok ? kFilled : kFailed;
}

lmReplayInflater::Result lmReplayInflater::Finish(uint64_t* budget)
{
    // Full at the claim: what is left may be the stream's trailer alone, or
    // data beyond the claim (which empty blocks may hide behind much input).
    z_stream& z = zs->z;
    while (ok && !zs->ended) {
        if (*budget == 0)
            return kMore;
        unsigned char extra = 0;
        const size_t feed = size_t(std::min<uint64_t>({zs->left, *budget, kLargestCall}));
        z.next_in = const_cast<Bytef*>(zs->next);
        z.avail_in = uInt(feed);
        z.next_out = &extra;
        z.avail_out = 1;
        const int r = inflate(&z, Z_NO_FLUSH);
        const size_t took = feed - z.avail_in;
        zs->next += took;
        zs->left -= took;
        *budget -= std::min<uint64_t>(*budget, std::max<size_t>(took, 1));
        if (z.avail_out != 1)
            ok = false;  // more than claimed
        else if (r == Z_STREAM_END)
            zs->ended = true;
        else if (r != Z_OK && r != Z_BUF_ERROR)
            ok = false;
        else if (zs->left == 0 || took == 0)
            ok = false;  // the input ended before the stream
    }
    return ok ? kFilled : kFailed;
}

bool LmInflateExactly(const unsigned char* source, size_t sourceSize, uint32_t claim, lmInflatedBytes* out)
{
    out->Reset();
    lmReplayInflater inflater(source, sourceSize);
    lmInflatedBytes bytes;
    uint64_t unbounded = std::numeric_limits<uint64_t>::max();
    if (inflater.Fill(&bytes, claim, &unbounded) != lmReplayInflater::kFilled ||
        inflater.Finish(&unbounded) != lmReplayInflater::kFilled)
        return false;
    *out = std::move(bytes);
    return true;
}
