// Build-time content step: synthesizes the demo's sounds into the game's
// content folder, so that no sound file is downloaded or kept in the tree.
//   tw_soundgen <content dir>
// writes <content dir>/audio/music/tide.ogg (stereo: a two-second intro, then
// an eight-second section the game loops from frame 88200),
// audio/sfx/jump.ogg (mono) and audio/sfx/gem.wav (stereo, 16-bit PCM).
#include "tools/soundgen/SoundSynth.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
// The frame the music loops back to; the demo script passes the same number.
constexpr int kTideLoopFrame = 2 * kRate;
constexpr int kTideFrames = 10 * kRate;

// A stereo mix in floats, clipped into 16 bits at the end.
struct Mix {
    explicit Mix(int frames) : left(size_t(frames), 0.0), right(size_t(frames), 0.0) {}

    // A plucked or bowed note: a sine with a little second and third
    // harmonic, a short attack, an exponential decay, and a release that
    // brings it to silence by `end` (exclusive), so nothing crosses it.
    void Note(double start, double length, double hz, double gain, double pan, double decay, int end)
    {
        const int first = int(start * kRate);
        const int last = std::min(end, int((start + length) * kRate));
        const double release = 0.04 * kRate;
        for (int f = first; f < last; ++f) {
            const double t = double(f - first) / kRate;
            double env = std::min(1.0, t / 0.006) * std::exp(-t / decay);
            env *= std::min(1.0, double(last - f) / release);
            const double phase = 2.0 * M_PI * hz * t;
            const double v = gain * env * (std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
            left[size_t(f)] += v * (1.0 - pan) * 0.5;
            right[size_t(f)] += v * (1.0 + pan) * 0.5;
        }
    }

    std::vector<int16_t> Interleaved() const
    {
        std::vector<int16_t> out(left.size() * 2);
        for (size_t f = 0; f < left.size(); ++f) {
            out[2 * f] = int16_t(std::lround(std::clamp(left[f], -1.0, 1.0) * 32000.0));
            out[2 * f + 1] = int16_t(std::lround(std::clamp(right[f], -1.0, 1.0) * 32000.0));
        }
        return out;
    }

    std::vector<double> left, right;
};

double Hz(int semitonesFromA4)
{
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

std::vector<int16_t> Tide()
{
    Mix mix(kTideFrames);
    // Intro: an A minor chord swelling in, ending before the loop frame.
    const int intro[] = {-12, -9, -5, 0};
    for (int i = 0; i < 4; ++i)
        mix.Note(0.15 * i, 1.9 - 0.15 * i, Hz(intro[i]), 0.13, i % 2 ? 0.4 : -0.4, 1.2, kTideLoopFrame);
    // The loop: four bars of two seconds (Am, F, C, G), a bass note and an
    // arpeggio of eighth notes swaying between the sides.
    const int chords[4][3] = {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}};
    const int bass[4] = {-24, -28, -21, -26};
    for (int bar = 0; bar < 4; ++bar) {
        const double start = 2.0 + 2.0 * bar;
        const int barEnd = int((start + 2.0) * kRate);
        mix.Note(start, 2.0, Hz(bass[bar]), 0.32, 0.0, 0.9, barEnd);
        for (int step = 0; step < 8; ++step) {
            const int tone = chords[bar][step % 3] + (step >= 4 ? 12 : 0);
            mix.Note(start + 0.25 * step, 0.25, Hz(tone), 0.12, step % 2 ? 0.6 : -0.6, 0.18, barEnd);
        }
    }
    return mix.Interleaved();
}

std::vector<int16_t> Jump()
{
    // A rising chirp, 320 Hz to 960 Hz over 0.22 s.
    const int frames = int(0.22 * kRate);
    std::vector<int16_t> out(static_cast<size_t>(frames));
    double phase = 0.0;
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / frames;
        phase += 2.0 * M_PI * 320.0 * std::pow(3.0, t) / kRate;
        const double env = std::min(1.0, f / (0.004 * kRate)) * (1.0 - t);
        out[size_t(f)] = int16_t(std::lround(0.55 * 32000.0 * env * (std::sin(phase) + 0.3 * std::sin(3 * phase)) / 1.3));
    }
    return out;
}

std::vector<int16_t> Gem()
{
    // Two bell notes, the first leaning left and the second right.
    Mix mix(int(0.45 * kRate));
    const int end = int(0.45 * kRate);
    mix.Note(0.0, 0.45, Hz(19), 0.35, -0.3, 0.12, end);
    mix.Note(0.08, 0.37, Hz(26), 0.35, 0.3, 0.12, end);
    return mix.Interleaved();
}

bool Write(const std::string& path, const std::string& bytes)
{
    if (bytes.empty()) {
        std::fprintf(stderr, "tw_soundgen: nothing encoded for %s\n", path.c_str());
        return false;
    }
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        std::perror(temporary.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror(path.c_str());
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tw_soundgen <content dir>\n");
        return 2;
    }
    const std::string audio = std::string(argv[1]) + "/audio";
    for (const std::string& dir : {audio, audio + "/music", audio + "/sfx"})
        mkdir(dir.c_str(), 0755);
    const bool ok = Write(audio + "/music/tide.ogg", TwEncodeOggVorbis(Tide(), 2, kRate, 0.3f)) &&
                    Write(audio + "/sfx/jump.ogg", TwEncodeOggVorbis(Jump(), 1, kRate, 0.4f)) &&
                    Write(audio + "/sfx/gem.wav", TwEncodeWav16(Gem(), 2, kRate));
    return ok ? 0 : 1;
}
