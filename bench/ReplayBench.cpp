// Replays: recording one frame of four players (format 2, the mouse moving
// every frame); a ten-minute replay (36,000 frames of that input, a hero
// tracked) loaded from its record beside a plain zlib inflate of the record's
// block, and played back whole, every intent and sample checked against what
// was recorded; the largest hostile records (the most track entries a level
// holds, and tracks of zero samples as long as a track keeps filling the
// largest block), each read in one go beside read a step at a time as a
// download is (the longest step is what a frame waits for), also into a
// replay that already holds one of them, and then reset by a new recording
// as the demo resets a replay whose playback has ended.
#include "core/lmGiveBack.h"
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayEntity.h"
#include "replay/lmSceneReplayReader.h"
#include "tests/replay/HostileRecords.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPlayers = 4;
constexpr uint32_t kTenMinutes = 36000;
constexpr size_t kHeader = 9 + 18 + kPlayers + 4;  // wrapper, header, characters, "demo"

// Frame f of player p: walking in bursts, jumping now and then, the mouse
// moving every frame.
lmSceneReplayIntentState Input(uint32_t f, uint32_t p)
{
    lmSceneReplayIntentState s;
    s.x_intent = int32_t((f / 40 + p) % 3) - 1;
    s.jump_intent = (f + 7 * p) % 90 < 12 ? 1 : 0;
    s.light_intent = (f / 300) % 2 ? 2 : 0;
    s.taunt_intent = 1;
    s.mouse_x = int32_t((f * 3 + p * 11) % 1280);
    s.mouse_y = int32_t((f * 2 + p * 5) % 720);
    s.mouse_state = (f / 20 + p) % 4 == 0 ? 1 : 0;
    return s;
}

void RecordFrame(lmSceneReplay& replay, uint32_t f, uint32_t hero)
{
    for (uint32_t p = 0; p < kPlayers; ++p)
        replay.SetState(p, Input(f, p));
    lmSceneReplayEntityFrame sample;
    sample.x = int32_t(f * 7 % 30000);
    sample.y = int32_t(384 - (f % 90 < 12 ? f % 12 : 0) * 8);
    sample.x_speed = 7;
    sample.y_speed = 0;
    replay.AddEntityFrame(hero, sample);
    replay.NextFrame();
}

void BM_ReplayRecordFrame(benchmark::State& state)
{
    lmSceneReplay replay;
    uint32_t frame = 0;
    uint32_t hero = 0;
    for (auto _ : state) {
        if (frame % kTenMinutes == 0) {
            // A new recording every ten minutes of frames keeps the streams
            // the size a real run has.
            state.PauseTiming();
            replay.StartRecording(kPlayers, "demo", 2);
            hero = replay.GetEntityUid(11);
            state.ResumeTiming();
        }
        RecordFrame(replay, frame++, hero);
    }
    state.SetItemsProcessed(state.iterations());  // one frame an iteration
}
BENCHMARK(BM_ReplayRecordFrame);

// The wrapped record of ten minutes.
const std::string& TenMinutes()
{
    static const std::string bytes = [] {
        lmSceneReplay replay;
        replay.StartRecording(kPlayers, "demo", 2);
        const uint32_t hero = replay.GetEntityUid(11);
        for (uint32_t f = 0; f < kTenMinutes; ++f)
            RecordFrame(replay, f, hero);
        replay.FinishRecording();
        uint32_t size = 0;
        std::unique_ptr<unsigned char[]> record = replay.SaveToBinary(&size);
        return std::string("TW_RPL2\0\0", 9) + std::string(reinterpret_cast<const char*>(record.get()), size);
    }();
    return bytes;
}

uint32_t RawSize(const std::string& bytes)
{
    uint32_t raw = 0;
    std::memcpy(&raw, bytes.data() + 9 + 9, 4);
    return raw;
}

// The floor: zlib alone, into a buffer of the exact size made beforehand.
void BM_ReplayInflateBlockRaw(benchmark::State& state)
{
    const std::string& bytes = TenMinutes();
    std::vector<unsigned char> out(RawSize(bytes));
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        if (uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(bytes.data()) + kHeader,
                       uLong(bytes.size() - kHeader)) != Z_OK || n != out.size())
            state.SkipWithError("the block did not inflate");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["record_bytes"] = double(bytes.size());
    state.counters["raw_bytes"] = double(out.size());
}
BENCHMARK(BM_ReplayInflateBlockRaw)->Unit(benchmark::kMicrosecond);

