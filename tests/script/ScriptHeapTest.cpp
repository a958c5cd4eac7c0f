// Per-thread values and heap tracking.
#include "tests/script/ScriptTestSupport.h"

#include "script/lmHeapTracker.h"
#include "script/lmThreadLocal.h"

#include <memory>
#include <thread>

using namespace twscript;

// Segment k holds 16 << k slots, so the segments start at slots 0, 16, 48 and 112. Slot 20 is past
// the 16 slots of segment 0, which leaves position 20 - 16 = 4 in segment 1.
TEST(ThreadLocal, SlotsLieInGrowingSegments)
{
    using namespace lmThreadLocalDetail;
    struct Case {
        uint64_t slot;
        unsigned segment;
        uint64_t position;
    };
    const Case cases[] = {{0, 0, 0}, {15, 0, 15}, {16, 1, 0}, {20, 1, 4}, {47, 1, 31},
                          {48, 2, 0}, {111, 2, 63}, {112, 3, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.segment, SegmentOf(c.slot)) << c.slot;
        EXPECT_EQ(c.position, PositionOf(c.slot)) << c.slot;
    }
}

TEST(ThreadLocal, ValuesArePerThreadAndFreedSlotsComeBackEmpty)
{
    auto first = std::make_unique<lmThreadLocal<int>>();
    first->_get() = 5;
    int seenElsewhere = -1;
    std::thread([&] { seenElsewhere = first->_get(); }).join();
    EXPECT_EQ(0, seenElsewhere);
    EXPECT_EQ(5, first->_get());

    const uint64_t slot = first->GetSlot();
    first.reset();
    lmThreadLocal<int> second;
    EXPECT_EQ(slot, second.GetSlot());
    // This thread stored 5 under the same slot number, so a value left behind by the first owner
    // would show here.
    EXPECT_EQ(0, second._get());
}

TEST(ThreadLocal, FirstReadOfSlotTwentyGrowsTheTableToTwentyOneSlots)
{
    std::vector<std::unique_ptr<lmThreadLocal<int>>> held;
    std::unique_ptr<lmThreadLocal<int>> twenty;
    // Values that got lower slots stay alive in held, so those slots are not free to be handed out
    // again and the loop moves on towards 20.
    while (!twenty) {
        auto next = std::make_unique<lmThreadLocal<int>>();
        if (next->GetSlot() == 20)
            twenty = std::move(next);
        else if (next->GetSlot() > 20)
            GTEST_SKIP() << "slot 20 is taken by a long-lived value";
        else
            held.push_back(std::move(next));
    }
    // A new thread has no table yet. The test's own thread may have grown one already, which would
    // hide the size that this first access asks for.
    std::thread([&] {
        EXPECT_EQ(nullptr, lmThreadLocalDetail::CurrentTable());
        twenty->_get() = 3;
        const lmThreadLocalDetail::Table* t = lmThreadLocalDetail::CurrentTable();
        ASSERT_NE(nullptr, t);
        // The table covers slot 20 and no more, 20 + 1 slots. Segment 2 starts at slot 48, so it
        // stays unallocated.
        EXPECT_EQ(21u, t->size);
        EXPECT_NE(nullptr, t->segments[0]);
        EXPECT_NE(nullptr, t->segments[1]);
        EXPECT_EQ(nullptr, t->segments[2]);
        // Segment 0 is there, but its 16 entries stay null because this thread touched no value in
        // them.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(nullptr, t->segments[0][i]);
        EXPECT_NE(nullptr, t->segments[1][4]);
    }).join();
}

namespace {

// Two nodes that point at each other still hold one reference each after their variables go out of
// scope, so plain reference counting cannot free them. The variable destroyed counts destructor
// runs, which tells a freed node from one that was only handed on.
const char* kHeapScript = R"(
uint destroyed = 0;
class node
{
    node@ next;
    string name;
    ~node() { destroyed++; }
}
class game : serializable {}
game@ the_game;
node@ kept;
lm_heap_tracker@ tracker;
void main() {}
void draw() {}
void thread_work(uint worker)
{
    if (get_thread_game() is null) note("worker sees no game");
    node a; node b; @a.next = b; @b.next = a;
}
void set_game() { @the_game = game(); set_thread_game(the_game); }
bool have_game() { return get_thread_game() !is null; }
void start() { @tracker = lm_heap_tracker(); install_heap_filter(true); set_thread_heap_tracker(tracker); }
void stop() { set_thread_heap_tracker(null); }
void make_cycles(uint n)
{
    for (uint i = 0; i < n; i++) { node a; node b; @a.next = b; @b.next = a; }
}
void make_kept_pair()
{
    node a; node b; @a.next = b; @b.next = a; @kept = a;
}
void purge() { tracker.purge_heap(); }
void move() { tracker.move_heap_to_gc(); }
)";

