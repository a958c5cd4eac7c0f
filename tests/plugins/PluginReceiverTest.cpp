// The game object a plug-in's calls reach: the object the game handed to
// lm_script_api (the receiver of the mirrored global functions) or to
// lm_linked_object, however the game holds it.
#include "tests/plugins/PluginTestSupport.h"

using namespace twplug;

namespace {

const char* const kPlugin = R"PLUGIN(
class caller
{
    int call() { return who(); }
    int poke(target@ t) { return t.who(); }
}
)PLUGIN";

// Every object made is listed, copies too, and every call that reaches a game
// object lists the object it reached.
const char* const kGame = R"GAME(
array<api_target@> made;
array<api_target@> reached;
class user_script : linked_script_object
{
    int calls = 0;
    user_script() { made.insertLast(cast<api_target>(this)); }
    int api_who() { calls++; reached.insertLast(cast<api_target>(this)); return 1; }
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

} // namespace
