// What lives how long across the two engines: a cycle inside the plug-in
// engine goes to its collector, a cycle through both engines only goes with
// unloading, a heap tracker catches plug-in objects, a replaced module leaves
// the game's remote types and linked functions usable, the host's shutdown
// leaves nothing of the plug-in engine behind, and an array the plug-in handed
// to the game stays usable until the game lets it go.
#include "tests/plugins/PluginTestSupport.h"

#include "script/lmHeapTracker.h"

#include <cstring>

using namespace twplug;

namespace {

// A `node` can refer to another `node`, so `make_cycle` leaves two objects that keep each other
// alive once its locals are gone. `keeper` has two variables, `kept` and `head`, and `replace` in
// the game script checks for exactly that number. `store` takes an object of the game's, which is
// how a cycle comes to cross both engines.
const char* const kPlugin = R"PLUGIN(
class node { node@ next; }
[role=keeper]
class keeper : callback_base
{
    holder@ kept;
    node@ head;
    void store(holder@ h) { @kept = h; }
    void make_cycle() { node a; node b; @a.next = b; @b.next = a; }
    void touch_self() { touch(this); }
    void hand_over() { array<string> names = {"b", "a"}; keep_names(names); }
}
)PLUGIN";

// `setup` fills `api` and `kt`, which most of the other functions use, so it has to run first. In
// `cross_cycle` the game object holds the remote object through `r` while the plug-in object holds
// the game object through `kept`; both locals go on return and leave just the cycle. `load` is a
// global, so its 600 objects stay alive while the paced collection runs.
const char* const kGame = R"GAME(
class api_holder : linked_script_object { lm_remote_script_object@ r; }
array<string>@ names;
class user_script : linked_script_object
{
    void api_callback__base_touch(lm_remote_script_object@ r) {}
    void api_keep_names(array<string>@ a) { @names = a; }
}
user_script us;
lm_script_api@ api;
lm_remote_script_type@ kt;
string setup()
{
    @api = lm_script_api(us);
    check(api.load_script("life.as", true), "load");
    @kt = api.find_remote_type("keeper");
    return done();
}
string plugin_cycle()
{
    lm_remote_script_object@ k = kt.instantiate();
    k.invoke_method_v0(kt.find_method("void make_cycle()"));
    return done();
}
string cross_cycle()
{
    api_holder h;
    lm_remote_script_object@ k = kt.instantiate();
    @h.r = k;
    k.invoke_method_v1(kt.find_method("void store(holder@)"), @lm_linked_object(h));
    return done();
}
string collect() { collect_all_garbage(); return done(); }
string pass_self()
{
    lm_remote_script_object@ k = kt.instantiate();
    k.invoke_method_v0(kt.find_method("void touch_self()"));
    return done();
}
class gc_load { gc_load@ other; }
array<gc_load@> load;
string load_collector()
{
    for (uint i = 0; i < 600; i++)
        load.insertLast(gc_load());
    return done();
}
string unload() { api.unload_remote_objects(); return done(); }
string hand_over()
{
    kt.instantiate().invoke_method_v0(kt.find_method("void hand_over()"));
    check(names !is null && join(names, ",") == "b,a", "the plug-in's array");
    return done();
}
string use_names()
{
    names.insertLast("c");
    names.sortAsc();
    check(join(names, ",") == "a,b,c", "the plug-in's array after its engine went: " + join(names, ","));
    return done();
}

lm_heap_tracker@ tracker;
lm_remote_script_object@ caught;
string track()
{
    @tracker = lm_heap_tracker();
    install_heap_filter(true);
    set_thread_heap_tracker(tracker);
    @caught = kt.instantiate();
    set_thread_heap_tracker(null);
    install_heap_filter(false);
    return done();
}
string purge() { @caught = null; tracker.purge_heap(); return done(); }

string replace()
{
    lm_script_api@ a = lm_script_api(null);
    check(a.load_script("life.as", true), "first load");
    lm_remote_script_type@ old_type = a.find_remote_type("keeper");
    lm_linked_function@ old_fn = old_type.find_method("void make_cycle()");
    check(a.load_script("other.as", true), "second load");
    collect_all_garbage();
    check(old_type.get_name() == "keeper" && old_type.num_vars() == 2, "the replaced type");
    lm_remote_script_object@ o = old_type.instantiate();
    check(o !is null && o.valid(), "an object of the replaced type");
    o.invoke_method_v0(old_fn);
    return done();
}

