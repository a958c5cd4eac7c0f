// Workers, the outstanding-work count and paced collection.
#include "tests/script/ScriptTestSupport.h"

#include "script/lmScriptWorker.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <vector>
#include <thread>

using namespace twscript;

namespace {

// Work items block until the test opens the gate, so the test decides when
// an item is done.
std::atomic<bool> g_gate{true};

// Scripts call this as gate(), so it runs on the worker thread that executes the item. An open
// gate lets the call through at once. A closed one holds the worker here, and with it any
// UpdateFinish that waits for that worker's must-finish item, until the test sets g_gate back to
// true.
void GateNative()
{
    while (!g_gate.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// thread_work passes the gate before it writes its note, so a "work 1" note proves that worker 1
// was let through. The note comes from inside the item, which means it can show up shortly before
// the item counts as done.
const char* kWorkerScript = R"(
uint step = 0;
void main() {}
void draw() {}
void thread_work(uint worker)
{
    gate();
    note("work " + worker);
}
void signal(uint worker, bool mustFinish) { thread_signal_work(worker, mustFinish); }
void wait(uint worker) { thread_wait(worker); }
bool try_wait(uint worker) { return thread_try_wait(worker); }
)";

// Set the script source first, because BuildMain compiles it here. note and gate have to be
// registered before that build, since thread_work calls both and would not compile without them.
// The caller owns the host and deletes it.
lmScript* MakeWorkerHost()
{
    Notes().clear();
    auto* host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    host->Initialise();
    host->RegisterAll();
    host->GetEngine()->RegisterGlobalFunction("void note(const string &in)", asFUNCTION(NoteNative),
                                              asCALL_CDECL);
    host->GetEngine()->RegisterGlobalFunction("void gate()", asFUNCTION(GateNative), asCALL_CDECL);
    host->BuildMain("main.cpp");
    return host;
}

// Polls up to 2000 times with a sleep of 1 ms between tries, so it gives up after two seconds or a
// little more. The condition runs on the calling thread and is not called again once it has
// returned true. That matters for conditions that change something, such as ThreadTryWait, which
// collects the item it reports.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Workers add notes while the test counts, hence the lock. Only whole notes match.
size_t NoteCount(const std::string& note)
{
    std::lock_guard<std::mutex> guard(NotesLock());
    return size_t(std::count(Notes().begin(), Notes().end(), note));
}

} // namespace

TEST(ScriptWorkers, FourNamedThreadsThatQuitWithoutRunningWork)
{
    GameDir dir;
    dir.SetSource(kWorkerScript);
    lmScript* host = MakeWorkerHost();
    // Each thread names itself once it starts.
    std::set<std::string> names;
    // The result is not checked here: after a timeout, names still holds the last snapshot, and
    // the loop below reports each missing thread by its number. Linux keeps at most 15 characters
    // of a thread name, which "script_worker_0" fills exactly.
    WaitUntil([&] {
        names.clear();
        if (DIR* d = opendir("/proc/self/task")) {
            // Entries without a readable comm file, such as "." or a thread that has just ended,
            // fail in getline and add nothing.
            while (dirent* e = readdir(d)) {
                std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
                std::string name;
                if (std::getline(comm, name))
                    names.insert(name);
            }
            closedir(d);
        }
        for (int i = 0; i < 4; ++i)
            if (!names.count("script_worker_" + std::to_string(i)))
                return false;
        return true;
    });
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(1u, names.count("script_worker_" + std::to_string(i))) << i;
    delete host;
    // Read after the host is gone, so that an item run during shutdown would show up as well.
    EXPECT_TRUE(TakeNotes().empty());
}

TEST(ScriptWorkers, MustFinishItemsAreWaitedForAtTheEndOfTheFrame)
{
    GameDir dir;
    dir.SetSource(kWorkerScript);
    lmScript* host = MakeWorkerHost();
    // Closed before the signals, so neither item can finish before the count of 2 is read.
    g_gate = false;
    lmScript::ThreadSignalWork(1, true);
    lmScript::ThreadSignalWork(2, true);
    EXPECT_EQ(2, host->GetOutstandingWork());
    std::atomic<bool> finished{false};
    // UpdateFinish is expected to block, so it gets a thread of its own and leaves this one free
    // to open the gate.
    std::thread frameEnd([&] {
        host->UpdateFinish();
        finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished.load());
    // The gate has to open before the join: frameEnd waits for both items, and both items wait for
    // the gate.
    g_gate = true;
    frameEnd.join();
    EXPECT_EQ(1u, NoteCount("work 1"));
    EXPECT_EQ(1u, NoteCount("work 2"));
    EXPECT_EQ(0, host->GetOutstandingWork());
    delete host;
}

TEST(ScriptWorkers, BackgroundItemsKeepCollectionPausedUntilCollected)
{
    GameDir dir;
    dir.SetSource(kWorkerScript);
    lmScript* host = MakeWorkerHost();
    g_gate = true;

    // Worker 0: the end of the frame collects it once done.
    lmScript::ThreadSignalWork(0, false);
    ASSERT_TRUE(WaitUntil([] { return NoteCount("work 0") == 1; }));
    // Seeing the note does not mean that the item is done yet, so frame ends are repeated until
    // one of them finds it finished and collects it.
    ASSERT_TRUE(WaitUntil([&] {
        host->UpdateFinish();
        return host->GetOutstandingWork() == 0;
    }));

    // Worker 1: only the script's own wait brings the count back.
    lmScript::ThreadSignalWork(1, false);
    ASSERT_TRUE(WaitUntil([] { return NoteCount("work 1") == 1; }));
    // A marker value. It survives UpdateFinish only if no collection step ran, because a step
    // stores its own iteration count here. With worker 1's item still outstanding it must stay,
    // and after the item is collected the next frame end must replace it.
    host->lastPacedIterations = 12345;
    host->UpdateFinish();
    EXPECT_EQ(1, host->GetOutstandingWork());
    EXPECT_EQ(12345u, host->lastPacedIterations.load()) << "collection ran with work outstanding";
    // The first call collects the item, the second finds nothing left. An item can be taken once
    // only, which keeps the count from dropping below 0.
    EXPECT_TRUE(lmScript::ThreadTryWait(1));
    EXPECT_FALSE(lmScript::ThreadTryWait(1));
    host->UpdateFinish();
    EXPECT_EQ(0, host->GetOutstandingWork());
    EXPECT_NE(12345u, host->lastPacedIterations.load());
    delete host;
}

TEST(ScriptWorkers, DoubleSignalsAndScriptWaitsDoNotStickTheCount)
{
    GameDir dir;
    dir.SetSource(kWorkerScript);
    lmScript* host = MakeWorkerHost();
    g_gate = true;
    asIScriptModule* m = host->GetModule();
    // Calls a script function by its exact declaration on a fresh context, the way a script would
    // signal or wait during a frame. flag is passed only to functions with a second parameter:
    // signal takes it, wait does not.
    auto call = [&](const char* decl, unsigned int worker, bool flag) {
        asIScriptContext* ctx = host->GetEngine()->CreateContext();
        ctx->Prepare(m->GetFunctionByDecl(decl));
        ctx->SetArgDWord(0, worker);
        if (ctx->GetFunction()->GetParamCount() > 1)
            ctx->SetArgByte(1, flag);
        host->ExecuteSelectedScript(ctx, false);
        ctx->Release();
    };

    // Two must-finish items on one worker in one frame.
    call("void signal(uint, bool)", 3, true);
    call("void signal(uint, bool)", 3, true);
    host->UpdateFinish();
    EXPECT_EQ(2u, NoteCount("work 3"));
    EXPECT_EQ(0, host->GetOutstandingWork());

    // A must-finish item that the script waits for itself.
    call("void signal(uint, bool)", 2, true);
    call("void wait(uint)", 2, false);
    host->UpdateFinish();
    EXPECT_EQ(0, host->GetOutstandingWork());

    // Worker numbers outside the list are refused.
    testing::internal::CaptureStdout();
    // The four workers are numbered 0 to 3, so 4 is the first number out of range. A refused
    // signal must leave the count alone, as no worker would ever bring it back down.
    lmScript::ThreadSignalWork(4, true);
    EXPECT_FALSE(lmScript::ThreadTryWait(7));
    lmScript::PrintWorkerCallStack(9);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("thread_signal_work: there is no worker 4")) << out;
    EXPECT_EQ(0, host->GetOutstandingWork());
    delete host;
}

// Each frame a script signals the same items and collects its background
// items the same way; whatever the mix, every done item is collected exactly
// once, so the count is back at 0 after each frame and collection runs.
TEST(ScriptWorkers, EveryMixOfItemsIsCollectedAndTheCountReturnsToZero)
{
    enum Collect { kWait, kTryWait, kFrameEnd };
    struct Item {
        unsigned worker;
        bool mustFinish;
    };
    // The two orders of the same items are separate cases, because a wait meant for the background
    // item may meet the must-finish item of the same worker first.
    struct Case {
        const char* what;
        std::vector<Item> items;  // signalled in this order each frame
        Collect collect;          // how the script collects its background items
    };
    // The kFrameEnd cases put their background items on worker 0, the one whose finished
    // background work UpdateFinish collects without a wait from the script.
    const Case cases[] = {
        {"background then must-finish, one worker, wait", {{1, false}, {1, true}}, kWait},
        {"must-finish then background, one worker, wait", {{1, true}, {1, false}}, kWait},
        {"background then must-finish, one worker, try", {{1, false}, {1, true}}, kTryWait},
        {"must-finish then background, one worker, try", {{1, true}, {1, false}}, kTryWait},
        {"background then must-finish, worker 0, frame end", {{0, false}, {0, true}}, kFrameEnd},
        {"must-finish then background, worker 0, frame end", {{0, true}, {0, false}}, kFrameEnd},
        {"background and must-finish on two workers, wait", {{1, false}, {2, true}}, kWait},
        {"must-finish and background on two workers, try", {{2, true}, {1, false}}, kTryWait},
        {"background and must-finish on two workers, frame end", {{0, false}, {3, true}}, kFrameEnd},
        {"two background items on one worker, wait", {{2, false}, {2, false}}, kWait},
        {"must-finish only", {{3, true}, {3, true}}, kFrameEnd},
    };
    const int kFrames = 4;
    GameDir dir;
    dir.SetSource(kWorkerScript);
    lmScript* host = MakeWorkerHost();
    g_gate = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run count at the end of the case covers this case alone, so notes of the case before
        // must not remain.
        TakeNotes();
        for (int frame = 0; frame < kFrames; ++frame) {
            for (const Item& item : c.items)
                lmScript::ThreadSignalWork(item.worker, item.mustFinish);
            // One wait for each background item, so two items on worker 2 are waited for twice.
            // Must-finish items are left to UpdateFinish, and with kFrameEnd so is everything
            // else.
            for (const Item& item : c.items) {
                if (item.mustFinish)
                    continue;
                if (c.collect == kWait) {
                    lmScript::ThreadWait(item.worker);
                } else if (c.collect == kTryWait) {
                    EXPECT_TRUE(WaitUntil([&] { return lmScript::ThreadTryWait(item.worker); }));
                }
            }
            // Worker 0's background item is collected by the first frame end
            // that finds it done.
            host->lastPacedIterations = 12345;
            ASSERT_TRUE(WaitUntil([&] {
                host->UpdateFinish();
                return host->GetOutstandingWork() == 0;
            })) << "frame " << frame << ": count " << host->GetOutstandingWork();
            EXPECT_NE(12345u, host->lastPacedIterations.load()) << "no collection step in frame " << frame;
        }
        // The total could be 0 while one worker still held an item, so each worker's own list is
        // checked too.
        for (unsigned w = 0; w < 4; ++w)
            EXPECT_EQ(0u, host->GetWorkers()[w]->PendingCount()) << "worker " << w;
        // Counts the items a frame gives to the first item's worker. Two items on worker 1 over 4
        // frames must leave 8 "work 1" notes; with the items split between two workers it is 4.
        size_t runs = 0;
        for (const Item& item : c.items)
            runs += item.worker == c.items[0].worker ? 1 : 0;
        EXPECT_EQ(runs * kFrames, NoteCount("work " + std::to_string(c.items[0].worker)));
    }

