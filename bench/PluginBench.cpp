// The plug-in host's costs beside their baselines in the same run: a game to
// plug-in to game round trip against a direct script call of the same game
// method (target: at most 20 times), and an int read and written through
// lm_generic_value against the same in script (target: at most 15 times).
// Each counter is per call made. The round trip's game method must run on
// the game's own user_script object, the one handed to lm_script_api: the
// figure reads its count back and is refused when a call went elsewhere.
#include "core/LmUserDirectory.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* kGame = R"GAME(
class user_script : linked_script_object
{
    int total = 0;
    int calls = 0;
    int api_add(int a, int b) { calls++; total += a; return a + b; }
}
class counter : serializable { int x = 0; }
user_script us;
lm_script_api@ api;
lm_remote_script_object@ target;
lm_linked_function@ call_back;
counter c;
lm_generic_value@ cx;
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
}
void direct(uint n) { for (uint i = 0; i < n; i++) us.api_add(int(i), 1); }
void round_trip(uint n) { for (uint i = 0; i < n; i++) target.invoke_method_i1(call_back, int(i)); }
void script_int(uint n) { for (uint i = 0; i < n; i++) c.x = c.x + 1; }
void generic_int(uint n) { for (uint i = 0; i < n; i++) cx.set_int32(cx.get_int32() + 1); }
int receiver_calls() { return us.calls; }
)GAME";

const char* kPlugin = "class target { int call_back(int v) { return add(v, 1); } }\n";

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

} // namespace
