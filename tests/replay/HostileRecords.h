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
    // The wrapper, then a format-0 record of no players and no frames; the
    // host is little-endian, as the records are.
    std::string record = std::string("TW_RPL2\0\0", 9) + "TW_RPL1" + std::string(2, '\0');
    for (const uint32_t v : {uint32_t(8 + uint64_t(12) * count), 0u})
        record.append(reinterpret_cast<const char*>(&v), 4);
    record += "\4demo";

    z_stream zs{};
    if (deflateInit(&zs, 1) != Z_OK)
        return std::string();
    std::vector<unsigned char> out(1 << 20);
    auto put = [&](const void* bytes, size_t n, int flush) {
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
        zs.avail_in = uInt(n);
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, flush);
            record.append(reinterpret_cast<const char*>(out.data()), out.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    };
    const uint32_t head[2] = {0, count};  // no intent section; the entry count
    put(head, sizeof head, Z_NO_FLUSH);
    // The entries, 65536 at a time.
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < count;) {
        words.clear();
        for (; i < count && words.size() < 3 * 65536; ++i) {
            words.push_back(descending ? count - 1 - i : i);
            words.push_back(i + 1);
            words.push_back(0);
        }
        put(words.data(), words.size() * 4, Z_NO_FLUSH);
    }
    put(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return record;
}

} // namespace twreplay