    // Nothing left to collect: the wait refuses at once instead of blocking.
    testing::internal::CaptureStdout();
    // The expected output is a single line, so it also shows that ThreadTryWait refuses silently
    // where ThreadWait prints a message.
    lmScript::ThreadWait(2);
    EXPECT_FALSE(lmScript::ThreadTryWait(2));
    EXPECT_EQ("thread_wait: worker 2 has no work to wait for\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, host->GetOutstandingWork());
    delete host;
}

TEST(ScriptWorkers, PacedCollectionIterations)
{
    struct Case {
        unsigned int objects;
        bool aggressive;
        unsigned int iterations;
    };
    // One iteration for every 60 objects, rounded down, and ten times that when aggressive. The
    // division comes first: 659 objects give 10 and then 100, not 109, and 59 give 0 either way.
    const Case cases[] = {{0, false, 0}, {59, false, 0}, {59, true, 0}, {60, false, 1},
                          {600, false, 10}, {600, true, 100}, {659, true, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(c.iterations, lmScript::PacedIterations(c.objects, c.aggressive)) << c.objects;

    // The frame's step reads the collector's own count.
    GameDir dir;
    // The two nodes of each pass refer to each other, so their reference counts never reach zero
    // and only the collector can free them.
    dir.SetSource(R"(
class node { node@ next; }
void main() {}
void draw() {}
void thread_work(uint) {}
void make(uint n)
{
    for (uint i = 0; i < n; i++) { node a; node b; @a.next = b; @b.next = a; }
}
)");
    lmScript* host = MakeWorkerHost();
    asIScriptContext* ctx = host->GetEngine()->CreateContext();
    ctx->Prepare(host->GetModule()->GetFunctionByDecl("void make(uint)"));
    // 300 pairs make 600 objects, enough for at least 10 iterations.
    ctx->SetArgDWord(0, 300);
    host->ExecuteSelectedScript(ctx, false);
    ctx->Release();
    asUINT current = 0;
    // Read before UpdateFinish, because the step may free objects and the expected value depends
    // on the count it started from. The count is read again before the aggressive step for the
    // same reason.
    host->GetEngine()->GetGCStatistics(&current);
    ASSERT_GE(current, 600u);
    host->UpdateFinish();
    EXPECT_EQ(current / 60, host->lastPacedIterations.load());
    lmScript::GCSetAggressive(true);
    host->GetEngine()->GetGCStatistics(&current);
    host->UpdateFinish();
    EXPECT_EQ(current / 60 * 10, host->lastPacedIterations.load());
    lmScript::CollectAllGarbage();
    host->GetEngine()->GetGCStatistics(&current);
    EXPECT_LT(current, 10u);
    delete host;
}
