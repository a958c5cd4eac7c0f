// Forking a whole game scene beside saving and loading it, in the same run
// (the scene of bench/SceneBenchGame.h: 1,000 script entities with shapes,
// 64 loaded segments, 5,000 particles, a replay and sounds):
//   BM_ForkScene  each iteration makes one copy by "fork_object" and one by
//                 "serialize_object" then "deserialize_object", timed apart;
//                 the benchmark's time is the fork's.
// Counters: fork_ms and save_load_ms, the mean of each way per copy, and
// save_load/fork, how many times faster the fork is. Marking the burst
// particles again (which each copy takes), and the release and collection of
// each copy, are not timed.
#include "bench/SceneBenchGame.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace twbench;

namespace {

void Drop(lmScript* host, asIScriptObject* copy)
{
    if (!copy)
        std::abort();
    copy->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}

template <class Copy>
double Timed(Copy&& copyOf, asIScriptObject* root, asIScriptObject** copy)
{
    const auto start = std::chrono::steady_clock::now();
    *copy = copyOf(root);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ForkScene(benchmark::State& state)
{
    SceneHost& h = SceneBenchHost();
    SceneCurrent current(h);
    asIScriptObject* root = MakeSceneGame(h);
    lmParticleEngine* engine = SceneMember<lmParticleEngine>(root, "particles");
    h.host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    auto fork = [](asIScriptObject* r) { return lmScript::ForkGame(r); };
    auto saveLoad = [](asIScriptObject* r) { return lmScript::DeserializeGame(lmScript::SerializeGame(r)); };
    double forkSeconds = 0, saveLoadSeconds = 0;
    for (auto _ : state) {
        asIScriptObject* copy = nullptr;
        const double forked = Timed(fork, root, &copy);
        forkSeconds += forked;
        state.SetIterationTime(forked);
        Drop(h.host, copy);
        MarkBursts(engine);
        saveLoadSeconds += Timed(saveLoad, root, &copy);
        Drop(h.host, copy);
        MarkBursts(engine);
    }
    const double n = double(state.iterations());
    state.counters["fork_ms"] = forkSeconds * 1000.0 / n;
    state.counters["save_load_ms"] = saveLoadSeconds * 1000.0 / n;
    state.counters["save_load/fork"] = saveLoadSeconds / forkSeconds;
    root->Release();
    h.host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_ForkScene)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
