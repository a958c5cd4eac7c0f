// The game object a plug-in's calls reach: the object the game handed to
// lm_script_api (the receiver of the mirrored global functions) or to
// lm_linked_object, however the game holds it, and for each call the
// receiver of the plug-in whose code makes it, also for a destructor that
// runs when a call, a save or a fork lets go of its object last.
#include "core/lmCheckpoint.h"
#include "fork/lmForkWalk.h"
#include "plugins/lmRemoteScriptObject.h"
#include "script/lmCollectorDeferral.h"
#include "tests/plugins/PluginTestSupport.h"

#include <memory>

using namespace twplug;

namespace {

// who(), drop(), leave() and target are not declared here: they stand for api_who, api_drop,
// api_leave and api_target of the game script below, without the prefix. The game looks the
// methods up by declaration, such as "int poke(target@)", so a changed signature has to change
// there too. A dying object goes with its last reference, while a cyclic one refers to itself and
// goes only when the garbage collector breaks the cycle. Both destructors call who(), which is how
// the game sees whose receiver they reach.
const char* const kPlugin = R"PLUGIN(
class caller
{
    int call() { return who(); }
    int poke(target@ t) { return t.who(); }
    int drop_then_call() { drop(); return who(); }
    int take(dying@ other) { leave(); return who(); }
}
class dying { ~dying() { who(); } int leave_now() { leave(); return 0; } }
class cyclic { cyclic@ self; cyclic() { @self = this; } ~cyclic() { who(); } }
)PLUGIN";

// Every object made is listed, copies too, and every call that reaches a game
// object lists the object it reached.
const char* const kGame = R"GAME(
array<api_target@> made;
array<api_target@> reached;
lm_remote_script_object@ doomed;
lm_generic_struct@ doomed_vars;
class user_script : linked_script_object
{
    int calls = 0;
    user_script() { made.insertLast(cast<api_target>(this)); }
    int api_who() { calls++; reached.insertLast(cast<api_target>(this)); return 1; }
    void api_drop() { @doomed = null; @doomed_vars = null; collect_all_garbage(); }
    void api_leave() { let_go(); }
}
class api_target : user_script {}
class owner { api_target member; }

// One call of a mirrored global function and one of a mirrored method on the
// linked object: the first must reach the receiver passed to lm_script_api,
// the second the object passed to lm_linked_object.
string reach(lm_script_api@ api, lm_linked_object@ link, api_target@ for_api, api_target@ for_link)
{
    reached.resize(0);
    check(api.load_script("receiver.as", true), "load");
    lm_remote_script_type@ t = api.find_remote_type("caller");
    lm_remote_script_object@ o = t.instantiate();
    o.invoke_method_i0(t.find_method("int call()"));
    o.invoke_method_i1(t.find_method("int poke(target@)"), @link);
    check(reached.length() == 2, reached.length() + " calls reached a game object");
    if (reached.length() == 2) {
        check(reached[0] is for_api, "the plug-in's call reached another object than the one passed");
        check(reached[1] is for_link, "the linked object's call reached another object than the one passed");
    }
    check(for_api.calls == (for_api is for_link ? 2 : 1), "calls counted on the object passed: " + for_api.calls);
    return done();
}

api_target g_value;
owner g_owner;
api_target@ g_handle = api_target();

string global_value() { return reach(lm_script_api(g_value), lm_linked_object(g_value), g_value, g_value); }
string member()
{
    return reach(lm_script_api(g_owner.member), lm_linked_object(g_owner.member), g_owner.member, g_owner.member);
}
string local_member()
{
    owner o;
    return reach(lm_script_api(o.member), lm_linked_object(o.member), o.member, o.member);
}
string local_value()
{
    api_target t;
    return reach(lm_script_api(t), lm_linked_object(t), t, t);
}
string global_handle() { return reach(lm_script_api(g_handle), lm_linked_object(g_handle), g_handle, g_handle); }
string local_handle()
{
    api_target@ t = api_target();
    return reach(lm_script_api(t), lm_linked_object(t), t, t);
}
string temporary()
{
    uint at = made.length();
    lm_script_api@ api = lm_script_api(api_target());
    api_target@ for_api = made.length() > at ? made[at] : null;
    at = made.length();
    lm_linked_object@ link = lm_linked_object(api_target());
    api_target@ for_link = made.length() > at ? made[at] : null;
    return reach(api, link, for_api, for_link);
}

