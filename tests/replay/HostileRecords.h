#pragma once
// Records a hostile server may send as replays: no players, level "demo",
// and a block of nothing but track entries of 12 bytes (uid, index, no
// samples), millions of them, or of tracks of zero samples, each as long as
// a track keeps, as many as fill the largest block. Built a slice at a time
// and deflated as they come, so that the largest (256 MiB inflated) costs
// the test only what it sends. The benchmarks read them too.
#include "replay/lmSceneReplay.h"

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

// count tracks of zero samples, samples in each: entry i holds uid i + 1
// at index i + 1. One track of 10,002 samples takes about 260 bytes to send.
inline std::string TracksRecord(uint32_t count, uint32_t samples)
{
    const uint64_t entry = 12 + uint64_t(20) * samples;
    return HostileRecord(uint32_t(8 + entry * count), 9, [&](auto put) {
        const uint32_t head[2] = {0, count};  // no intent section; the entry count
        put(head, sizeof head);
        const std::vector<char> zeros(size_t(20) * samples, 0);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t fields[3] = {i + 1, i + 1, samples};
            put(fields, sizeof fields);
            put(zeros.data(), zeros.size());
        }
    });
}

// Tracks as long as a track keeps (10001 samples), as many as fit in a
// block of rawSize bytes: the largest block (256 MiB) holds 1341, and takes
// about 270 KB to send.
inline uint32_t LongTracksIn(uint32_t rawSize)
{
    return uint32_t((rawSize - 8) / (12 + uint64_t(20) * lmSceneReplay::kMaxTrackFrames));
}

inline std::string LongTracksRecord(uint32_t rawSize)
{
    return TracksRecord(LongTracksIn(rawSize), lmSceneReplay::kMaxTrackFrames);
}

} // namespace twreplay
