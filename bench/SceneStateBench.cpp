// A whole game saved and restored (the scene of bench/SceneBenchGame.h:
// 1,000 script entities with shapes, 64 loaded segments, 5,000 particles of
// which the 500 burst ones go into a state, a replay and sounds). Beside
// them, over the same number of bytes as the state, zlib's compress2 at
// level 1 and memcpy:
//   BM_SceneStateSave      "serialize_object" of the game (marking the burst
//                          particles again, which each save takes, is not
//                          timed)
//   BM_SceneStateLoad      "deserialize_object" of its state (the release and
//                          collection of the game afterwards are not timed)
//   BM_SceneStateCompress2 compress2, level 1, of the state's bytes
//   BM_SceneStateMemcpy    memcpy of the state's bytes
// bytes/s counts the state's bytes, objects/s the state's records.
#include "bench/SceneBenchGame.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace twbench;

namespace {

struct Game {
    asIScriptObject* root = nullptr;
    lmParticleEngine* particles = nullptr;
    std::string state;
    double records = 0;
};

// The game, checked to be what the figures say, and its state.
const Game& TheGame()
{
    static Game game = [] {
        SceneHost& h = SceneBenchHost();
        SceneCurrent current(h);
        Game g;
        g.root = MakeSceneGame(h);
        g.particles = SceneMember<lmParticleEngine>(g.root, "particles");
        g.state = lmScript::SerializeGame(g.root);
        MarkBursts(g.particles);
        if (g.state.size() < 4)
            std::abort();
        // The directory's count of records.
        const auto* p = reinterpret_cast<const unsigned char*>(g.state.data());
        g.records = double(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        return g;
    }();
    return game;
}

void Count(benchmark::State& state, const Game& g)
{
    state.counters["bytes"] = double(g.state.size());
    state.counters["bytes/s"] =
        benchmark::Counter(double(state.iterations()) * double(g.state.size()), benchmark::Counter::kIsRate);
    state.counters["objects/s"] =
        benchmark::Counter(double(state.iterations()) * g.records, benchmark::Counter::kIsRate);
}

void BM_SceneStateSave(benchmark::State& state)
{
    const Game& g = TheGame();
    SceneCurrent current(SceneBenchHost());
    for (auto _ : state) {
        const std::string saved = lmScript::SerializeGame(g.root);
        benchmark::DoNotOptimize(saved.data());
        state.PauseTiming();
        if (saved.size() != g.state.size())
            std::abort();
        MarkBursts(g.particles);
        state.ResumeTiming();
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateSave)->Unit(benchmark::kMillisecond);

void BM_SceneStateLoad(benchmark::State& state)
{
    const Game& g = TheGame();
    const SceneHost& h = SceneBenchHost();
    SceneCurrent current(h);
    for (auto _ : state) {
        asIScriptObject* loaded = lmScript::DeserializeGame(g.state);
        state.PauseTiming();
        if (!loaded)
            std::abort();
        loaded->Release();
        h.host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
        state.ResumeTiming();
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateLoad)->Unit(benchmark::kMillisecond);

void BM_SceneStateCompress2(benchmark::State& state)
{
    const Game& g = TheGame();
    std::vector<Bytef> out(compressBound(uLong(g.state.size())));
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        if (compress2(out.data(), &n, reinterpret_cast<const Bytef*>(g.state.data()), uLong(g.state.size()), 1) != Z_OK)
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateCompress2)->Unit(benchmark::kMillisecond);

void BM_SceneStateMemcpy(benchmark::State& state)
{
    const Game& g = TheGame();
    std::vector<char> out(g.state.size());
    for (auto _ : state) {
        std::memcpy(out.data(), g.state.data(), g.state.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
