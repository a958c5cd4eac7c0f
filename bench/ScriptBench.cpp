// The script host's per-frame cost and the cost of script allocations with
// and without a heap tracker catching them (made and freed: the collector's
// cycle and the tracker's purge are both timed; items are objects).
#include "script/lmHeapTracker.h"
#include "script/lmScript.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kScript = R"(
class node { node@ next; int value; }
lm_heap_tracker@ tracker;
uint frames = 0;
void initialise() {}
void main() { frames++; }
void draw() {}
void thread_work(uint) {}
void make(uint n) { for (uint i = 0; i < n; i++) { node a; a.value = int(i); } }
void track_on() { @tracker = lm_heap_tracker(); install_heap_filter(true); set_thread_heap_tracker(tracker); }
void track_off() { set_thread_heap_tracker(null); install_heap_filter(false); tracker.purge_heap(); }
)";

// One host for the benchmark binary, in a directory of its own.
lmScript* Host()
{
    static lmScript* host = [] {
        char pattern[] = "/tmp/tw-script-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        mkdir("content", 0700);
        mkdir("content_src", 0700);
        mkdir("content_src/scripts", 0700);
        mkdir("content_src/scripts/source", 0700);
        FILE* f = std::fopen("content_src/scripts/source/main.cpp", "w");
        std::fputs(kScript, f);
        std::fclose(f);
        auto* h = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        h->Initialise();
        h->RegisterAll();
        h->BuildMain("main.cpp");
        h->ExecuteFunction("main", "void initialise()");
        return h;
    }();
    return host;
}

void Call(lmScript* host, const char* decl, unsigned int arg = 0)
{
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    ctx->Prepare(host->GetModule()->GetFunctionByDecl(decl));
    if (ctx->GetFunction()->GetParamCount() == 1)
        ctx->SetArgDWord(0, arg);
    host->ExecuteSelectedScript(ctx, false);
    ctx->Release();
}

void BM_ScriptFrameEntryPoints(benchmark::State& state)
{
    lmScript* host = Host();
    for (auto _ : state) {
        host->Update();
        host->Draw();
        host->UpdateFinish();
    }
}
BENCHMARK(BM_ScriptFrameEntryPoints);

// 100,000 objects made and freed, each way timed alike: the collector's full
// cycle that frees them here, the tracker's purge below.
void BM_Create100kObjectsCollector(benchmark::State& state)
{
    lmScript* host = Host();
    for (auto _ : state) {
        Call(host, "void make(uint)", 100000);
        host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Create100kObjectsCollector)->Unit(benchmark::kMillisecond);

void BM_Create100kObjectsHeapTracker(benchmark::State& state)
{
    lmScript* host = Host();
    for (auto _ : state) {
        Call(host, "void track_on()");
        Call(host, "void make(uint)", 100000);
        Call(host, "void track_off()");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Create100kObjectsHeapTracker)->Unit(benchmark::kMillisecond);

} // namespace
