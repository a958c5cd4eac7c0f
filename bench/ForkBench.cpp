// Forking the save-state figures' graph (10,000 script objects with cycles,
// 30,002 objects in all) beside saving and loading it, in the same run:
//   BM_ForkGraph          "fork_object" of the graph.
//   BM_ForkGraphSaveLoad  "serialize_object" then "deserialize_object" of it,
//                         the other way to the same copy.
// objects/s counts the objects copied; the release and collection of each
// copy are not timed.
#include "bench/SaveStateBenchGraph.h"

#include <benchmark/benchmark.h>

using namespace twbench;

namespace {

void Drop(lmScript* host, asIScriptObject* copy)
{
    if (!copy)
        std::abort();
    copy->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}

void BM_ForkGraph(benchmark::State& state)
{
    lmScript* host = Host();
    Current current(host);
    asIScriptObject* root = MakeGraph(host);
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    for (auto _ : state) {
        asIScriptObject* copy = lmScript::ForkGame(root);
        state.PauseTiming();
        Drop(host, copy);
        state.ResumeTiming();
    }
    state.counters["objects/s"] =
        benchmark::Counter(double(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    root->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_ForkGraph)->Unit(benchmark::kMillisecond);

void BM_ForkGraphSaveLoad(benchmark::State& state)
{
    lmScript* host = Host();
    Current current(host);
    asIScriptObject* root = MakeGraph(host);
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    for (auto _ : state) {
        asIScriptObject* copy = lmScript::DeserializeGame(lmScript::SerializeGame(root));
        state.PauseTiming();
        Drop(host, copy);
        state.ResumeTiming();
    }
    state.counters["objects/s"] =
        benchmark::Counter(double(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    root->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_ForkGraphSaveLoad)->Unit(benchmark::kMillisecond);

} // namespace