// Whose code calls: plug-in A's objects (and a fork's) are let go during a
// call of plug-in B, whose game callback drops the object and collects. The
// destructor's call reaches the receiver of the object's own plug-in, and B's
// call after it B's. Where only a view of the object holds it, letting go of
// it makes no plug-in active: B is, and the object's plug-in is told by its
// code.
api_target@ a_receiver;
api_target@ b_receiver;
lm_script_api@ a;
lm_script_api@ b;
void two_plugins()
{
    @a_receiver = api_target();
    @b_receiver = api_target();
    @a = lm_script_api(a_receiver);
    @b = lm_script_api(b_receiver);
    check(a.load_script("receiver.as", true) && b.load_script("receiver.as", true), "load");
}
string b_call_drops_doomed(api_target@ destructor_receiver)
{
    lm_remote_script_type@ t = b.find_remote_type("caller");
    lm_remote_script_object@ o = t.instantiate();
    reached.resize(0);
    o.invoke_method_i0(t.find_method("int drop_then_call()"));
    check(reached.length() == 2, reached.length() + " calls reached a game object");
    if (reached.length() == 2) {
        check(reached[0] is destructor_receiver, "the destructor's call reached another object than its plug-in's");
        check(reached[1] is b_receiver, "the calling plug-in's call reached another object than its own");
    }
    return done();
}
string released_during_another_plugins_call()
{
    two_plugins();
    @doomed_vars = a.find_remote_type("dying").instantiate().get_vars();
    // The remote object goes; the view holds the plug-in object.
    collect_all_garbage();
    return b_call_drops_doomed(a_receiver);
}
string collected_during_another_plugins_call()
{
    two_plugins();
    @doomed = a.find_remote_type("cyclic").instantiate();
    return b_call_drops_doomed(a_receiver);
}
class game_root : serializable
{
    api_target@ receiver;
    lm_script_api@ api;
    lm_remote_script_object@ dying;
    lm_generic_struct@ dying_vars;
}
// A game with a plug-in, an object of it and a view of another, and its fork,
// which shares the plug-in's module.
game_root@ forked(game_root@ g)
{
    @g.receiver = api_target();
    @g.api = lm_script_api(g.receiver);
    check(g.api.load_script("receiver.as", true), "load");
    @g.dying = g.api.find_remote_type("dying").instantiate();
    @g.dying_vars = g.api.find_remote_type("dying").instantiate().get_vars();
    collect_all_garbage();
    game_root@ copy = cast<game_root>(fork_object(g));
    check(copy !is null && copy.receiver !is g.receiver && copy.api !is g.api, "the fork");
    return copy;
}
string released_fork_during_its_sources_call()
{
    game_root g;
    game_root@ copy = forked(g);
    // The source loads its plug-in again, so that the code of the copy's
    // objects is no longer the source's.
    check(g.api.load_script("receiver.as", true), "the second load");
    @doomed_vars = copy.dying_vars;
    @copy.dying_vars = null;
    @b = g.api;
    @b_receiver = g.receiver;
    return b_call_drops_doomed(copy.receiver);
}
// Collected with no plug-in's call running at all (the frame's collection).
string collected_outside_any_call()
{
    // What the rows before left goes first.
    collect_all_garbage();
    two_plugins();
    @doomed = a.find_remote_type("cyclic").instantiate();
    @doomed = null;
    reached.resize(0);
    return done();
}
string reached_a()
{
    check(reached.length() == 1 && reached[0] is a_receiver,
          "the destructor's call did not reach its plug-in's receiver: " + reached.length() + " calls");
    return done();
}