struct HeapHost {
    HeapHost()
    {
        dir.SetSource(kHeapScript);
        host = MakeHost();
        engine = host->GetEngine();
        module = host->GetModule();
    }
    // The script call needs the engine, so it comes before the delete. The catch switch is set
    // through the class and not through this host, so it is turned off here for the tests that
    // follow.
    ~HeapHost()
    {
        Run("void stop()");
        lmScript::SetTrackersCatch(false);
        delete host;
    }
    // Runs one script function, found by its declaration. arg is passed only to a function with
    // one parameter, and lastBool changes only when the function returns bool.
    void Run(const char* decl, unsigned int arg = 0)
    {
        asIScriptContext* ctx = engine->CreateContext();
        ASSERT_GE(ctx->Prepare(module->GetFunctionByDecl(decl)), 0) << decl;
        if (ctx->GetFunction()->GetParamCount() == 1)
            ctx->SetArgDWord(0, arg);
        host->ExecuteSelectedScript(ctx, false);
        if (ctx->GetFunction()->GetReturnTypeId() == asTYPEID_BOOL)
            lastBool = ctx->GetReturnByte() != 0;
        ctx->Release();
    }
    asUINT InGC()
    {
        asUINT n = 0;
        engine->GetGCStatistics(&n);
        return n;
    }
    uint32_t Destroyed() { return *static_cast<uint32_t*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("destroyed"))); }
    // The global is a handle, so its address leads to a pointer. No reference is added for the
    // caller, and the result is null until start() has run.
    lmHeapTracker* Tracker()
    {
        return *static_cast<lmHeapTracker**>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("tracker")));
    }

    GameDir dir;
    lmScript* host = nullptr;
    asIScriptEngine* engine = nullptr;
    asIScriptModule* module = nullptr;
    bool lastBool = false;
};

} // namespace

TEST(HeapTracking, ThreadGameIsPerThread)
{
    HeapHost h;
    h.Run("bool have_game()");
    EXPECT_FALSE(h.lastBool);
    h.Run("void set_game()");
    h.Run("bool have_game()");
    EXPECT_TRUE(h.lastBool);
    lmScript::ThreadSignalWork(1, true);
    // The note is taken only after UpdateFinish, so the signalled worker has had its turn.
    h.host->UpdateFinish();
    EXPECT_EQ(std::vector<std::string>{"worker sees no game"}, TakeNotes());
    lmScript::SetThreadGame(nullptr);
}

TEST(HeapTracking, TrackedObjectsStayOutOfTheCollectorOnTheirThreadOnly)
{
    HeapHost h;
    h.engine->GarbageCollect(asGC_FULL_CYCLE);
    const asUINT before = h.InGC();
    h.Run("void start()");
    h.Run("void make_cycles(uint)", 10);
    EXPECT_EQ(before, h.InGC());
    EXPECT_EQ(20u, h.Tracker()->GetTrackedCount());

    // A worker without a tracker feeds the collector.
    lmScript::ThreadSignalWork(2, true);
    // The worker's thread_work makes one pair, hence 2 more objects in the collector.
    h.host->UpdateFinish();
    EXPECT_EQ(before + 2, h.InGC());
    h.Run("void stop()");
}

TEST(HeapTracking, PurgeDestroysUnheldCyclesWithoutACollection)
{
    HeapHost h;
    h.Run("void start()");
    h.Run("void make_cycles(uint)", 50);
    h.Run("void make_kept_pair()");
    const asUINT inGC = h.InGC();
    h.Run("void purge()");
    // 50 cycles of two nodes are 100 destructor runs; the kept pair is not among them.
    EXPECT_EQ(100u, h.Destroyed());
    EXPECT_EQ(0u, h.Tracker()->GetTrackedCount());
    // The pair held through "kept" keeps its handles and goes to the collector.
    asIScriptObject* kept = *static_cast<asIScriptObject**>(
        h.module->GetAddressOfGlobalVar(h.module->GetGlobalVarIndexByName("kept")));
    ASSERT_NE(nullptr, kept);
    // Property 0 is next, the first member of node. Following it twice from kept must lead back to
    // kept.
    asIScriptObject* next = *static_cast<asIScriptObject**>(kept->GetAddressOfProperty(0));
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(kept, *static_cast<asIScriptObject**>(next->GetAddressOfProperty(0)));
    EXPECT_EQ(inGC + 2, h.InGC());
    h.Run("void stop()");
}

TEST(HeapTracking, MoveToCollectorThenFullCollectionFreesTheGarbage)
{
    HeapHost h;
    h.Run("void start()");
    h.Run("void make_cycles(uint)", 5);
    const asUINT before = h.InGC();
    // Moving while the tracker is still the thread's own must end and must
    // not catch the objects again.
    h.Run("void move()");
    EXPECT_EQ(0u, h.Tracker()->GetTrackedCount());
    EXPECT_EQ(before + 10, h.InGC());
    // Moving hands the 10 nodes over without destroying them; the full collection below does that.
    EXPECT_EQ(0u, h.Destroyed());
    h.Run("void stop()");
    h.engine->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_EQ(10u, h.Destroyed());
}

TEST(HeapTracking, DestroyedTrackerReleasesWhatItHolds)
{
    HeapHost h;
    h.Run("void start()");
    h.Run("void make_kept_pair()");
    lmHeapTracker* tracker = h.Tracker();
    EXPECT_EQ(2u, tracker->GetTrackedCount());
    asIScriptObject* kept = *static_cast<asIScriptObject**>(
        h.module->GetAddressOfGlobalVar(h.module->GetGlobalVarIndexByName("kept")));
    // AddRef returns the new count, so one less is the count before the call. The Release that
    // follows restores it.
    const int withTracker = kept->AddRef() - 1;
    kept->Release();
    h.Run("void stop()");
    // Drop the script's reference: the tracker dies and lets go of the pair.
    *static_cast<lmHeapTracker**>(h.module->GetAddressOfGlobalVar(h.module->GetGlobalVarIndexByName("tracker"))) = nullptr;
    // Writing null straight into the global released nothing, so this call gives up the reference
    // that the global held. stop() ran first so that the thread no longer uses the tracker.
    tracker->Release();
    const int after = kept->AddRef() - 1;
    kept->Release();
    EXPECT_EQ(withTracker - 1, after);
}
