// Calls between the engines from scripts: game to plug-in through the invoke
// methods (argument and result rules, refused arguments), plug-in to game
// through the mirrored functions (&out, returned plug-in objects, the
// receiver), nested calls through two plug-ins, classes found and made from
// either side, unloading, and a call from a worker.
#include "plugins/lmRemoteScriptType.h"
#include "tests/plugins/PluginTestSupport.h"

#include <algorithm>
#include <thread>

using namespace twplug;

namespace {

// Plays two script programs against each other: kPlugin runs in the plug-in engine and kGame in
// the game's. The fixture compiles the game and runs its setup(), which loads the same plug-in
// twice, once for us_a and once for us_b. Most tests then run one game function by name; its
// checks are gathered into the returned string, and an empty one means that they held. A refused
// call gives 0 and often prints a line, so the tests also look at the captured output.
const char* const kPlugin = R"PLUGIN(
class target : callback_base
{
    int seen = -1;
    int take_int(int v) { seen = v; return v * 2; }
    int8 small() { return 7; }
    bool yes() { return true; }
    void two(int a, int b) { seen = a + b; }
    string text() { return "no"; }
    int take_object(target@ t) { return t is null ? -1 : t.seen; }
    int take_probe(probe@ p) { if (p is null) return -1; p.set(5); return p.get(); }
    int use_globals(int a) { int o = 0; read_out(o); return add(a, 1) * 100 + o; }
    int give_back() { keep(this); target@ t = cast<target>(give()); return t is null ? 0 : (t is this ? 1 : 2); }
    int give_only() { target@ t = cast<target>(give()); return t is null ? 0 : 1; }
    int nest(int v) { return relay(v) * 10 + (tag() == "a" ? 1 : 0); }
    int by_ref(int v) { return twice(v); }
    int ref_param(const int &in v) { return v + 1; }
    int sum(array<int>@ list) { int s = 0; for (uint i = 0; i < list.length(); i++) s += list[i]; return s; }
}
int no_receiver() { return add(1, 2); }
class needs_arg { needs_arg(int x) {} }
class base_class { int a1; int a2; }
class derived : base_class { int b1; }
class monster : enemy_base { string name; array<int> marks; array<string> tags; }
class switcher : trigger_base {}
interface shape {}
enum colour { red, green }
typedef float real;
funcdef void on_event(int);
)PLUGIN";

// Methods of user_script that begin with api_ are the plug-in's global functions without that
// prefix: api_add is called as add. A class in a method's name, its underscore doubled, types the
// handle: api_callback__base_keep is called as keep(this), and api_ret_callback__base_give as
// give(), whose result the plug-in casts to target. setup() has to run first, since it fills the
// globals that the other functions use.
const char* const kGame = R"GAME(
class api_probe : linked_script_object
{
    int value = 0;
    void api_set(int v) { value = v; }
    int api_get() { return value; }
}
class api_hero_view : linked_script_object { float api_get_x() { return 1; } }
class ent_base : entity_base {}
class ent_derived : ent_base {}
class not_entity {}
lm_remote_script_object@ other_obj;
lm_linked_function@ other_fn;
class user_script : linked_script_object
{
    string name;
    int calls = 0;
    lm_remote_script_object@ kept;
    user_script(const string &in n) { name = n; }
    int api_add(int a, int b) { calls++; return a + b; }
    void api_read_out(int &out v) { v = 42; }
    void api_callback__base_keep(lm_remote_script_object@ r) { @kept = r; }
    lm_remote_script_object@ api_ret_callback__base_give() { return kept; }
    string api_tag() { return name; }
    int api_relay(int v) { return other_obj.invoke_method_i1(other_fn, v); }
    int api_twice(const int &in v) { return v * 2; }
}

user_script@ us_a = user_script("a");
user_script@ us_b = user_script("b");
lm_script_api@ api_a;
lm_script_api@ api_b;
lm_remote_script_type@ t;
lm_remote_script_object@ obj;
lm_remote_script_object@ foreign;
lm_linked_function@ m(const string &in decl) { return t.find_method(decl); }