// A call holds the plug-in object it reaches, its target or an argument,
// until it returns. When the call's game code makes the object's remote
// object let go of it, the call lets go of it last, and its destructor's call
// must reach the receiver of its own plug-in (not of the plug-in active
// before the call, nor of another plug-in holding the same module).
lm_script_api@ leaving;
bool load_again = false;
void let_go()
{
    leaving.unload_remote_objects();
    if (load_again)
        check(leaving.load_script("receiver.as", true), "the second load");
}
// The destructor's call last, after the calling plug-in's own call if any.
string reached_in_order(api_target@ destructor_receiver, api_target@ caller_receiver = null)
{
    const uint calls = caller_receiver is null ? 1 : 2;
    check(reached.length() == calls, reached.length() + " calls reached a game object, not " + calls);
    if (reached.length() == calls) {
        check(caller_receiver is null || reached[0] is caller_receiver,
              "the calling plug-in's call reached another object than its own receiver");
        check(reached[calls - 1] is destructor_receiver,
              "the destructor's call reached another object than its plug-in's receiver");
    }
    reached.resize(0);
    return done();
}
// The target of a fork's call, whose call unloads the fork.
string fork_unloaded_during_its_objects_call()
{
    game_root g;
    game_root@ copy = forked(g);
    @leaving = copy.api;
    lm_remote_script_type@ t = copy.api.find_remote_type("dying");
    reached.resize(0);
    copy.dying.invoke_method_i0(t.find_method("int leave_now()"));
    return reached_in_order(copy.receiver);
}
// A fork's object passed to its source's call (it arrives as null there, as
// an object of another plug-in), which unloads the fork.
string fork_unloaded_during_its_sources_call_holding_it()
{
    game_root g;
    game_root@ copy = forked(g);
    @leaving = copy.api;
    lm_remote_script_type@ t = g.api.find_remote_type("caller");
    lm_remote_script_object@ o = t.instantiate();
    reached.resize(0);
    o.invoke_method_i1(t.find_method("int take(dying@)"), @copy.dying);
    return reached_in_order(copy.receiver, g.receiver);
}
// The target of a plug-in's call, whose call unloads the plug-in and loads
// it again: the object's module then belongs to no plug-in.
string unloaded_and_loaded_again_during_its_objects_call()
{
    two_plugins();
    @leaving = a;
    load_again = true;
    lm_remote_script_type@ t = a.find_remote_type("dying");
    lm_remote_script_object@ o = t.instantiate();
    reached.resize(0);
    o.invoke_method_i0(t.find_method("int leave_now()"));
    load_again = false;
    return reached_in_order(a_receiver);
}
// Not held by a call: a fork's remote object lets go of its object during the
// source's call, with the fork's module the source's.
string fork_let_go_by_its_remote_during_its_sources_call()
{
    game_root g;
    game_root@ copy = forked(g);
    @doomed = copy.dying;
    @copy.dying = null;
    @b = g.api;
    @b_receiver = g.receiver;
    return b_call_drops_doomed(copy.receiver);
}

// A save or a fork holds the plug-in object of a remote object it meets until
// it is done. Meanwhile the game unloads the plug-in and loads it again (the
// plug-in a fork made keeps the module the object's code is in), or lets go
// of the plug-in and of the remote object and collects: the hold is then the
// last of the object, or of both.
string held_by_a_save_or_a_fork()
{
    two_plugins();
    @doomed = a.find_remote_type("dying").instantiate();
    return done();
}
string unload_and_load_again()
{
    @leaving = a;
    load_again = true;
    let_go();
    load_again = false;
    reached.resize(0);
    return done();
}
string let_go_and_collect()
{
    @doomed = null;
    @a = null;
    collect_all_garbage();
    reached.resize(0);
    return done();
}
)GAME";

// Googletest makes a new fixture, and so a new host, for each TEST_F, but the rows looped over
// inside one test share that host. The game script's globals (made, reached, doomed, a, b,
// load_again) therefore carry over from row to row, and a row has to set or clear what it counts
// on.
class PluginReceiver : public PluginTest {
protected:
    void SetUp() override
    {
        // The name is the one the game script passes to load_script. The script loads the file
        // from inside its rows, some of them more than once, so the file has to be in place before
        // the first Run and stay there.
        WritePlugin("receiver.as", kPlugin);
        StartHost(kGame);
    }

