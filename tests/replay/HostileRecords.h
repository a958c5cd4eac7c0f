#pragma once
// Records a hostile server may send as replays: no players, level "demo",
// and a block of nothing but track entries of 12 bytes (uid, index, no
// samples), millions of them, or one track of millions of zero samples.
// Built a slice at a time and deflated as they come, so that the largest
// (256 MiB inflated) costs the test only what it sends. The benchmarks read
// them too.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace twreplay {

// A record behind the server's wrapper: a format-0 record of no players, no
// frames and level "demo", whose block of rawSize bytes fill writes through
// put(bytes, n). The block is deflated at level as it comes; the host is
// little-endian, as the records are.
template <typename Fill>
std::string HostileRecord(uint32_t rawSize, int level, Fill fill)
{
    std::string record = std::string("TW_RPL2\0\0", 9) + "TW_RPL1" + std::string(2, '\0');
    for (const uint32_t v : {rawSize, 0u})
        record.append(reinterpret_cast<const char*>(&v), 4);
    record += "\4demo";

    z_stream zs{};
    if (deflateInit(&zs, level) != Z_OK)
        return std::string();
    std::vector<unsigned char> out(1 << 20);
    auto deflated = [&](const void* bytes, size_t n, int flush) {
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        zs.avail_in = uInt(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, flush);
            record.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    fill([&](const void* bytes, size_t n) { deflated(bytes, n, Z_NO_FLUSH); });
    deflated(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return record;
}

// Entry i holds uid i (count - 1 - i when descending) and index i + 1, as the
// hostile server's record does.
inline std::string TrackEntriesRecord(uint32_t count, bool descending = false)
{
    return HostileRecord(uint32_t(8 + uint64_t(12) * count), 1, [&](auto put) {
        const uint32_t head[2] = {0, count};  // no intent section; the entry count
        put(head, sizeof head);
        // The entries, 65536 at a time.
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < count;) {
            words.clear();
            for (; i < count && words.size() < 3 * 65536; ++i) {
                words.push_back(descending ? count - 1 - i : i);
                words.push_back(i + 1);
                words.push_back(0);
            }
            put(words.data(), words.size() * 4);
        }
    });
}

// One track whose samples of 20 zero bytes fill a block of about rawSize
// bytes (at most the largest a record may have, 256 MiB, which takes about
// 255 KB to send).
inline std::string LongTrackRecord(uint32_t rawSize)
{
    const uint32_t frames = (rawSize - 8 - 12) / 20;
    return HostileRecord(uint32_t(8 + 12 + uint64_t(20) * frames), 9, [&](auto put) {
        const uint32_t head[5] = {0, 1, 7, 0, frames};  // the entry count; uid 7 at index 0
        put(head, sizeof head);
        const std::vector<char> zeros(20 << 16, 0);
        for (uint64_t left = uint64_t(frames) * 20; left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, zeros.size()));
            put(zeros.data(), n);
            left -= n;
        }
    });
}

} // namespace twreplay