string setup()
{
    @api_a = lm_script_api(us_a);
    @api_b = lm_script_api(us_b);
    check(api_a.load_script("calls.as", true), "load a");
    check(api_b.load_script("calls.as", true), "load b");
    @t = api_a.find_remote_type("target");
    @obj = t.instantiate();
    @foreign = api_b.find_remote_type("target").instantiate();
    @other_obj = foreign;
    @other_fn = api_b.find_remote_type("target").find_method("int take_int(int)");
    check(obj.valid() && foreign.valid(), "objects");
    return done();
}

string values()
{
    check(obj.invoke_method_i1(m("int take_int(int)"), 21) == 42, "an int reaches an int");
    float f = 1.5f;
    check(obj.invoke_method_i1(m("int take_int(int)"), f) == 0, "a float for an int ran");
    check(obj.invoke_method_i0(m("int8 small()")) == 0, "an int8 result through the int variant");
    check(obj.invoke_method_z0(m("bool yes()")), "a bool result");
    obj.invoke_method_v1(m("void two(int, int)"), 3);
    check(obj.invoke_method_i0(m("string text()")) == 0, "a string result");
    check(obj.invoke_method_i1(m("int ref_param(const int &in)"), 4) == 5, "a parameter by reference");
    array<int> ints = {1, 2, 3};
    array<float> floats = {1, 2, 3};
    check(obj.invoke_method_i1(m("int sum(array<int>@)"), @ints) == 6, "an array");
    check(obj.invoke_method_i1(m("int sum(array<int>@)"), @floats) == 0, "an array of another type");
    lm_linked_function@ none = null;
    check(obj.invoke_method_i0(none) == 0, "a null method");
    check(obj.get_vars().get_value("seen").get_int32() == 21, "what the plug-in saw");
    return done();
}

string objects()
{
    lm_remote_script_object@ other = t.instantiate();
    other.invoke_method_i1(m("int take_int(int)"), 9);
    check(obj.invoke_method_i1(m("int take_object(target@)"), @other) == 9, "a remote object");
    lm_remote_script_object@ nothing = null;
    check(obj.invoke_method_i1(m("int take_object(target@)"), @nothing) == -1, "a null handle");
    check(obj.invoke_method_i1(m("int take_object(target@)"), @foreign) == -1, "another plug-in's object");
    api_probe probe;
    lm_linked_object@ linked = lm_linked_object(probe);
    check(linked.get_object() is probe, "the linked object's object");
    check(obj.invoke_method_i1(m("int take_probe(probe@)"), @linked) == 5 && probe.value == 5, "a linked object");
    check(obj.invoke_method_i1(m("int take_object(target@)"), @linked) == 0, "a linked object for a plug-in class");
    check(obj.invoke_method_i1(m("int take_probe(probe@)"), @other) == 0, "a remote object for a mirrored class");
    api_hero_view view;
    check(obj.invoke_method_i1(m("int take_probe(probe@)"), @lm_linked_object(view)) == 0, "another game class");
    check(obj.invoke_method_i1(other_fn, 1) == 0, "another plug-in's method");
    lm_linked_function@ of_monster = api_a.find_remote_type("monster").find_method("string get_name()");
    check(of_monster is null, "a method that is not there");
    return done();
}

string globals()
{
    check(obj.invoke_method_i1(m("int use_globals(int)"), 4) == 542, "add and &out");
    check(obj.invoke_method_i1(m("int by_ref(int)"), 21) == 42, "a game parameter by reference");
    check(us_a.calls == 1 && us_b.calls == 0, "the receiver of the globals");
    check(obj.invoke_method_i0(m("int give_back()")) == 1, "a returned remote object");
    @us_a.kept = foreign;
    check(obj.invoke_method_i0(m("int give_only()")) == 0, "another plug-in's object returned");
    check(obj.invoke_method_i1(m("int nest(int)"), 3) == 61, "nested through two plug-ins");
    return done();
}

