// Whole-game save states of a graph of 10,000 script objects held by the
// root's array, each with primitives, a string, a vec2, a handle to another
// one (so that the graph has cycles) and an array of ints (30,002 records):
//   BM_SaveStateSave   "serialize_object" of the graph; records/s counts the
//                      records written, bytes/s the state's bytes.
//   BM_SaveStateLoad   "deserialize_object" of its state (the release and
//                      collection of the graph afterwards are not timed).
#include "scriptapi/lmScriptInterface.h"
#include "script/lmScript.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kNodes = 10000;
// The node, its string and its array, and the root with its array.
constexpr double kRecords = 3.0 * kNodes + 2;

const char* Script()
{
    return R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
class Node { int a; float b; string name; vec2 at; Node@ next; array<int> values; }
class Root : serializable { array<Node@> nodes; }
serializable@ make(int n) {
  Root root; root.nodes.resize(n);
  for (int i = 0; i < n; i++) {
    Node node; node.a = i; node.b = i * 0.5f; node.name = 'node ' + i; node.at = vec2(i, -i);
    node.values = {i, i + 1, i + 2}; @root.nodes[i] = node;
  }
  for (int i = 0; i < n; i++)
    @root.nodes[i].next = root.nodes[(i * 7919 + 1) % n];
  return root;
}
)";
}

// A host of its own in a scratch folder, current only while these run.
lmScript* Host()
{
    static lmScript* host = [] {
        lmScript* previous = lmScript::_instance;
        auto* installed = lmScript::s_registerInterface;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            std::abort();
        char pattern[] = "/tmp/tw-savestate-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        for (const char* sub : {"content", "content_src", "content_src/scripts", "content_src/scripts/source"})
            mkdir(sub, 0700);
        FILE* f = std::fopen("content_src/scripts/source/main.cpp", "w");
        if (!f)
            std::abort();
        std::fputs(Script(), f);
        std::fclose(f);
        LmInstallScriptInterface();
        auto* h = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        h->Initialise();
        h->RegisterAll();
        h->BuildMain("main.cpp");
        if (!h->GetModule())
            std::abort();
        lmScript::s_registerInterface = installed;
        lmScript::_instance = previous;
        if (chdir(cwd) != 0)
            std::abort();
        return h;
    }();
    return host;
}

struct Current {
    explicit Current(lmScript* host) : previous(lmScript::_instance) { lmScript::_instance = host; }
    ~Current() { lmScript::_instance = previous; }
    lmScript* previous;
};

asIScriptObject* MakeGraph(lmScript* host)
{
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    ctx->Prepare(host->GetModule()->GetFunctionByName("make"));
    ctx->SetArgDWord(0, kNodes);
    if (ctx->Execute() != asEXECUTION_FINISHED)
        std::abort();
    auto* root = static_cast<asIScriptObject*>(ctx->GetReturnObject());
    root->AddRef();
    ctx->Release();
    return root;
}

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
