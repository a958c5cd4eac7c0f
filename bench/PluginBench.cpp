// The plug-in host's costs beside their baselines in the same run: a game to
// plug-in to game round trip against a direct script call of the same game
// method (target: at most 20 times), and an int read and written through
// lm_generic_value against the same in script (target: at most 15 times).
// Each counter is per call made. The round trip's game method must run on
// the game's own user_script object, the one handed to lm_script_api: the
// figure reads its count back and is refused when a call went elsewhere.
// Beside them, what the main thread waits for while another thread compiles
// a plug-in of 3,000 classes, what a collection that deletes such a module
// once it is discarded costs, and what the main thread's next load costs when
// a worker let go of such a module.
#include "core/LmUserDirectory.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

const char* kGame = R"GAME(
class user_script : linked_script_object
{
    int total = 0;
    int calls = 0;
    int api_add(int a, int b) { calls++; total += a; return a + b; }
}
class counter : serializable { int x = 0; }
class Root : serializable { lm_script_api@ api; lm_remote_script_object@ thing; }
user_script us;
lm_script_api@ api;
lm_remote_script_object@ target;
lm_linked_function@ call_back;
counter c;
lm_generic_value@ cx;
lm_remote_script_type@ target_type;
Root@ root;
string small;
bool big_loaded = true;
void initialise() {}
void main() {}
void draw() {}
void thread_work(uint) {}
void prepare()
{
    @api = lm_script_api(us);
    if (!api.load_script("bench.as", true))
        return;
    lm_remote_script_type@ t = api.find_remote_type("target");
    @target = t.instantiate();
    @call_back = t.find_method("int call_back(int)");
    @cx = lm_generic_struct(c, true).get_value("x");
    @target_type = t;
    small = api.get_byte_code();
    @root = Root();
    @root.api = api;
    @root.thing = target;
}
// A plug-in of 3,000 classes compiled into a host that is let go at once.
void big() { big_loaded = lm_script_api(us).load_script("big.as", true) && big_loaded; }
// The same plug-in held by a host of a worker's, and let go of there.
lm_script_api@ worker_api;
void big_held() { @worker_api = lm_script_api(us); big_loaded = worker_api.load_script("big.as", true) && big_loaded; }
void big_let_go() { @worker_api = null; collect_all_garbage(); }
bool big_all_loaded() { return big_loaded; }
void call_host() { lm_script_api(us); }
void call_collect() { collect_all_garbage(); }
void call_invoke() { target.invoke_method_i1(call_back, 1); }
void call_find_type() { api.find_remote_type("target"); }
void call_find_method() { target_type.find_method("int call_back(int)"); }
void call_blob_load() { lm_script_api(us).load_script(small, false); }
void call_save() { serialize_object(root); }
void call_save_load() { deserialize_object(serialize_object(root)); }
void direct(uint n) { for (uint i = 0; i < n; i++) us.api_add(int(i), 1); }
void round_trip(uint n) { for (uint i = 0; i < n; i++) target.invoke_method_i1(call_back, int(i)); }
void script_int(uint n) { for (uint i = 0; i < n; i++) c.x = c.x + 1; }
void generic_int(uint n) { for (uint i = 0; i < n; i++) cx.set_int32(cx.get_int32() + 1); }
int receiver_calls() { return us.calls; }
)GAME";

const char* kPlugin = "class target { int call_back(int v) { return add(v, 1); } }\n";

// 3,000 classes of a property and two methods each.
std::string BigPlugin()
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "class c" + std::to_string(i) + " { int v = " + std::to_string(i) +
                "; int get() { return v * 2; } void set(int x) { v = x; } }\n";
    return text;
}

lmScript* Host()
{
    static lmScript* host = [] {
        lmScript* previous = lmScript::_instance;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)))
            std::abort();
        char pattern[] = "/tmp/tw-plugin-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        for (const char* d : {"content", "content_src", "content_src/scripts", "content_src/scripts/source"})
            mkdir(d, 0700);
        auto write = [](const std::string& path, const char* text) {
            FILE* f = std::fopen(path.c_str(), "w");
            if (!f)
                std::abort();
            std::fputs(text, f);
            std::fclose(f);
        };
        write("content_src/scripts/source/main.cpp", kGame);
        LmInstallScriptInterface();
        // The process has one plug-in engine, which mirrors the module of the
        // host that built first; the hosts of other figures that ran before
        // keep theirs, and plug-ins here could not call this game's
        // functions. It is dropped, so that this host's build starts its own.
        lmScriptApi::DestroyAPIEngine();
        auto* h = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        h->Initialise();
        h->RegisterAll();
        h->BuildMain("main.cpp");
        const std::string user = LmGetUserDirectory();
        mkdir((user + "user").c_str(), 0700);
        mkdir((user + "user/script_src").c_str(), 0700);
        write(user + "user/script_src/bench.as", kPlugin);
        write(user + "user/script_src/big.as", BigPlugin().c_str());
        h->ExecuteFunction("main", "void prepare()");
        // The figures that run later find the process as it was.
        lmScript::_instance = previous;
        if (chdir(cwd) != 0)
            std::abort();
        return h;
    }();
    return host;
}

