// Audio decoding figures, each against a plain ov_read loop over the same
// Ogg Vorbis file in the same run:
//   BM_ClipDecodeAgainstOvRead        loading a clip (read, decode, split,
//                                     upload) against ov_fopen + ov_read;
//                                     speed_vs_ov_read >= 0.9 is the target.
//   BM_StreamingThreadCpuPerMusicSecond/<time scale>  the streaming
//                                     thread's CPU time per second of music
//                                     it decoded while a stream played (at
//                                     its own speed, or eight times as fast
//                                     to cover more music), against the
//                                     loop's CPU time for as many seconds;
//                                     cpu_vs_ov_read <= 1.25 is the target.
//                                     cpu_vs_paced_ov_read compares with the
//                                     same loop taking one piece at a time
//                                     at the stream's pace. The thread's time
//                                     includes its wake-ups every 50 ms to
//                                     take back played buffers.
// Both run on OpenAL's null backend unless ALSOFT_DRIVERS says otherwise.
#include "audio/lmAudio.h"
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "audio/lmThreadAudio.h"
#include "tools/soundgen/SoundSynth.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;

// Stereo music-like sound: three drifting partials, a pulse and some noise,
// so the encoder spends its bits the way it would on music.
std::vector<int16_t> Music(int seconds)
{
    std::vector<int16_t> pcm(size_t(seconds) * kRate * 2);
    uint32_t seed = 7;
    double phase[3] = {0, 0, 0};
    for (size_t f = 0; f < pcm.size() / 2; ++f) {
        const double t = double(f) / kRate;
        double v = 0;
        for (int k = 0; k < 3; ++k) {
            phase[k] += 2 * M_PI * (220.0 * (k + 1) + 30 * std::sin(t * (0.3 + k))) / kRate;
            v += std::sin(phase[k]) / (k + 1);
        }
        seed = seed * 1664525u + 1013904223u;
        const double noise = double(int(seed >> 16) - 32768) / 32768.0;
        const double pulse = std::fmod(t, 0.5) < 0.05 ? 0.4 : 0.0;
        pcm[2 * f] = int16_t(6000 * v + 1500 * noise + 4000 * pulse * std::sin(phase[0] * 3));
        pcm[2 * f + 1] = int16_t(6000 * v * 0.8 - 1500 * noise + 4000 * pulse);
    }
    return pcm;
}

const std::string& MusicOgg(int seconds)
{
    static std::string bytes[64];
    if (bytes[seconds].empty())
        bytes[seconds] = TwEncodeOggVorbis(Music(seconds), 2, kRate, 0.4f);
    return bytes[seconds];
}

// A scratch game folder with the clip in content/audio; the previous working
// directory comes back when the benchmark is done.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd) ? cwd : ".";
        char pattern[] = "/tmp/tw-audio-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        path = dir;
        mkdir("content", 0700);
        mkdir("content/audio", 0700);
    }
    ~ScratchFolder()
    {
        std::system(("rm -rf '" + path + "'").c_str());
        if (chdir(previous.c_str()) != 0)
            std::perror("chdir");
    }
    std::string path;
    std::string previous;
};

void UseNullBackendUnlessTold()
{
    setenv("ALSOFT_DRIVERS", "null", 0);
}

// Decodes the file with nothing but ov_read; returns the frames.
long PlainOvRead(const std::string& path)
{
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0)
        return -1;
    static char buffer[32768];
    long bytes = 0;
    int section = 0;
    for (long got; (got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0;)
        bytes += got;
    const int channels = ov_info(&file, -1)->channels;
    ov_clear(&file);
    return bytes / (2 * channels);
}

double ThreadCpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void BM_ClipDecodeAgainstOvRead(benchmark::State& state)
{
    UseNullBackendUnlessTold();
    ScratchFolder scratch;
    const int seconds = 10;
    const std::string& bytes = MusicOgg(seconds);
    FILE* f = std::fopen("content/audio/music.ogg", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    lmAudio audio;
    if (!audio.Initialise()) {
        state.SkipWithError("no audio device");
        return;
    }
    const std::vector<uint32_t> free = audio.FreeBuffers();
    const lmAudioClip clip(free[0], free[1]);

    double clipSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const auto a = std::chrono::steady_clock::now();
        const long frames = PlainOvRead("content/audio/music.ogg");
        const auto b = std::chrono::steady_clock::now();
        const lmAudioClip::Result result = clip.LoadOggVorbis("", "music");
        const auto c = std::chrono::steady_clock::now();
        if (frames != seconds * kRate || result != lmAudioClip::Result::Loaded) {
            state.SkipWithError("decode failed");
            return;
        }
        plainSeconds += std::chrono::duration<double>(b - a).count();
        clipSeconds += std::chrono::duration<double>(c - b).count();
        state.SetIterationTime(std::chrono::duration<double>(c - b).count());
    }
    const double n = double(state.iterations());
    state.counters["clip_ms"] = clipSeconds / n * 1e3;
    state.counters["ov_read_ms"] = plainSeconds / n * 1e3;
    state.counters["speed_vs_ov_read"] = plainSeconds / clipSeconds;
    state.counters["music_s_per_s"] = seconds * n / clipSeconds;
}
BENCHMARK(BM_ClipDecodeAgainstOvRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// CPU time of this thread decoding the script stream's first frames with
// ov_read, a piece of the streaming thread's size at a time, pausing between
// pieces when asked.
double PlainLoopCpu(lmAudio& audio, ogg_int64_t frames, double pause)
{
    lmAudioStream copy(audio.FindStream("music", true)->data, 0, "plain", "plain");
    OggVorbis_File file;
    ov_open_callbacks(&copy, &file, nullptr, 0, lmAudio::VorbisCallbacks());
    std::vector<char> piece(lmAudio::kDecodeBufferSize);
    const double start = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    ogg_int64_t decoded = 0;
    int section = 0;
    while (decoded < frames) {
        long filled = 0;
        while (filled < long(piece.size())) {
            const long got = ov_read(&file, piece.data() + filled, int(piece.size() - filled), 0, 2, 1, &section);
            if (got <= 0)
                break;
            filled += got;
        }
        if (filled == 0)
            break;
        decoded += filled / 4;
        if (pause > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(pause));
    }
    const double cpu = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    ov_clear(&file);
    return cpu;
}

void BM_StreamingThreadCpuPerMusicSecond(benchmark::State& state)
{
    UseNullBackendUnlessTold();
    const int seconds = 40;
    const std::string& bytes = MusicOgg(seconds);
    lmAudio audio;
    if (!audio.Initialise()) {
        state.SkipWithError("no audio device");
        return;
    }
    // The thread records its own id once it runs.
    while (SDL_GetThreadID(audio.GetThread()->thread) == 0)
        std::this_thread::yield();
    clockid_t threadClock;
    if (pthread_getcpuclockid(pthread_t(SDL_GetThreadID(audio.GetThread()->thread)), &threadClock) != 0) {
        state.SkipWithError("no clock for the streaming thread");
        return;
    }
    audio.LoadScriptStream(bytes, "music", 0);
    lmAudioScene* scene = new lmAudioScene(&audio);

    double threadCpu = 0, plainCpu = 0, pacedCpu = 0, musicSeconds = 0;
    for (auto _ : state) {
        lmAudioSource* source = scene->PlayScriptStream("music", 1, 0, 0, false, 1);
        source->SetTimeScale(float(state.range(0)));
        auto update = [&](double forSeconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(forSeconds);
            while (std::chrono::steady_clock::now() < end) {
                scene->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        auto sample = [&](double* cpu, ogg_int64_t* frame) {
            // The thread decodes under the source's decode lock.
            std::lock_guard<std::mutex> hold(source->decodeLock);
            *cpu = ThreadCpuSeconds(threadClock);
            *frame = ov_pcm_tell(source->decoder.GetFile());
        };
        update(0.3);
        double cpu0, cpu1;
        ogg_int64_t frame0, frame1;
        sample(&cpu0, &frame0);
        update(3.0);
        sample(&cpu1, &frame1);
        source->Stop();
        source->Release();
        threadCpu += cpu1 - cpu0;
        musicSeconds += double(frame1 - frame0) / kRate;

        // The same frames through a plain loop on this thread: at full speed,
        // and again one piece at a time at the stream's pace, which shows
        // what decoding in pieces costs on this machine by itself.
        const ogg_int64_t frames = frame1 - frame0;
        const double piecesPerSecond = double(frames) / (lmAudio::kDecodeBufferSize / 4) / 3.0;
        plainCpu += PlainLoopCpu(audio, frames, 0.0);
        pacedCpu += PlainLoopCpu(audio, frames, 1.0 / piecesPerSecond);
        scene->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3());
    }
    scene->Release();
    state.counters["music_s"] = musicSeconds / double(state.iterations());
    state.counters["thread_cpu_ms_per_music_s"] = threadCpu / musicSeconds * 1e3;
    state.counters["ov_read_cpu_ms_per_music_s"] = plainCpu / musicSeconds * 1e3;
    state.counters["cpu_vs_ov_read"] = threadCpu / plainCpu;
    state.counters["cpu_vs_paced_ov_read"] = threadCpu / pacedCpu;
}
BENCHMARK(BM_StreamingThreadCpuPerMusicSecond)->Arg(1)->Arg(8)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
