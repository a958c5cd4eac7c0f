// Whole-game save states of a graph of 10,000 script objects held by the
// root's array, each with primitives, a string, a vec2, a handle to another
// one (so that the graph has cycles) and an array of ints (30,002 records):
//   BM_SaveStateSave   "serialize_object" of the graph; records/s counts the
//                      records written, bytes/s the state's bytes.
//   BM_SaveStateLoad   "deserialize_object" of its state (the release and
//                      collection of the graph afterwards are not timed).
#include "bench/SaveStateBenchGraph.h"

#include <benchmark/benchmark.h>

using namespace twbench;

namespace {

void BM_SaveStateSave(benchmark::State& state)
{
    lmScript* host = Host();
    Current current(host);
    asIScriptObject* root = MakeGraph(host);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string saved = lmScript::SerializeGame(root);
        bytes += saved.size();
        benchmark::DoNotOptimize(saved.data());
    }
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
    root->Release();
    host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}
BENCHMARK(BM_SaveStateSave)->Unit(benchmark::kMillisecond);

void BM_SaveStateLoad(benchmark::State& state)
{
    lmScript* host = Host();
    Current current(host);
    asIScriptObject* root = MakeGraph(host);
    const std::string saved = lmScript::SerializeGame(root);
    root->Release();
    for (auto _ : state) {
        asIScriptObject* loaded = lmScript::DeserializeGame(saved);
        state.PauseTiming();
        if (!loaded)
            std::abort();
        loaded->Release();
        host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
        state.ResumeTiming();
    }
    state.counters["records/s"] =
        benchmark::Counter(double(state.iterations()) * kRecords, benchmark::Counter::kIsRate);
    state.counters["bytes/s"] =
        benchmark::Counter(double(state.iterations()) * double(saved.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveStateLoad)->Unit(benchmark::kMillisecond);

} // namespace
