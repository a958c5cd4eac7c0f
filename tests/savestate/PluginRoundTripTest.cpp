// A game holding a data cache, a loaded plug-in with a remote object (which
// holds a game object of its own), a linked object, linked functions and
// generic views of both engines' objects, saved and restored by its scripts:
// the restored plug-in answers every call as the original does, from a module
// of its own, and once released the restored game leaves nothing behind.
#include "plugins/lmRemoteScriptObject.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/PluginStateSupport.h"

using namespace twsave;

namespace {

// add() returns the running total plus base(), which reaches the game's api_base(). After add(5)
// and add(7), total is 12 and hist is {5, 7}, so add(0) gives 12 + 0 + 100 = 112, the number
// check_restored expects. The fields cover different kinds of saved state: a plain value, an
// array, a handle to a game object and a function handle. poke() gives -1 until keep() has stored
// a probe, so a probe lost in the restore shows in its result.
const char* const kPlugin = R"PLUGIN(
funcdef int OP(int);
int twice(int v) { return v * 2; }
class acc : callback_base
{
    int total = 0;
    array<int> hist;
    probe@ p;
    OP@ op = twice;
    int apply(int v) { return op is null ? -1 : op(v); }
    int add(int v) { total += v; hist.insertLast(v); return total + base(); }
    void keep(probe@ q) { @p = q; }
    int poke(int v) { if (p is null) return -1; p.set(p.get() + v); return p.get(); }
}
)PLUGIN";

// make() builds the whole graph and takes its views before anything is saved, so the views
// themselves go through the state. play() changes what it reads, so round_trip() calls it once on
// each game and compares the texts; a second call on one side would make them differ. In play(),
// add(2) grows hist to three elements before second writes 70, and reading index 1 through a fresh
// view shows that the older view still reaches the live element. poke(3) takes the probe from 10
// to 13, seen from the game's side. New fields need a line in play() to be compared.
const char* const kGame = R"GAME(
class api_probe : linked_script_object
{
    int value = 0;
    void api_set(int v) { value = v; }
    int api_get() { return value; }
}
class user_script : linked_script_object
{
    int base_value = 100;
    int api_base() { return base_value; }
}
class holder { [persist] int depth = 7; [persist] array<int> marks = {4, 5, 6}; }
class creature : entity_base {}
class game : serializable
{
    [persist] holder@ kept;
    [persist] int score = 3;
    lm_data_cache@ cache;
    user_script@ user;
    lm_script_api@ api;
    lm_remote_script_type@ type;
    lm_remote_script_object@ remote;
    lm_linked_function@ add;
    lm_linked_function@ poke;
    api_probe@ probe;
    lm_linked_object@ linked;
    lm_generic_struct@ vars;
    lm_generic_value@ total;
    lm_generic_array@ hist;
    lm_generic_value@ second;
    lm_generic_struct@ own;
    lm_generic_struct@ held;
    lm_generic_value@ depth;
}

game@ make()
{
    game g;
    @g.kept = holder();
    @g.cache = lm_data_cache();
    g.cache.insert("b", "two");
    g.cache.insert("a", "one");
    @g.user = user_script();
    @g.api = lm_script_api(g.user);
    check(g.api.load_script("acc.as", true), "the plug-in compiles");
    g.api.add_creatable_type("creature");
    @g.type = g.api.find_remote_type("acc");
    @g.remote = g.type.instantiate();
    @g.add = g.type.find_method("int add(int)");
    @g.poke = g.type.find_method("int poke(int)");
    @g.probe = api_probe();
    g.probe.value = 10;
    @g.linked = lm_linked_object(g.probe);
    g.remote.invoke_method_v1(g.type.find_method("void keep(probe@)"), @g.linked);
    g.remote.invoke_method_i1(g.add, 5);
    g.remote.invoke_method_i1(g.add, 7);
    @g.vars = g.remote.get_vars();
    @g.total = g.vars.get_value("total");
    @g.hist = g.vars.get_value("hist").get_array();
    @g.second = g.hist.get_value(1);
    @g.own = lm_generic_struct(g, false);
    @g.held = g.own.get_value("kept").dereference_struct();
    @g.depth = g.held.get_value("depth");
    return g;
}