string classes()
{
    check(api_a.find_remote_type("needs_arg").instantiate() is null, "made without its constructor");
    check(api_a.find_remote_type("nothing") is null, "a class that is not there");
    check(api_a.find_remote_type("target") !is t, "the same remote type twice");
    array<string> list = {"x"};
    api_a.find_enemy_types(list);
    check(list.length() == 2 && list[0] == "x" && list[1] == "monster", "enemy types");
    api_a.find_trigger_types(list);
    check(list.length() == 3 && list[2] == "switcher", "trigger types");
    lm_remote_script_type@ monster = api_a.find_remote_type("monster");
    check(monster.implements("enemy_base") && !monster.implements("trigger_base"), "implements");
    check(!monster.implements("no_such_type") && t.implements("callback_base"), "implements by name");
    lm_remote_script_type@ d = api_a.find_remote_type("derived");
    check(d.num_vars() == 5, "five member variables, " + d.num_vars());
    check(d.get_var_name(3) == "a1" && d.get_var_name(4) == "a2" && d.get_var_name(5) == "", "the base's");
    check(d.get_var_type_id(0) == 4 && d.get_var_type_id(9) == 0, "type codes");
    check(d.get_var_type(0) is null, "a primitive has no type");
    check(monster.get_var_type(0).get_name() == "string", "a member's type");
    check(monster.get_var_type(1).get_sub_type() is null, "an int subtype has no type");
    check(monster.get_var_type(2).get_sub_type().get_name() == "string", "a string subtype");
    check(monster.get_var_type_id(1) == 8, "an array member");
    check(t.get_name() == "target" && obj.get_type().get_name() == "target", "names");
    check(obj.get_api() is api_a, "the plug-in of an object");

    api_a.add_creatable_type("ent_base");
    api_a.add_creatable_type("not_entity");
    entity_base@ e = api_a.create_entity_object("ent_derived");
    check(cast<ent_derived>(e) !is null, "a derived class of a creatable one");
    check(api_a.create_entity_object("not_entity") is null, "not an entity");
    check(api_a.create_entity_object("api_probe") is null, "not creatable");
    return done();
}

string unload()
{
    api_a.unload_remote_objects();
    check(!obj.valid(), "valid after unloading");
    check(obj.invoke_method_i1(m("int take_int(int)"), 1) == 0, "a call after unloading");
    check(obj.get_vars() is null && obj.get_type() is null, "views of an invalid object");
    check(t.instantiate() !is null, "made after unloading");
    check(api_a.create_entity_object("ent_derived") is null, "created after unloading");
    check(foreign.valid(), "the other plug-in's object");
    return done();
}

int worker_result = 0;
lm_linked_function@ worker_fn;
void thread_work(uint w) { if (w == 1) worker_result = obj.invoke_method_i1(worker_fn, 20); }
string from_worker()
{
    @worker_fn = m("int use_globals(int)");
    thread_signal_work(1, false);
    thread_wait(1);
    check(worker_result == 2142, "the call from a worker gave " + worker_result);
    return done();
}
)GAME";

// Builds the host by hand, because the game source is the prelude plus kGame. Each test starts
// with a new host on which setup() has already run.
class PluginCalls : public PluginTest {
protected:
    void SetUp() override
    {
        dir = std::make_unique<twscript::GameDir>();
        // Written before the host is built, because setup() loads it by this name, once for each
        // of the two plug-ins.
        WritePlugin("calls.as", kPlugin);
        std::string prelude = GamePrelude();
        // This game's own thread_work replaces the prelude's.
        const std::string work = "void thread_work(uint) {}\n";
        // Two functions with the same signature would not compile. The text must match the prelude
        // exactly: if it is not found, find() gives npos and erase() throws std::out_of_range.
        prelude.erase(prelude.find(work), work.size());
        dir->SetSource(prelude + kGame);
        LmInstallScriptInterface();
        buildOutput = Captured([&] {
            host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            host->Initialise();
            // The types and functions have to be registered before BuildMain compiles scripts that
            // use them.
            host->RegisterAll();
            host->BuildMain("main.cpp");
        });
        // The build's output is shown here, since without a module there is nothing to run and the
        // compiler's messages tell why.
        ASSERT_NE(nullptr, host->GetModule()) << buildOutput;
        engine = host->GetEngine();
        // The plug-ins have an engine of their own, apart from the game's engine above.
        plugins = lmScriptApi::GetEngine();
        std::string output;
        // A failed setup stops the test here; the script functions would otherwise work with null
        // handles.
        ASSERT_EQ("", Run("setup", &output)) << output;
    }
};