const unsigned kCallsPerRun = 1000;

// The calls counted on the game's user_script object so far.
int ReceiverCalls(lmScript* host)
{
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    ctx->Prepare(host->GetModule()->GetFunctionByDecl("int receiver_calls()"));
    const int calls = ctx->Execute() == asEXECUTION_FINISHED ? int(ctx->GetReturnDWord()) : -1;
    ctx->Release();
    return calls;
}

void Loop(benchmark::State& state, const char* decl)
{
    lmScript* host = Host();
    // Plug-in calls and generic values reach the game through the current
    // host; hosts made since may have taken its place.
    lmScript* const previous = lmScript::_instance;
    lmScript::_instance = host;
    asIScriptFunction* f = host->GetModule()->GetFunctionByDecl(decl);
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    const unsigned n = kCallsPerRun;
    for (auto _ : state) {
        ctx->Prepare(f);
        ctx->SetArgDWord(0, n);
        if (ctx->Execute() != asEXECUTION_FINISHED) {
            state.SkipWithError("the script did not finish");
            break;
        }
    }
    ctx->Release();
    lmScript::_instance = previous;
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

void BM_GameMethodDirect(benchmark::State& state) { Loop(state, "void direct(uint)"); }
BENCHMARK(BM_GameMethodDirect);

void BM_GamePluginGameRoundTrip(benchmark::State& state)
{
    const int before = ReceiverCalls(Host());
    Loop(state, "void round_trip(uint)");
    // Calls that reached the receiver, per round trip made: 1.
    const int64_t made = int64_t(state.iterations()) * kCallsPerRun;
    const int64_t reached = int64_t(ReceiverCalls(Host())) - before;
    state.counters["on_receiver"] = made ? double(reached) / double(made) : 0.0;
    if (reached != made)
        state.SkipWithError("the plug-in's calls did not reach the game's user_script object");
}
BENCHMARK(BM_GamePluginGameRoundTrip);

void BM_IntReadWriteInScript(benchmark::State& state) { Loop(state, "void script_int(uint)"); }
BENCHMARK(BM_IntReadWriteInScript);

void BM_IntReadWriteGenericValue(benchmark::State& state) { Loop(state, "void generic_int(uint)"); }
BENCHMARK(BM_IntReadWriteGenericValue);

// Runs the game function once on a context of its own: false when it did
// not finish.
bool RunOnce(lmScript* host, asIScriptContext* ctx, const char* decl)
{
    ctx->Prepare(host->GetModule()->GetFunctionByDecl(decl));
    return ctx->Execute() == asEXECUTION_FINISHED;
}

// Whether every compile of the plug-in of 3,000 classes loaded it.
bool BigAllLoaded(lmScript* host)
{
    asIScriptContext* check = host->GetEngine()->CreateContext();
    check->Prepare(host->GetModule()->GetFunctionByDecl("bool big_all_loaded()"));
    const bool loaded = check->Execute() == asEXECUTION_FINISHED && check->GetReturnByte();
    check->Release();
    return loaded;
}

const char* const kMainThreadCalls[] = {"void call_host()",        "void call_invoke()",    "void call_find_type()",
                                        "void call_collect()",     "void call_find_method()", "void call_blob_load()",
                                        "void call_save()",        "void call_save_load()"};

// One iteration: another thread compiles the plug-in of 3,000 classes twice
// while the main thread makes its call again and again for as long.
// Counters: the longest call and the mean of the calls made, in ms; the
// calls made per iteration.
void BM_MainThreadBesideCompile(benchmark::State& state)
{
    lmScript* host = Host();
    lmScript* const previous = lmScript::_instance;
    lmScript::_instance = host;
    const char* decl = kMainThreadCalls[state.range(0)];
    state.SetLabel(decl);
    double longest = 0, total = 0;
    int64_t calls = 0;
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    for (auto _ : state) {
        // What earlier calls left to the collector goes first, untimed.
        RunOnce(host, ctx, "void call_collect()");
        std::atomic<bool> done{false};
        std::thread compiler([&] {
            asIScriptContext* own = host->GetEngine()->CreateContext();
            RunOnce(host, own, "void big()");
            RunOnce(host, own, "void big()");
            own->Release();
            asThreadCleanup();
            done.store(true);
        });
        while (!done.load()) {
            const auto start = std::chrono::steady_clock::now();
            const bool finished = RunOnce(host, ctx, decl);
            const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (!finished) {
                state.SkipWithError("the call did not finish");
                break;
            }
            longest = std::max(longest, took);
            total += took;
            ++calls;
        }
        compiler.join();
    }
    RunOnce(host, ctx, "void call_collect()");
    if (!BigAllLoaded(host))
        state.SkipWithError("the plug-in of 3,000 classes did not compile");
    ctx->Release();
    lmScript::_instance = previous;
    state.counters["longest_ms"] = longest;
    state.counters["mean_ms"] = calls ? total / double(calls) : 0.0;
    state.counters["calls"] = state.iterations() ? double(calls) / double(state.iterations()) : 0.0;
}
BENCHMARK(BM_MainThreadBesideCompile)->DenseRange(0, 7)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A collection that deletes a discarded module of 3,000 classes, with nothing
// beside it; the compile that makes the module, and a collection of what was
// left before it, are not timed. Per module.
void BM_CollectionDeletingADiscardedModule(benchmark::State& state)
{
    lmScript* host = Host();
    lmScript* const previous = lmScript::_instance;
    lmScript::_instance = host;
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    for (auto _ : state) {
        state.PauseTiming();
        const bool compiled = RunOnce(host, ctx, "void call_collect()") && RunOnce(host, ctx, "void big()");
        state.ResumeTiming();
        if (!compiled || !RunOnce(host, ctx, "void call_collect()")) {
            state.SkipWithError("the compile or the collection did not finish");
            break;
        }
    }
    ctx->Release();
    lmScript::_instance = previous;
}
BENCHMARK(BM_CollectionDeletingADiscardedModule)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The script functions of the plug-in engine, as it hands them out by id.
unsigned PluginFunctionCount()
{
    asIScriptEngine* e = lmScriptApi::GetEngine();
    std::lock_guard<std::recursive_mutex> hold(lmScriptApi::_moduleLock);
    unsigned n = 0;
    for (int id = 0; id < (1 << 18); ++id)
        if (e->GetFunctionById(id))
            ++n;
    return n;
}

// A worker compiles the plug-in of 3,000 classes into a host of its own and
// lets go of it while the main thread holds the module lock (as its own
// load or collection would), so the worker's collection leaves the module
// discarded. The main thread's next load, of the small plug-in's blob, is
// timed: it deletes that module before it loads. Each iteration must delete
// what the worker let go of. Counters: per module deleted, in ms, and per
// function deleted, in us; the functions deleted per module.
void BM_MainThreadLoadDeletingADiscardedModule(benchmark::State& state)
{
    lmScript* host = Host();
    lmScript* const previous = lmScript::_instance;
    lmScript::_instance = host;
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    double timed = 0;
    int64_t modules = 0, functions = 0;
    for (auto _ : state) {
        // What earlier loads left to the collector goes first.
        RunOnce(host, ctx, "void call_collect()");
        const unsigned base = PluginFunctionCount();
        // The worker lets go once the main thread holds the lock.
        std::atomic<int> step{0};
        std::thread worker([&] {
            asIScriptContext* own = host->GetEngine()->CreateContext();
            RunOnce(host, own, "void big_held()");
            step.store(1);
            while (step.load() != 2)
                std::this_thread::yield();
            RunOnce(host, own, "void big_let_go()");
            own->Release();
            asThreadCleanup();
        });
        while (step.load() != 1)
            std::this_thread::yield();
        {
            std::lock_guard<std::recursive_mutex> busy(lmScriptApi::_moduleLock);
            step.store(2);
            worker.join();
        }
        const unsigned held = PluginFunctionCount();
        const auto start = std::chrono::steady_clock::now();
        const bool finished = RunOnce(host, ctx, "void call_blob_load()");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const unsigned left = PluginFunctionCount();
        state.SetIterationTime(took);
        if (!finished) {
            state.SkipWithError("the load did not finish");
            break;
        }
        // Left: the small plug-in's few functions beside what was there.
        if (held <= base || left > base + (held - base) / 100) {
            state.SkipWithError("the load did not delete the module the worker let go of");
            break;
        }
        timed += took;
        ++modules;
        functions += int64_t(held) - int64_t(left);
    }
    RunOnce(host, ctx, "void call_collect()");
    if (!BigAllLoaded(host))
        state.SkipWithError("the plug-in of 3,000 classes did not compile");
    ctx->Release();
    lmScript::_instance = previous;
    state.counters["ms_per_module"] = modules ? timed * 1e3 / double(modules) : 0.0;
    state.counters["us_per_function"] = functions > 0 ? timed * 1e6 / double(functions) : 0.0;
    state.counters["functions"] = modules ? double(functions) / double(modules) : 0.0;
}
BENCHMARK(BM_MainThreadLoadDeletingADiscardedModule)->Iterations(6)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
