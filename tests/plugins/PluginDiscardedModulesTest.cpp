// A discarded plug-in module goes once nothing refers to it any more,
// however busy the module lock is. A worker reloads a plug-in again and
// again, each time into a new host, and lets go of the one before, which
// the main thread's collection frees and whose module it discards. Each
// frame's collection runs while the worker's compilation holds the module
// lock, so no collection ever wins the lock: the modules they discard must
// not wait for one.
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace twplug;

namespace {

std::string Plugin()
{
    std::string text;
    for (int i = 0; i < 100; ++i) {
        const std::string n = std::to_string(i);
        text += "class c" + n + " { int x = " + n + "; int get() { return x; } int twice() { return x * 2; } }\n";
    }
    return text;
}

// The worker reloads once a frame; the frame's collection, on the main
// thread, frees the host it let go of.
const char* const kGame = R"GAME(
class user_script : linked_script_object {}
user_script us;
lm_script_api@ api;
lm_lock@ flags = lm_lock();
uint rounds = 0;
uint frames = 0;
bool finished = false;
string outcome;

uint frames_seen()
{
    flags.lock();
    uint n = frames;
    flags.unlock();
    return n;
}

void thread_work(uint)
{
    string failed;
    for (uint i = 0; i < rounds && failed == ""; i++) {
        while (frames_seen() < i) {}
        @api = lm_script_api(us);
        if (!api.load_script("reloaded.as", true))
            failed = "load " + i + " returned false";
    }
    flags.lock();
    outcome = failed;
    finished = true;
    flags.unlock();
}

string start(uint n)
{
    rounds = n;
    thread_signal_work(0, false);
    return "";
}

// One frame of the main thread: a collection; "done" once the worker is.
string frame()
{
    collect_all_garbage();
    flags.lock();
    frames++;
    string state = finished ? "done" : "";
    flags.unlock();
    return state;
}

string status()
{
    flags.lock();
    string state = finished ? "done" : "";
    flags.unlock();
    return state;
}

string finish()
{
    thread_wait(0);
    return outcome;
}

string load_one()
{
    @api = lm_script_api(us);
    return api.load_script("reloaded.as", true) ? "" : "reloaded.as did not compile";
}
)GAME";

// The engine's script functions, as it hands them out by id, read under the
// module lock, which every change of the table holds here (builds, and the
// deletion of discarded modules).
unsigned FunctionCount(asIScriptEngine* e)
{
    std::lock_guard<std::recursive_mutex> hold(lmScriptApi::_moduleLock);
    unsigned n = 0;
    for (int id = 0; id < (1 << 20); ++id)
        if (e->GetFunctionById(id))
            ++n;
    return n;
}

// Whether another thread holds the module lock now (the worker compiling).
bool AnotherThreadHoldsTheModuleLock()
{
    if (!lmScriptApi::_moduleLock.try_lock())
        return true;
    lmScriptApi::_moduleLock.unlock();
    return false;
}

} // namespace

class PluginDiscardedModules : public PluginTest {};

TEST_F(PluginDiscardedModules, ModulesACollectionDiscardsBesideABusyCompilerDoNotPileUp)
{
    WritePlugin("reloaded.as", Plugin());
    StartHost(kGame, true);
    const unsigned base = FunctionCount(plugins);
    std::string output;
    ASSERT_EQ("", Run("load_one", &output)) << output;
    // One host holding the plug-in, and one more whose module the worker's
    // next load would delete: no more may be left over at any frame.
    const unsigned perLoad = FunctionCount(plugins) - base;
    const unsigned bound = base + 3 * perLoad;
    const unsigned rounds = 40;
    ASSERT_EQ("", Run("start", [&](asIScriptContext* ctx) { ctx->SetArgDWord(0, rounds); }));
    twsupport::Watchdog watchdog(std::chrono::seconds(100), "a worker reloading a plug-in");
    std::string state;
    unsigned frames = 0, most = 0;
    do {
        // The frame's collection lands in a compilation of the worker.
        while (!AnotherThreadHoldsTheModuleLock() && Run("status") == "")
            std::this_thread::yield();
        state = Run("frame");
        ++frames;
        most = std::max(most, FunctionCount(plugins));
    } while (state == "");
    EXPECT_EQ("done", state);
    EXPECT_EQ("", Run("finish"));
    EXPECT_LE(most, bound) << "functions of " << (most - base) / perLoad << " loads after " << frames
                           << " frames; one load has " << perLoad;
}