// What the game sees of itself and its plug-in through every handle, after a
// few calls that change both sides.
string play(game@ g)
{
    string t;
    t += "add " + g.remote.invoke_method_i1(g.add, 2) + "; ";
    t += "poke " + g.remote.invoke_method_i1(g.poke, 3) + "; ";
    t += "probe " + g.probe.value + "; ";
    t += "total " + g.total.get_int32() + "/" + g.total.get_type_id() + "; ";
    g.second.set_int32(70);
    t += "hist " + g.hist.get_size() + ":" + g.hist.get_value(0).get_int32() + "," +
           g.vars.get_value("hist").get_array().get_value(1).get_int32() + "; ";
    t += "add " + g.remote.invoke_method_i1(g.add, 1) + "; ";
    t += "apply " + g.remote.invoke_method_i1(g.type.find_method("int apply(int)"), 4) + "; ";
    t += "depth " + g.depth.get_int32() + "; ";
    g.depth.set_int32(9);
    t += "kept " + g.kept.depth + " " + g.held.get_value("marks").get_array().get_value(2).get_int32() + "; ";
    t += "own " + g.own.num_properties() + " " + g.own.get_value("score").get_int32() + "; ";
    t += "cache " + g.cache.lookup("a") + g.cache.lookup("b") + "; ";
    g.cache.insert("a", "ONE");
    t += "type " + g.type.get_name() + " " + g.remote.get_type().get_name() + "; ";
    t += "linked " + (g.linked.get_object() is g.probe ? "probe" : "other") + "; ";
    t += "api " + (g.remote.get_api() is g.api ? "own" : "other") + "; ";
    t += "creates " + (g.api.create_entity_object("holder") is null ? "none" : "some") + " " +
         (g.api.create_entity_object("creature") is null ? "none" : "some");
    return t;
}

string round_trip()
{
    game@ g = make();
    string state = serialize_object(g);
    check(state.length() > 0, "a state");
    game@ r = cast<game>(deserialize_object(state));
    check(r !is null && r !is g, "a new game");
    if (r is null)
        return done();
    check(r.api !is g.api && r.remote !is g.remote && r.cache !is g.cache && r.probe !is g.probe, "new objects");
    check(r.linked.get_object() is r.probe, "the linked object holds the restored game object");
    check(r.api.create_entity_object("creature") !is null, "the classes the plug-in may create");
    string before = play(g);
    string after = play(r);
    check(before == after, "the restored game answers alike:\n  " + before + "\n  " + after);
    check(g.cache.lookup("a") == "ONE" && r.cache.lookup("a") == "ONE" && g.probe.value == r.probe.value,
          "each changed on its own");
    return done();
}

game@ kept;
string keep_restored()
{
    @kept = cast<game>(deserialize_object(serialize_object(make())));
    check(kept !is null && kept.remote.valid() && kept.vars.num_properties() == 2, "a restored game");
    return done();
}

serializable@ make_game() { return make(); }
string check_restored(serializable@ root)
{
    game@ g = cast<game>(root);
    check(g !is null && g.remote.valid(), "a valid remote object");
    check(g.remote.invoke_method_i1(g.add, 0) == 112, "the plug-in's total and the user script");
    return done();
}
)GAME";

// Finds the script property named "api" and returns the host it holds, without adding a reference:
// the pointer is good only while the root keeps its handle. Only the name is matched, so the
// property must be a handle to lm_script_api.
lmScriptApi* ApiOf(asIScriptObject* root)
{
    for (asUINT i = 0; i < root->GetPropertyCount(); ++i)
        if (std::string(root->GetPropertyName(i)) == "api")
            return *static_cast<lmScriptApi**>(root->GetAddressOfProperty(i));
    return nullptr;
}

} // namespace

// The framework builds a new fixture for each test, so each one starts from its own host and a
// plug-in whose total is still zero.
class PluginRoundTrip : public PluginStateHost {
protected:
    void SetUp() override
    {
        // make() loads the plug-in by this file name, so the name here and the one in the script
        // must stay the same, and the file must exist before a test calls make().
        twplug::WritePlugin("acc.as", kPlugin);
        // A fatal failure inside a helper only leaves that helper; the wrapper makes it end SetUp
        // as well, and the test body is then skipped.
        ASSERT_NO_FATAL_FAILURE(StartHost(kGame));
    }
};

TEST_F(PluginRoundTrip, TheRestoredPluginAnswersAsTheOriginal)
{
    std::string output;
    // The script returns an empty string when its checks hold, otherwise text saying what
    // differed.
    EXPECT_EQ("", Run("round_trip", &output)) << output;
}

