// Replays: recording one frame of four players (format 2, the mouse moving
// every frame); a ten-minute replay (36,000 frames of that input, a hero
// tracked) loaded from its record beside a plain zlib inflate of the record's
// block, and played back whole.
#include "replay/lmSceneReplay.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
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

void BM_ReplayLoadTenMinutes(benchmark::State& state)
{
    const std::string& bytes = TenMinutes();
    std::fflush(stdout);
    for (auto _ : state) {
        lmSceneReplay replay;
        const bool ok = replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              uint32_t(bytes.size()));
        if (!ok)
            state.SkipWithError("the record did not load");
        benchmark::DoNotOptimize(replay.GetFrameCount());
    }
}
BENCHMARK(BM_ReplayLoadTenMinutes)->Unit(benchmark::kMicrosecond);

void BM_ReplayPlayTenMinutes(benchmark::State& state)
{
    const std::string& bytes = TenMinutes();
    lmSceneReplay replay;
    replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(bytes.data()), uint32_t(bytes.size()));
    const uint32_t hero = replay.GetEntityUid(11);
    uint64_t checksum = 0;
    for (auto _ : state) {
        replay.StartPlayback();
        for (uint32_t f = 0; f <= kTenMinutes; ++f) {
            for (uint32_t p = 0; p < kPlayers; ++p)
                checksum += uint32_t(replay.GetState(p).mouse_x);
            checksum += replay.GetEntityFrame(hero).is_valid;
            replay.NextFrame();
        }
    }
    benchmark::DoNotOptimize(checksum);
    state.SetItemsProcessed(state.iterations() * (kTenMinutes + 1));
}
BENCHMARK(BM_ReplayPlayTenMinutes)->Unit(benchmark::kMillisecond);

} // namespace