lm_remote_script_type@ held_type;
lm_linked_function@ held_fn;
lm_remote_script_object@ held_obj;
lm_generic_struct@ held_vars;
lm_generic_value@ held_value;
lm_script_api@ held_unloaded;
lm_remote_script_object@ held_unloaded_obj;
string hold_everything()
{
    @held_type = kt;
    @held_fn = kt.find_method("void make_cycle()");
    @held_obj = kt.instantiate();
    @held_vars = held_obj.get_vars();
    @held_value = held_vars.get_value("head");
    @held_unloaded = lm_script_api(null);
    held_unloaded.load_script("life.as", true);
    @held_unloaded_obj = held_unloaded.find_remote_type("keeper").instantiate();
    held_unloaded.unload_remote_objects();
    cross_cycle();
    return done();
}
)GAME";

// Counts engines freed with a note attached.
int s_enginesFreed = 0;
// Ties the cleanup callback to the user data: the engine calls the callback on its destruction if
// it has non-null data stored under this same key.
constexpr asPWORD kFreedNote = 0x7e57;
void NoteEngineFreed(asIScriptEngine*)
{
    ++s_enginesFreed;
}

// Walks the objects the engine's collector knows, live ones as well as garbage, until the index
// runs past the end and the call returns a negative value. Types are matched by name alone, so a
// `keeper` from one module counts together with a `keeper` from another; tests that can't assume
// zero compare with a count taken before.
int CountInCollector(asIScriptEngine* e, const char* type)
{
    int n = 0;
    asUINT sequence = 0;
    void* object = nullptr;
    asITypeInfo* t = nullptr;
    for (asUINT i = 0; e->GetObjectInGC(i, &sequence, &object, &t) >= 0; ++i)
        n += t && std::strcmp(t->GetName(), type) == 0;
    return n;
}

class PluginLifetime : public PluginTest {
protected:
    void SetUp() override
    {
        // Both files have to exist before `setup` runs, because it loads life.as, and `replace`
        // later loads other.as over it.
        WritePlugin("life.as", kPlugin);
        WritePlugin("other.as", "class other {}");
        StartHost(kGame);
        ASSERT_EQ("", Run("setup"));
    }
};

TEST_F(PluginLifetime, APluginCycleIsFreedByCollectingAllGarbage)
{
    ASSERT_EQ("", Run("plugin_cycle"));
    // The two nodes outlive the call because each holds the other. Without this check, the zero
    // after the collection could also mean that no cycle was made.
    EXPECT_EQ(2, CountInCollector(plugins, "node"));
    ASSERT_EQ("", Run("collect"));
    EXPECT_EQ(0, CountInCollector(plugins, "node"));
}

TEST_F(PluginLifetime, APluginObjectHandedToTheGameGoesWhenNothingHoldsIt)
{
    // The game's callback receives the object and stores it nowhere, so after the script's local
    // goes the count must fall back to this value.
    const int before = CountInCollector(plugins, "keeper");
    ASSERT_EQ("", Run("pass_self"));
    ASSERT_EQ("", Run("collect"));
    ASSERT_EQ("", Run("collect"));
    EXPECT_EQ(before, CountInCollector(plugins, "keeper"));
}

TEST_F(PluginLifetime, ThePacedStepAtTheEndOfAFrameCollectsThePluginEngineToo)
{
    // Enough objects known to the main collector for steps of ten iterations.
    ASSERT_EQ("", Run("load_collector"));
    ASSERT_EQ("", Run("plugin_cycle"));
    ASSERT_EQ(2, CountInCollector(plugins, "node"));
    // Stops at the first frame that leaves no node, and gives up after 100 so that a collector
    // that is never stepped fails the check below instead of hanging.
    for (int frame = 0; frame < 100 && CountInCollector(plugins, "node") > 0; ++frame)
        host->UpdateFinish();
    EXPECT_GE(host->lastPacedIterations.load(), 10u);
    EXPECT_EQ(0, CountInCollector(plugins, "node"));
}

TEST_F(PluginLifetime, ACycleThroughBothEnginesGoesOnlyWithUnloading)
{
    ASSERT_EQ("", Run("cross_cycle"));
    ASSERT_EQ("", Run("collect"));
    ASSERT_EQ("", Run("collect"));
    // One object on each side survives two full collections, since each is held by the other from
    // across the engines.
    EXPECT_EQ(1, CountInCollector(engine, "api_holder"));
    EXPECT_EQ(1, CountInCollector(plugins, "keeper"));
    // Unloading cuts the link from the game's remote object to the plug-in object, so afterwards
    // neither half is held by the other and both can go.
    ASSERT_EQ("", Run("unload"));
    ASSERT_EQ("", Run("collect"));
    ASSERT_EQ("", Run("collect"));
    EXPECT_EQ(0, CountInCollector(plugins, "keeper"));
    EXPECT_EQ(0, CountInCollector(engine, "api_holder"));
}

