#include "replay/lmReplayInflate.h"

#include <zlib.h>

#include <algorithm>

namespace {

// The first step: a typical record inflates to a few times its size.
constexpr size_t kFirstStep = 64 * 1024;

} // namespace

bool LmInflateExactly(const unsigned char* source, size_t sourceSize, uint32_t claim, lmMallocBytes* out)
{
    out->reset();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    size_t capacity = std::min<size_t>(claim, std::max(kFirstStep, sourceSize * 4));
    lmMallocBytes buffer(static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1)));
    bool ok = buffer != nullptr;
    zs.next_in = const_cast<Bytef*>(source);
    zs.avail_in = uInt(std::min<size_t>(sourceSize, UINT32_MAX));
    size_t produced = 0;
    while (ok) {
        zs.next_out = buffer.get() + produced;
        zs.avail_out = uInt(capacity - produced);
        const int r = inflate(&zs, Z_NO_FLUSH);
        produced = capacity - zs.avail_out;
        if (r == Z_STREAM_END)
            break;
        if (r != Z_OK && r != Z_BUF_ERROR) {
            ok = false;
        } else if (zs.avail_out != 0) {
            ok = false;  // input used up before the stream's end
        } else if (capacity == claim) {
            // Full at the claim: the rest may be the stream's trailer alone,
            // or data beyond the claim.
            unsigned char extra = 0;
            zs.next_out = &extra;
            zs.avail_out = 1;
            const int last = inflate(&zs, Z_NO_FLUSH);
            ok = last == Z_STREAM_END && zs.avail_out == 1;
            break;
        } else {
            capacity = std::min<size_t>(claim, capacity * 2);
            auto* grown = static_cast<unsigned char*>(std::realloc(buffer.get(), capacity));
            if (!grown) {
                ok = false;
            } else {
                buffer.release();
                buffer.reset(grown);
            }
        }
    }
    inflateEnd(&zs);
    if (!ok || produced != claim)
        return false;
    *out = std::move(buffer);
    return true;
}