    // Gives the remote object that the game's global handle doomed refers to, or null when the
    // handle is empty. No reference is added, so the pointer is good only while the script or some
    // other holder keeps the object.
    lmRemoteScriptObject* Doomed()
    {
        asIScriptModule* m = host->GetModule();
        // For a global that is a handle, AngelScript gives the address of the handle itself, hence
        // the cast to a pointer to a pointer and the one dereference. A global declared as a value
        // would give the object's own address, and this cast would then be wrong. The name must
        // match the declaration in kGame.
        return *static_cast<lmRemoteScriptObject**>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName("doomed")));
    }
};

// Each row names a game function that passes its objects to reach(), which makes one call through
// the plug-in's receiver and one through the linked object. With global_value both are g_value, so
// reached holds it twice and its calls count is 2. With temporary they are two objects, so the
// count on the first is 1. The temporaries have no name in the script and are found through made,
// at the length the list had before each was constructed.
TEST_F(PluginReceiver, CallsReachTheObjectTheGamePassedHoweverItHoldsIt)
{
    // How a game may hold the object it hands to lm_script_api and
    // lm_linked_object.
    const char* const rows[] = {"global_value", "member",        "local_member", "local_value",
                                "global_handle", "local_handle", "temporary"};
    for (const char* row : rows) {
        std::string output;
        // The game function returns the text of its failed checks, so an empty string means the
        // row passed. EXPECT rather than ASSERT lets the remaining rows run after a failure.
        EXPECT_EQ("", Run(row, &output)) << row << "\n" << output;
    }
}

// In the first three rows the game function does its own checking: plug-in code calls drop(),
// whose callback lets the doomed object go, and then who(). So reached must hold two entries, the
// destructor's receiver first and the calling plug-in's second. The last row only prepares,
// because its collection has to start from C++ with no script call on the stack.
TEST_F(PluginReceiver, EachCallReachesTheReceiverOfThePluginWhoseCodeMakesIt)
{
    // Where a plug-in object's destructor runs: then a collection on the
    // thread, when the row asks for one, and the check.
    struct Row {
        const char* run;
        bool collectAfter;
        // A game function to run after the collection, or null when the run function has already
        // checked everything.
        const char* check;
    };
    // The strings are names of functions in kGame and have to change with them. The last row
    // begins with a collection of its own, so that destructors of objects left by earlier rows do
    // not add calls to the list it clears.
    const Row rows[] = {
        {"released_during_another_plugins_call", false, nullptr},
        {"collected_during_another_plugins_call", false, nullptr},
        {"released_fork_during_its_sources_call", false, nullptr},
        {"collected_outside_any_call", true, "reached_a"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.run);
        std::string output;
        EXPECT_EQ("", Run(row.run, &output)) << output;
        if (row.collectAfter) {
            // This is the condition the row is about: with no plug-in active, the destructor's
            // call can't get the right receiver from whichever plug-in happened to be running. If
            // one were active here, a pass would show nothing, so the test stops.
            ASSERT_EQ(nullptr, lmScriptApi::GetActive());
            // The row has already dropped its remote object, so the cyclic object is left with the
            // reference to itself. This collection destroys it, and its destructor adds the one
            // call that reached_a expects. The captured text is kept to be shown if that check
            // fails.
            output = Captured([] { lmScript::CollectAllGarbage(); });
        }
        if (row.check) {
            EXPECT_EQ("", Run(row.check)) << output;
        }
    }
}

// The object is let go of at different points, so the expected order differs. In the first and
// third rows leave_now() makes no who() call, and the destructor's is the only entry. In the
// second, take() calls leave() and then who(), and the argument is released on return: two
// entries, the destructor's last. In the fourth, drop() lets go of the object before who() is
// called, so the destructor's entry comes first.
TEST_F(PluginReceiver, ADestructorRunByTheLastLetGoReachesItsOwnPluginsReceiver)
{
    // The third row sets load_again for the length of its call and clears it again. The first two
    // rely on it being false, since let_go() would otherwise load the fork's plug-in again.
    const char* const rows[] = {"fork_unloaded_during_its_objects_call",
                                "fork_unloaded_during_its_sources_call_holding_it",
                                "unloaded_and_loaded_again_during_its_objects_call",
                                "fork_let_go_by_its_remote_during_its_sources_call"};
    for (const char* row : rows) {
        std::string output;
        EXPECT_EQ("", Run(row, &output)) << row << "\n" << output;
    }
}