// Standard output goes to /dev/null while it lives. A successful load says
// so on the debug stream, as in the game; a line to the terminal on every
// iteration would bury the results. The line still goes to output.log.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        std::cout.flush();
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        std::cout.flush();
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved = -1;
};

void BM_ReplayLoadTenMinutes(benchmark::State& state)
{
    const std::string& bytes = TenMinutes();
    QuietStdout quiet;
    for (auto _ : state) {
        lmSceneReplay replay;
        const bool ok = replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              uint32_t(bytes.size()));
        if (!ok || replay.GetFrameCount() != kTenMinutes + 1)
            state.SkipWithError("the record did not load whole");
        benchmark::DoNotOptimize(replay.GetFrameCount());
    }
}
BENCHMARK(BM_ReplayLoadTenMinutes)->Unit(benchmark::kMicrosecond);

// Sums over the fields of one player's frame and of one sample, which a
// channel or track decoded wrongly changes.
uint64_t Sum(const lmSceneReplayIntentState& s)
{
    return uint64_t(uint32_t(s.x_intent + 2)) + 3 * uint64_t(uint32_t(s.jump_intent)) +
           5 * uint64_t(uint32_t(s.light_intent)) + 7 * uint64_t(uint32_t(s.taunt_intent)) +
           11 * uint64_t(uint32_t(s.mouse_x)) + 13 * uint64_t(uint32_t(s.mouse_y)) +
           17 * uint64_t(uint32_t(s.mouse_state));
}

uint64_t Sum(const lmSceneReplayEntityFrame& f)
{
    return uint64_t(f.frame) + 3 * uint64_t(uint32_t(f.x)) + 5 * uint64_t(uint32_t(f.y)) +
           7 * uint64_t(uint32_t(f.x_speed)) + 11 * uint64_t(uint32_t(f.y_speed));
}

// What one whole playback must sum to: every player's intents as Input gave
// them, all 0 on the closing frame, and every sample the recording kept, on
// its own frame.
uint64_t ExpectedPlaybackSum()
{
    uint64_t sum = 0;
    for (uint32_t f = 0; f < kTenMinutes; ++f)
        for (uint32_t p = 0; p < kPlayers; ++p)
            sum += Sum(Input(f, p));
    sum += kPlayers * Sum(lmSceneReplayIntentState());
    lmSceneReplay recorded;
    recorded.StartRecording(kPlayers, "demo", 2);
    const uint32_t hero = recorded.GetEntityUid(11);
    for (uint32_t f = 0; f < kTenMinutes; ++f)
        RecordFrame(recorded, f, hero);
    for (const lmSceneReplayEntityFrame& kept : recorded.GetTrack(hero)->frames)
        sum += Sum(kept);
    return sum;
}

void BM_ReplayPlayTenMinutes(benchmark::State& state)
{
    const std::string& bytes = TenMinutes();
    lmSceneReplay replay;
    {
        QuietStdout quiet;
        replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
    }
    const uint32_t hero = replay.GetEntityUid(11);
    const uint64_t expected = ExpectedPlaybackSum();
    uint64_t checksum = 0;
    for (auto _ : state) {
        replay.StartPlayback();
        for (uint32_t f = 0; f <= kTenMinutes; ++f) {
            for (uint32_t p = 0; p < kPlayers; ++p)
                checksum += Sum(replay.GetState(p));
            const lmSceneReplayEntityFrame sample = replay.GetEntityFrame(hero);
            if (sample.is_valid)
                checksum += Sum(sample);
            replay.NextFrame();
        }
    }
    if (checksum != expected * uint64_t(state.iterations()))
        state.SkipWithError("playback decoded other intents or samples than were recorded");
    state.SetItemsProcessed(state.iterations() * (kTenMinutes + 1));
}
BENCHMARK(BM_ReplayPlayTenMinutes)->Unit(benchmark::kMillisecond);

// As many track entries as a level holds: 41.6 MB inflated, 8.3 MB sent.
const std::string& MostTracks()
{
    static const std::string bytes = twreplay::TrackEntriesRecord(lmSceneReplay::kMaxTracks);
    return bytes;
}

// Tracks of zero samples as long as a track keeps (1341 of 10001) filling
// the largest block: 256 MiB inflated, about 270 KB sent.
const std::string& LongTracks()
{
    static const std::string bytes = twreplay::LongTracksRecord(lmSceneReplay::kMaxRawSize);
    return bytes;
}
const size_t kLongTracks = twreplay::LongTracksIn(lmSceneReplay::kMaxRawSize);

