#pragma once
// The wave-writer tests: every process of this executable writes OpenAL's
// configuration and sets its environment before the first OpenAL call
// (WaveEnvironment.cpp), so each device it opens writes a WAVE file, which a
// test reads once its device has closed. OpenAL also logs its warnings on
// standard error, which shows what a device leaves behind.
#include "tests/audio/AudioTestSupport.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace twwave {

std::string OutputPath();  // the WAVE file every device writes

// The samples (stereo, interleaved) of a closed device's file.
inline std::vector<int16_t> ReadWave(const std::string& path)
{
    const std::string bytes = twtest::ReadFile(path);
    std::vector<int16_t> out;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        const uint32_t size = uint32_t(p[4] | (p[5] << 8) | (p[6] << 16) | (uint32_t(p[7]) << 24));
        if (bytes.compare(pos, 4, "data") == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), bytes.data() + pos + 8, n * 2);
            break;
        }
        pos += 8 + size;
    }
    return out;
}

// The samples of the last closed device's file of this process.
inline std::vector<int16_t> ReadOutput()
{
    return ReadWave(OutputPath());
}

inline size_t Frames(const std::vector<int16_t>& pcm)
{
    return pcm.size() / 2;
}

// Root mean square of one channel (0 left, 1 right) over frames.
inline double Rms(const std::vector<int16_t>& pcm, int channel, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < from + count && f < Frames(pcm); ++f, ++n)
        sum += double(pcm[2 * f + channel]) * pcm[2 * f + channel];
    return n ? std::sqrt(sum / n) : 0.0;
}

// The frequency of a tone from its zero crossings.
inline double ToneHz(const std::vector<int16_t>& pcm, int channel, size_t from, size_t count)
{
    int crossings = 0;
    for (size_t f = from + 1; f < from + count && f < Frames(pcm); ++f)
        crossings += (pcm[2 * (f - 1) + channel] < 0) != (pcm[2 * f + channel] < 0);
    return crossings * 44100.0 / (2.0 * count);
}

// The first frame where either channel rises above the level.
inline size_t Onset(const std::vector<int16_t>& pcm, int level = 300)
{
    for (size_t f = 0; f < Frames(pcm); ++f)
        if (std::abs(pcm[2 * f]) > level || std::abs(pcm[2 * f + 1]) > level)
            return f;
    return Frames(pcm);
}

} // namespace twwave