// Each row goes through the same steps: the game makes an object, a save or a fork takes hold of
// it, the game lets go of it, and then the holder is destroyed. The destructor's call must come in
// that last step and reach a_receiver. The game keeps a_receiver in a global of its own, so the
// comparison still works after let_go_and_collect has dropped the plug-in.
TEST_F(PluginReceiver, ASaveOrAForkHoldingAPluginObjectLastLetsGoOfItAsItsPluginsCode)
{
    struct Row {
        bool fork;
        // The game function run while the save or the fork is still alive. It must clear reached
        // as its last act, so that only calls made after it are counted.
        const char* meanwhile;
    };
    const Row rows[] = {{false, "unload_and_load_again"},
                        {false, "let_go_and_collect"},
                        {true, "unload_and_load_again"},
                        {true, "let_go_and_collect"}};
    for (const Row& row : rows) {
        // The assertions below are the same for all rows, so the trace names the failing one, for
        // example "fork, let_go_and_collect".
        SCOPED_TRACE(std::string(row.fork ? "fork, " : "save, ") + row.meanwhile);
        ASSERT_EQ("", Run("held_by_a_save_or_a_fork"));
        // A borrowed pointer, to be used only until the meanwhile step: let_go_and_collect empties
        // the game's handle, and after that the holder may be all that keeps the object.
        lmRemoteScriptObject* remote = Doomed();
        ASSERT_NE(nullptr, remote);
        lmRemoteScriptObject* copy = nullptr;
        // Declared outside the block because the check after it still prints what was captured
        // while the holders were let go.
        std::string output;
        {
            // The save or the fork, stopped after it met the remote object.
            std::unique_ptr<lmCheckpoint> save;
            // Declared before the walk, so it is destroyed after it, also when an ASSERT leaves
            // the block early. The explicit reset below keeps to the same order: it ends the walk,
            // while this one lasts until the block closes.
            std::unique_ptr<lmCollectorDeferral> wholeCopies;
            std::unique_ptr<lmForkWalk> walk;
            if (row.fork) {
                host->InitForkState();
                wholeCopies = std::make_unique<lmCollectorDeferral>();
                walk = std::make_unique<lmForkWalk>(nullptr, host);
                // The remote object is the root of this fork, with no parent game object around
                // it. The returned copy is kept in a variable outside the block because it
                // outlives the walk and the test has to release it.
                copy = remote->Tidemod_Fork(*walk, nullptr);
                ASSERT_NE(nullptr, copy);
                walk->Run();
                // Finish is expected to hand back the very copy it was given; anything else is a
                // failed fork, and the walk's own text says why. The walk object stays alive after
                // this, which is what keeps its hold on the source's plug-in object during the
                // next step.
                ASSERT_EQ(copy, walk->Finish(copy, nullptr)) << walk->GetFailure();
            } else {
                host->InitCheckpointTypes();
                save = std::make_unique<lmCheckpoint>(nullptr, host);
                // The checkpoint is not written out or read back. It is there for the hold it
                // takes on the object it has met, which lasts until save.reset().
                ASSERT_TRUE(remote->Tidemod_SaveState(*save));
            }
            ASSERT_EQ("", Run(row.meanwhile, &output));
            // This is the moment under test: destroying the holder releases the object for the
            // last time and its destructor runs. One of the two pointers is empty in each row, and
            // resetting an empty one does nothing.
            output += Captured([&] {
                walk.reset();
                save.reset();
            });
        }
        // Requires exactly one call in reached, and on a_receiver. No entry would mean the
        // destructor had not run yet or its call had reached no game object; a second one would
        // mean that some other object's destructor had called too.
        EXPECT_EQ("", Run("reached_a")) << output;
        // Null in the save rows. The copy is released after the check, not before, because a
        // destructor run by this release may call who() as well and spoil the count of one.
        // Whatever it adds to reached is cleared by the next row's meanwhile step.
        if (copy)
            Captured([&] { copy->Release(); });
    }
}

} // namespace