// A hostile record read in one go, as a file handed to the game is; tracks
// is how many it must hold once read.
void BM_ReplayHostileWhole(benchmark::State& state, const std::string& (*record)(), size_t tracks)
{
    const std::string& bytes = record();
    QuietStdout quiet;
    for (auto _ : state) {
        lmSceneReplay replay;
        if (!replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size())) ||
            replay.GetUidMap().size() != tracks)
            state.SkipWithError("the record did not load whole");
    }
    state.counters["record_bytes"] = double(bytes.size());
}
BENCHMARK_CAPTURE(BM_ReplayHostileWhole, most_tracks, &MostTracks, size_t(lmSceneReplay::kMaxTracks))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayHostileWhole, long_tracks, &LongTracks, kLongTracks)->Unit(benchmark::kMillisecond);

// The same read a step at a time, as a download is, into a replay that
// holds nothing or (over_*) what a record read in one go made: the take
// happens inside the last step, as a download's does, and what the read and
// the take let go of is given back a frame's worth at a time afterwards, as
// the engine does (the longest step or frame is what a frame waits for).
// With reset (*_then_recording), a new recording then replaces what was
// read, in a frame of its own, and what it lets go of is given back so too.
void BM_ReplayHostileInSteps(benchmark::State& state, const std::string& (*record)(), size_t tracks,
                             const std::string& (*held)(), bool reset)
{
    const std::string& bytes = record();
    QuietStdout quiet;
    double longest = 0, steps = 0, frames = 0, resetMost = 0, last = 0;
    using Clock = std::chrono::steady_clock;
    auto timed = [&](auto step) {
        const auto begun = Clock::now();
        const auto result = step();
        const std::chrono::duration<double, std::milli> took = Clock::now() - begun;
        last = took.count();
        longest = std::max(longest, last);
        return result;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto replay = std::make_unique<lmSceneReplay>();
        if (held && !replay->LoadFromBinary(reinterpret_cast<const unsigned char*>(held().data()),
                                            uint32_t(held().size())))
            state.SkipWithError("the replay held before the read did not load");
        state.ResumeTiming();
        lmGiveBack giveBack;
        lmSceneReplayReader reader(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()),
                                   &giveBack);
        bool taken = false;
        for (bool reading = true; reading;) {
            reading = timed([&] {
                if (reader.Step(lmSceneReplayReader::kStepBytes) == lmSceneReplayReader::kReading)
                    return true;
                taken = replay->TakeRead(reader, &giveBack);
                return false;
            });
            steps += 1;
        }
        if (!taken || replay->GetUidMap().size() != tracks)
            state.SkipWithError("the record did not load whole");
        for (bool left = true; left; frames += 1)
            left = !timed([&] { return giveBack.Step(lmGiveBack::kFrameBytes); });
        if (reset) {
            timed([&] {
                replay->StartRecording(1, "demo", 2, &giveBack);
                return true;
            });
            steps += 1;
            resetMost = std::max(resetMost, last);
            for (bool left = true; left; frames += 1)
                left = !timed([&] { return giveBack.Step(lmGiveBack::kFrameBytes); });
        }
        // Freeing the replay read is no step of the read.
        state.PauseTiming();
        replay.reset();
        state.ResumeTiming();
    }
    state.counters["steps"] = steps / double(state.iterations());
    state.counters["give_back_frames"] = frames / double(state.iterations());
    state.counters["longest_step_ms"] = longest;
    if (reset)
        state.counters["reset_ms"] = resetMost;
}
BENCHMARK_CAPTURE(BM_ReplayHostileInSteps, most_tracks, &MostTracks, size_t(lmSceneReplay::kMaxTracks), nullptr,
                  false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayHostileInSteps, long_tracks, &LongTracks, kLongTracks, nullptr, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayHostileInSteps, over_long_tracks, &LongTracks, kLongTracks, &LongTracks, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayHostileInSteps, over_most_tracks, &MostTracks, size_t(lmSceneReplay::kMaxTracks),
                  &MostTracks, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayHostileInSteps, most_tracks_then_recording, &MostTracks,
                  size_t(lmSceneReplay::kMaxTracks), nullptr, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplayHostileInSteps, long_tracks_then_recording, &LongTracks, kLongTracks, nullptr, true)
    ->Unit(benchmark::kMillisecond);

} // namespace