TEST_F(PluginCalls, ValuesPassByTheirTypesAndMismatchesCallNothing)
{
    std::string output;
    // take_int(21) returns 42 and leaves 21 in seen, and the script's last check still finds 21
    // there. So the float for an int did not reach take_int, and two(), called with one of its two
    // arguments, did not run. That call, the int8 result and the null method print nothing, which
    // is why three lines are expected below and not more.
    EXPECT_EQ("", Run("values", &output));
    // The line for the float; 4 is AngelScript's type id of a 32-bit int, the type that take_int
    // wants.
    EXPECT_NE(std::string::npos, output.find("TYPE MISMATCH a 4\n")) << output;
    // A float for an int, a string result, an array of floats for ints: one
    // line each.
    EXPECT_EQ(3u, std::count(output.begin(), output.end(), '\n')) << output;
    // From text(), whose string cannot come back through the int variant; the caller gets 0.
    EXPECT_NE(std::string::npos, output.find("Unsupported return type\n")) << output;
}

TEST_F(PluginCalls, ObjectsPassOnlyAsTheirOwnKinds)
{
    std::string output;
    // The script tells two outcomes apart. An object of the other plug-in arrives as null and the
    // method runs, so take_object returns -1. A wrong kind of object stops the call, which gives
    // 0. A fitting one passes through: take_int(9) sets seen in the other object, and take_object
    // reads 9 from it.
    EXPECT_EQ("", Run("objects", &output));
    // A linked object for a plug-in class, a remote object for a mirrored
    // class, a linked object of another game class.
    size_t mismatches = 0;
    // The next search starts one character on, or it would find the same place for ever.
    for (size_t at = output.find("TYPE MISMATCH"); at != std::string::npos; at = output.find("TYPE MISMATCH", at + 1))
        ++mismatches;
    EXPECT_EQ(3u, mismatches) << output;
    // This comes from other_fn, which has the same class name and declaration but belongs to the
    // second plug-in.
    EXPECT_NE(std::string::npos, output.find("is no method of this 'target' object")) << output;
}

TEST_F(PluginCalls, MirroredFunctionsReachTheirPluginsGameObject)
{
    // use_globals(4) gives add(4, 1) * 100 + 42 = 542, and that one add is counted on us_a, not on
    // us_b. give_back returns 1, not 2, so the object comes back as the same one and not as a
    // copy. nest(3) goes through the second plug-in, where take_int makes 6, and 6 * 10 + 1 = 61
    // also needs tag() to answer "a": the nested call does not change who receives the first
    // plug-in's calls.
    EXPECT_EQ("", Run("globals"));
}

TEST_F(PluginCalls, ClassesAreFoundAndMadeFromBothSides)
{
    std::string output;
    // The finders append: the list begins with "x" and still has it in front afterwards. derived
    // has five variables because its own three, inherited ones included, are followed by the
    // base's a1 and a2 again at 3 and 4. ent_derived can be created because its base ent_base was
    // added; not_entity was added too but is no entity, and api_probe was not added.
    EXPECT_EQ("", Run("classes", &output));
    // needs_arg declares a constructor with an argument only, so it has no default one and
    // instantiate() returns null.
    EXPECT_NE(std::string::npos, output.find("failed to create 'needs_arg' object\n"
                                             "  make sure to provide a default constructor.\n"))
        << output;
    EXPECT_NE(std::string::npos, output.find("Failed to find class nothing\n")) << output;
}