TEST_F(PluginLifetime, AHeapTrackerCatchesPluginObjects)
{
    const int before = CountInCollector(plugins, "keeper");
    ASSERT_EQ("", Run("track"));
    // The new `keeper` went to the tracker and not to the plug-in engine's collector, so the
    // collector's count hasn't moved.
    EXPECT_EQ(before, CountInCollector(plugins, "keeper"));
    const int index = host->GetModule()->GetGlobalVarIndexByName("tracker");
    // The global is a handle, so its address is that of a pointer to the tracker, hence the extra
    // dereference. No reference is taken; the script's global keeps the tracker alive.
    auto* tracker = *static_cast<lmHeapTracker**>(host->GetModule()->GetAddressOfGlobalVar(index));
    ASSERT_NE(nullptr, tracker);
    // The plug-in object and the game's remote object over it.
    EXPECT_EQ(2u, tracker->GetTrackedCount());
    // The script clears its own handle to the caught object before it purges, so it's not left
    // pointing at something the purge destroyed.
    ASSERT_EQ("", Run("purge"));
    EXPECT_EQ(0u, tracker->GetTrackedCount());
}

TEST_F(PluginLifetime, AReplacedModuleLeavesRemoteTypesAndMethodsUsable)
{
    // The checks are in the script: other.as has no `keeper`, so the type, the method and the new
    // object can come only from the replaced module.
    EXPECT_EQ("", Run("replace"));
}

TEST_F(PluginLifetime, ShutdownLeavesNothingOfThePluginEngineBehind)
{
    // Leaves the game's globals holding a type, a method, an object, its variables and one value,
    // besides an object of an unloaded host and a cross-engine cycle, so the shutdown meets each
    // kind of hold.
    ASSERT_EQ("", Run("hold_everything"));
    lmScriptApi* kept = lmScript::lmScriptApi_Factory(nullptr);
    Captured([&] { ASSERT_TRUE(kept->LoadScript("life.as", true)); });
    Captured([&] { delete host; });
    host = nullptr;
    EXPECT_EQ(nullptr, lmScriptApi::GetEngine());
    // Only the plug-in object this test holds is still live; it has no
    // module left to discard.
    EXPECT_EQ(1u, lmScriptApi::_liveScripts.size());
    EXPECT_EQ(nullptr, kept->GetModuleContainer());
    // Gives up the test's own reference after the engine has gone, and the list of live scripts
    // must then be empty.
    kept->Release();
    EXPECT_TRUE(lmScriptApi::_liveScripts.empty());
    // A second teardown does nothing.
    lmScriptApi::DestroyAPIEngine();
}

TEST_F(PluginLifetime, AnArrayThePluginHandedToTheGameOutlivesThePluginEngine)
{
    // The plug-in engine goes first at the host's shutdown, then the game's
    // objects, which may still use the array before they release it.
    for (const bool usedInBetween : {true, false}) {
        SCOPED_TRACE(usedInBetween ? "used after the plug-in engine went" : "the host's shutdown alone");
        // The first pass uses the host from `SetUp` and deletes it, so the second needs a fresh
        // one.
        if (!host) {
            StartHost(kGame);
            ASSERT_EQ("", Run("setup"));
        }
        ASSERT_EQ("", Run("hand_over"));
        // The counter is never reset, so each pass compares with its own starting value: 0 to 1 in
        // the first, 1 to 2 in the second.
        const int freed = s_enginesFreed;
        plugins->SetEngineUserDataCleanupCallback(NoteEngineFreed, kFreedNote);
        // The callback ignores this pointer and increments the counter directly; the value just
        // has to be non-null for the callback to run.
        plugins->SetUserData(&s_enginesFreed, kFreedNote);
        if (usedInBetween) {
            Captured([] { lmScriptApi::DestroyAPIEngine(); });
            // Appending "c" to "b,a" and sorting to "a,b,c" makes the array grow and compare its
            // elements after the engine's teardown, not merely be read.
            EXPECT_EQ("", Run("use_names"));
        }
        Captured([&] { delete host; });
        // Exactly one more: an engine kept alive by the array would leave the count unchanged.
        host = nullptr;
        // Nothing of the plug-in engine is left once the game is gone.
        EXPECT_EQ(freed + 1, s_enginesFreed);
    }
}

} // namespace
