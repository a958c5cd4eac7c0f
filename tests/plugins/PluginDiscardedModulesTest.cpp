// A discarded plug-in module goes once nothing refers to it any more,
// however busy the module lock is. A worker reloads a plug-in again and
// again, each time into a new host, and lets go of the one before, which
// the main thread's collection frees and whose module it discards. The
// frames run while the worker's load holds the module lock (the test waits
// for it to hold the lock), so their collections next to never win it: the
// modules they discard must not wait for one that does. Rows: the worker
// compiles the plug-in from source, or loads the blob that get_byte_code()
// gave for it (the byte-code loader holds the lock as a compiler does).
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace twplug;

namespace {

std::string Plugin(int classes)
{
    std::string text;
    for (int i = 0; i < classes; ++i) {
        const std::string n = std::to_string(i);
        text += "class c" + n + " { int x = " + n + "; int get() { return x; } int twice() { return x * 2; } }\n";
    }
    return text;
}

// The worker reloads back to back, each load after a frame has run since
// the one before began; the frame's collection, on the main thread, frees
// the host the worker let go of.
const char* const kGame = R"GAME(
class user_script : linked_script_object {}
user_script us;
lm_script_api@ api;
lm_lock@ flags = lm_lock();
uint rounds = 0;
bool from_blob = false;
string blob;
uint frames = 0;
bool waiting = false;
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
        @api = lm_script_api(us);
        uint seen = frames_seen();
        if (!(from_blob ? api.load_script(blob, false) : api.load_script("reloaded.as", true)))
            failed = "load " + i + " returned false";
        // A frame has collected the host let go of before the next load.
        flags.lock();
        waiting = true;
        flags.unlock();
        while (frames_seen() == seen) {}
        flags.lock();
        waiting = false;
        flags.unlock();
    }
    flags.lock();
    outcome = failed;
    finished = true;
    flags.unlock();
}

string start(uint n, bool blobs)
{
    rounds = n;
    from_blob = blobs;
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

// "go" while the worker waits for a frame, "done" once it is done.
string status()
{
    flags.lock();
    string state = finished ? "done" : waiting ? "go" : "";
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
    if (!api.load_script("reloaded.as", true))
        return "reloaded.as did not compile";
    blob = api.get_byte_code();
    return "";
}
)GAME";

// Whether another thread holds the module lock now (the worker compiling).
bool AnotherThreadHoldsTheModuleLock()
{
    if (!lmScriptApi::_moduleLock.try_lock())
        return true;
    lmScriptApi::_moduleLock.unlock();
    return false;
}

} // namespace

struct Row {
    const char* kind;
    bool fromBlob;
    int classes;
};

class PluginDiscardedModules : public PluginTest, public testing::WithParamInterface<Row> {};

TEST_P(PluginDiscardedModules, ModulesACollectionDiscardsBesideABusyCompilerDoNotPileUp)
{
    const Row row = GetParam();
    WritePlugin("reloaded.as", Plugin(row.classes));
    StartHost(kGame, true);
    const unsigned base = PluginFunctionCount(plugins);
    std::string output;
    ASSERT_EQ("", Run("load_one", &output)) << output;
    // One host holding the plug-in, and one more whose module the worker's
    // next load would delete: no more may be left over at any frame.
    const unsigned perLoad = PluginFunctionCount(plugins) - base;
    const unsigned bound = base + 3 * perLoad;
    const unsigned rounds = 40;
    ASSERT_EQ("", Run("start", [&](asIScriptContext* ctx) {
                  ctx->SetArgDWord(0, rounds);
                  ctx->SetArgByte(1, row.fromBlob);
              }));
    twsupport::Watchdog watchdog(std::chrono::seconds(100), "a worker reloading a plug-in");
    std::string state;
    unsigned frames = 0, most = 0;
    do {
        // The frame's collection lands in a compilation of the worker,
        // unless the worker waits for it.
        while (!AnotherThreadHoldsTheModuleLock() && Run("status") == "")
            std::this_thread::yield();
        state = Run("frame");
        ++frames;
        most = std::max(most, PluginFunctionCount(plugins));
    } while (state == "");
    EXPECT_EQ("done", state);
    EXPECT_EQ("", Run("finish"));
    EXPECT_LE(most, bound) << "functions of " << (most - base) / perLoad << " loads after " << frames
                           << " frames; one load has " << perLoad;
}

// A blob loads in a fraction of its compilation's time: its plug-in is the
// larger, so that the loader holds the lock as long as the frames need to
// land in it.
INSTANTIATE_TEST_SUITE_P(Loads, PluginDiscardedModules,
                         testing::Values(Row{"source", false, 100}, Row{"blob", true, 400}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.kind); });