TEST_F(PluginRoundTrip, ARestoredPluginHasAModuleOfItsOwnAndLeavesNothing)
{
    for (int round = 0; round < 2; ++round) {
        // Counted anew in each round, so the second round's baseline already includes whatever the
        // first one left allocated for good.
        const long before = LiveScriptBlocks();
        // Make and Load each hand over a reference, which this test gives back with the two
        // Release calls below.
        asIScriptObject* root = Make("make_game");
        ASSERT_NE(nullptr, root);
        std::string printed;
        const std::string state = Save(root, &printed);
        ASSERT_FALSE(state.empty()) << printed;
        asIScriptObject* loaded = Load(state, &printed);
        ASSERT_NE(nullptr, loaded) << printed;
        // The check calls add(0), which leaves total alone but appends a 0 to hist. It therefore
        // runs on the restored game, not on root, whose state is compared byte for byte further
        // down.
        EXPECT_EQ("", Check("check_restored", loaded));

        lmScriptApi* original = ApiOf(root);
        lmScriptApi* restored = ApiOf(loaded);
        ASSERT_TRUE(original && restored && original->GetModule() && restored->GetModule());
        EXPECT_NE(original->GetModule(), restored->GetModule());
        // The modules differ while the byte code is equal: the restored host runs the same program
        // in a separate module.
        EXPECT_EQ(original->GetByteCode(), restored->GetByteCode());
        // make() instantiates acc once, and the game reaches that object through remote and
        // through several views. One is the right count only if the restore ties them all to the
        // same object.
        EXPECT_EQ(1u, restored->GetRemoteObjectCount());
        // This also requires saving to be repeatable: the same unchanged game must give the same
        // bytes, in the same order, after another copy has been loaded and used.
        EXPECT_EQ(Hex(state), Hex(Save(root))) << "saving changed the game";

        root->Release();
        loaded->Release();
        // Dropping the last outside references need not free objects that refer to each other, so
        // the collectors must run before the blocks are counted.
        CollectAll();
        // The first round warms the engines' caches up.
        if (round == 1) {
            EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
        }
    }
}

TEST_F(PluginRoundTrip, ARestoredGameHeldAtShutdownLetsThePluginEngineGoFirst)
{
    // The game's global holds it: its views and handles of plug-in objects
    // are dropped when the plug-in engine goes, before the game's engine.
    std::string output;
    // The restored game stays in a script global after the call returns, so it is still alive when
    // the host is deleted. The assertion stops the test if there is no such game to hold.
    ASSERT_EQ("", Run("keep_restored", &output)) << output;
    twplug::Captured([&] { delete host; });
    // The fixture's pointer is cleared at once, as the object behind it is gone; the checks below
    // use only static members.
    host = nullptr;
    EXPECT_EQ(nullptr, lmScriptApi::GetEngine());
    EXPECT_TRUE(lmScriptApi::_liveScripts.empty());
}

// An array type of the plug-in engine is shared by the plug-ins that use it,
// and the engine hands it from module to module as they go: a state names
// the module of the class among an array's element types, or none, never the
// plug-in that happened to make the array type first, which the state need
// not hold.
namespace {

// The two arrays differ in what their element type belongs to: string is no class of the plug-in,
// while words is a class of the module itself. link() puts the object into its own array, so the
// state has a cycle through array<words@>.
const char* const kWordsPlugin = R"PLUGIN(
class words
{
    array<string> list = {"a", "b"};
    array<words@> more;
    void link() { more.insertLast(this); }
}
)PLUGIN";

// The second host loads the byte code of the first, so both have a class words with the same
// arrays. Only the second is reachable from w, and first, being a global, stays loaded through the
// save and the load and is released after the checks. Each step returns its own text on failure,
// so the result names the step that stopped.
const char* const kWordsGame = R"GAME(
class user_script : linked_script_object {}
user_script us;
class Words : serializable { lm_script_api@ api; lm_remote_script_object@ held; }
lm_script_api@ first;

string round_trip()
{
    // The first plug-in makes the array types; the state holds the second.
    @first = lm_script_api(us);
    if (!first.load_script("words.as", true))
        return "first load";
    Words w;
    @w.api = lm_script_api(us);
    if (!w.api.load_script(first.get_byte_code(), false))
        return "second load";
    lm_remote_script_type@ type = w.api.find_remote_type("words");
    @w.held = type.instantiate();
    w.held.invoke_method_v0(type.find_method("void link()"));
    Words@ back = cast<Words>(deserialize_object(serialize_object(w)));
    if (back is null)
        return "the state does not load";
    if (back.held is null || !back.held.valid() || back.held.get_vars().get_value("list") is null)
        return "the restored object";
    @first = null;
    return "";
}
)GAME";

} // namespace

class PluginArrayTypes : public PluginStateHost {
protected:
    void SetUp() override
    {
        // The file serves the first host only; the second gets its code from the first one's byte
        // code.
        twplug::WritePlugin("words.as", kWordsPlugin);
        ASSERT_NO_FATAL_FAILURE(StartHost(kWordsGame));
    }
};

TEST_F(PluginArrayTypes, AStateOfAPluginObjectWithArraysLoadsWithoutThePluginThatMadeTheArrayTypes)
{
    std::string output;
    EXPECT_EQ("", Run("round_trip", &output)) << output;
}
