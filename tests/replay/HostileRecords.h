#pragma once
// Records a hostile server may send as replays: no players, level "demo",
// and a block of nothing but track entries of 12 bytes (uid, index, no
// samples), millions of them. Built a slice at a time and deflated at level
// 1, so that the largest (256 MiB inflated) costs the test only its 54 MB.
// The benchmarks read them too.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace twreplay {

// Entry i holds uid i (count - 1 - i when descending) and index i + 1, as the
// hostile server's record does.
inline std::string TrackEntriesRecord(uint32_t count, bool descending = false)
{
    std::string slice;
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        slice.append(b, 4);
    };
    // The wrapper, then a format-0 record of no players and no frames.
    slice = std::string("TW_RPL2\0\0", 9) + "TW_RPL1" + std::string(2, '\0');
    u32(uint32_t(8 + uint64_t(12) * count));
    u32(0);
    slice += "\4demo";
    std::string record = slice;
    slice.clear();

    z_stream zs{};
    if (deflateInit(&zs, 1) != Z_OK)
        return std::string();
    std::vector<unsigned char> out(1 << 20);
    auto put = [&](int flush) {
        zs.next_in = reinterpret_cast<Bytef*>(&slice[0]);
        zs.avail_in = uInt(slice.size());
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, flush);
            record.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
        slice.clear();
    };
    u32(0);  // no intent section
    u32(count);
    for (uint32_t i = 0; i < count; ++i) {
        u32(descending ? count - 1 - i : i);
        u32(i + 1);
        u32(0);
        if (slice.size() >= (1u << 20))
            put(Z_NO_FLUSH);
    }
    put(Z_FINISH);
    deflateEnd(&zs);
    return record;
}

} // namespace twreplay