TEST_F(PluginCalls, OnlyClassesAndInterfacesOfThePluginAreRemoteTypes)
{
    // Made without a game object: finding a class needs only the loaded module.
    lmScriptApi* api = lmScript::lmScriptApi_Factory(nullptr);
    Captured([&] { ASSERT_TRUE(api->LoadScript("calls.as", true)); });
    // Found are a class and an interface declared in the plug-in's source. Its enum, typedef and
    // funcdef are not, nor are callback_base and string, which it uses but does not declare.
    const std::pair<std::string, bool> cases[] = {
        {"target", true},   {"shape", true},     {"colour", false},      {"real", false},
        {"on_event", false}, {"nothing", false}, {"callback_base", false}, {"string", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        lmRemoteScriptType* type = nullptr;
        const std::string output = Captured([&] { type = api->FindRemoteType(c.first); });
        if (c.second) {
            ASSERT_NE(nullptr, type);
            EXPECT_EQ(c.first, type->GetName());
            EXPECT_EQ("", output);
            // The found type comes with a reference that the caller has to give back.
            type->Release();
        } else {
            EXPECT_EQ(nullptr, type);
            // A type of the wrong kind is reported in the same words as a name that does not
            // exist.
            EXPECT_EQ("Failed to find class " + c.first + "\n", output);
        }
    }
    api->Release();
}

TEST_F(PluginCalls, AnUnloadedPluginTakesNoCalls)
{
    std::string output;
    // After unloading, the old object is no longer valid: a call on it gives 0, and its variables
    // and type are null. The remote type t can still be asked, but makes nothing more. The object
    // of the second plug-in stays valid, so unloading concerns one plug-in and not the engine they
    // share.
    EXPECT_EQ("", Run("unload", &output));
    // Printed by t.instantiate(), which returns null.
    EXPECT_NE(std::string::npos, output.find("creating remote script object on unloaded context\n")) << output;
}

TEST_F(PluginCalls, AWorkerCallsThePluginAndThePluginCallsBack)
{
    // The worker runs use_globals(20): add(20, 1) * 100 + 42 = 2142, so the call reaches the
    // plug-in and its globals reach us_a from there. The script waits for the worker before it
    // reads worker_result.
    EXPECT_EQ("", Run("from_worker"));
}

TEST_F(PluginCalls, PluginCodeWithNoActivePluginRaisesAnException)
{
    // This plug-in has no game object, which the second half of the test relies on.
    lmScriptApi* api = lmScript::lmScriptApi_Factory(nullptr);
    Captured([&] { ASSERT_TRUE(api->LoadScript("calls.as", true)); });
    asIScriptFunction* f = api->GetModule()->GetFunctionByName("no_receiver");
    ASSERT_NE(nullptr, f);
    // Code of a module that no plug-in holds any more (a load replaced it):
    // only the thread's active plug-in could take its calls.
    f->AddRef();
    // The second load gives the plug-in a new module. The reference taken on f keeps the old
    // function usable, and the next check makes sure that it really is from the old module.
    Captured([&] { ASSERT_TRUE(api->LoadScript("calls.as", true)); });
    ASSERT_NE(f->GetModule(), api->GetModule());
    std::string exception;
    // The active plug-in is kept per thread, so a new thread is sure to have none, whatever ran on
    // this one.
    std::thread fresh([&] {
        asIScriptContext* ctx = plugins->CreateContext();
        ctx->Prepare(f);
        // If the call ends in some other way the string stays empty and the comparison after the
        // join fails.
        if (ctx->Execute() == asEXECUTION_EXCEPTION)
            exception = ctx->GetExceptionString();
        ctx->Release();
        // Frees what AngelScript keeps for this thread; it comes after the context's release and
        // before the thread ends.
        asThreadCleanup();
    });
    // The thread writes to exception by reference, so it may be read only after the join.
    fresh.join();
    EXPECT_EQ("No plug-in is active on this thread", exception);
    // Active, but without a game object to receive the call: one line, 0.
    {
        // Makes api the active plug-in up to the end of this block, so the same function now gets
        // past the check that raised the exception.
        lmScriptApi::ActiveScope active(api);
        asIScriptContext* ctx = plugins->CreateContext();
        ctx->Prepare(f);
        // The call runs to its end without an exception: add has no receiver, so it yields 0, and
        // no_receiver returns that.
        std::string output = Captured([&] { EXPECT_EQ(asEXECUTION_FINISHED, ctx->Execute()); });
        EXPECT_EQ(0u, ctx->GetReturnDWord());
        EXPECT_NE(std::string::npos, output.find("No game object for the plug-in's call of 'int add(int, int)'"))
            << output;
        ctx->Release();
    }
    // Gives back the reference taken before the second load, which was what kept the old function
    // alive.
    f->Release();
    api->Release();
}

} // namespace
