// The game object a plug-in's calls reach: the object the game handed to
// lm_script_api (the receiver of the mirrored global functions) or to
// lm_linked_object, however the game holds it, and for each call the
// receiver of the plug-in whose code makes it.
#include "tests/plugins/PluginTestSupport.h"

using namespace twplug;

namespace {

const char* const kPlugin = R"PLUGIN(
class caller
{
    int call() { return who(); }
    int poke(target@ t) { return t.who(); }
    int drop_then_call() { drop(); return who(); }
}
class dying { ~dying() { who(); } }
class cyclic { cyclic@ self; cyclic() { @self = this; } ~cyclic() { who(); } }
)PLUGIN";

// Every object made is listed, copies too, and every call that reaches a game
// object lists the object it reached.
const char* const kGame = R"GAME(
array<api_target@> made;
array<api_target@> reached;
lm_remote_script_object@ doomed;
class user_script : linked_script_object
{
    int calls = 0;
    user_script() { made.insertLast(cast<api_target>(this)); }
    int api_who() { calls++; reached.insertLast(cast<api_target>(this)); return 1; }
    void api_drop() { @doomed = null; collect_all_garbage(); }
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
// call after it B's.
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
    @doomed = a.find_remote_type("dying").instantiate();
    return b_call_drops_doomed(a_receiver);
}
string collected_during_another_plugins_call()
{
    two_plugins();
    @doomed = a.find_remote_type("cyclic").instantiate();
    return b_call_drops_doomed(a_receiver);
}
class game_root : serializable { api_target@ receiver; lm_script_api@ api; lm_remote_script_object@ dying; }
string released_fork_during_its_sources_call()
{
    game_root g;
    @g.receiver = api_target();
    @g.api = lm_script_api(g.receiver);
    check(g.api.load_script("receiver.as", true), "load");
    @g.dying = g.api.find_remote_type("dying").instantiate();
    game_root@ copy = cast<game_root>(fork_object(g));
    check(copy !is null && copy.receiver !is g.receiver && copy.api !is g.api, "the fork");
    @doomed = copy.dying;
    @copy.dying = null;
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
)GAME";

class PluginReceiver : public PluginTest {
protected:
    void SetUp() override
    {
        WritePlugin("receiver.as", kPlugin);
        StartHost(kGame);
    }
};

TEST_F(PluginReceiver, CallsReachTheObjectTheGamePassedHoweverItHoldsIt)
{
    // How a game may hold the object it hands to lm_script_api and
    // lm_linked_object.
    const char* const rows[] = {"global_value", "member",        "local_member", "local_value",
                                "global_handle", "local_handle", "temporary"};
    for (const char* row : rows) {
        std::string output;
        EXPECT_EQ("", Run(row, &output)) << row << "\n" << output;
    }
}

TEST_F(PluginReceiver, EachCallReachesTheReceiverOfThePluginWhoseCodeMakesIt)
{
    // Where a plug-in object's destructor runs: then a collection on the
    // thread, when the row asks for one, and the check.
    struct Row {
        const char* run;
        bool collectAfter;
        const char* check;
    };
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
            ASSERT_EQ(nullptr, lmScriptApi::GetActive());
            output = Captured([] { lmScript::CollectAllGarbage(); });
        }
        if (row.check) {
            EXPECT_EQ("", Run(row.check)) << output;
        }
    }
}

} // namespace
