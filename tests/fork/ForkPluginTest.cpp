// Forks of the plug-in objects: the copy of a plug-in shares its module and
// keeps the copies of the remote objects the graph holds, remote objects
// carry copies of their plug-in objects, views read the copied graph, linked
// objects and plug-in handles of game objects reach the copies, and the
// plug-in engine's own values are never taken for the game engine's.
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"
#include "script/lmForkTables.h"
#include "tests/fork/GraphWalk.h"
#include "tests/plugins/PluginTestSupport.h"

#include <atomic>

using namespace twplug;

namespace {

// Each bump() raises n and appends it to log, so get() and logged() must agree: after two calls n
// is 2 and log is {1, 2}. It also sets self to the object, a cycle the fork has to reproduce.
// holder and get_n() are the game's api_holder and api_get_n() as a plug-in sees them; read()
// gives -1 while no holder was kept.
const char* const kPlugin = R"PLUGIN(
class counter
{
    int n = 0;
    array<int> log;
    counter@ self;
    holder@ h;
    void bump() { n++; log.insertLast(n); @self = this; }
    int get() { return n; }
    int logged() { return log.length(); }
    void keep(holder@ x) { @h = x; }
    int read() { return h is null ? -1 : h.get_n(); }
}
class odd { dictionaryValue v; }
)PLUGIN";

// make_with() bumps the plug-in object once, hands it the linked holder through keep(), and stores
// a view value from each side. check_game() relies on that start: the copy must read 1, then 2
// after its own bump while the source stays at 1. It then writes 7 through the copy's game_value
// and 5 into the source's holder, and each plug-in object's read() must return its own side's
// number. The global loose keeps a second counter alive that no member of Game refers to.
const char* const kGame = R"GAME(
class api_holder : linked_script_object, serializable { int n = 1; int api_get_n() { return n; } }
class user_script : linked_script_object {}
class Game : serializable
{
    user_script@ user = user_script();
    lm_script_api@ api;
    lm_remote_script_type@ type;
    lm_remote_script_object@ held;
    lm_linked_function@ bump;
    lm_linked_function@ get;
    lm_generic_value@ plugin_value;
    lm_generic_value@ game_value;
    api_holder@ holder = api_holder();
    lm_linked_object@ link;
}
user_script us;
lm_remote_script_object@ loose;
serializable@ make_game() { return make_with(true); }
serializable@ make_alone() { return make_with(false); }
serializable@ make_with(bool withLoose)
{
    Game g;
    @g.api = lm_script_api(g.user);
    check(g.api.load_script("forker.as", true), "load");
    @g.type = g.api.find_remote_type("counter");
    @g.held = g.type.instantiate();
    if (withLoose)
        @loose = g.type.instantiate();
    @g.bump = g.type.find_method("void bump()");
    @g.get = g.type.find_method("int get()");
    g.held.invoke_method_v0(g.bump);
    @g.link = lm_linked_object(g.holder);
    g.held.invoke_method_v1(g.type.find_method("void keep(holder@)"), @g.link);
    @g.plugin_value = g.held.get_vars().get_value("n");
    @g.game_value = lm_generic_struct(g.holder, true).get_value("n");
    return g;
}
string check_game(serializable@ s, serializable@ c)
{
    Game@ src = cast<Game>(s);
    Game@ cp = cast<Game>(c);
    check(cp.api !is src.api && cp.type !is src.type && cp.held !is src.held, "copies");
    check(cp.held.get_api() is cp.api && cp.type.get_name() == "counter", "bound to the copied plug-in");
    check(cp.held.invoke_method_i0(cp.get) == 1, "the plug-in object's state");
    cp.held.invoke_method_v0(cp.bump);
    check(cp.held.invoke_method_i0(cp.get) == 2 && src.held.invoke_method_i0(src.get) == 1, "plug-in objects apart");
    check(cp.held.invoke_method_i0(cp.type.find_method("int logged()")) == 2, "its array copied");
    check(src.held.invoke_method_i0(src.type.find_method("int logged()")) == 1, "the source's array");
    check(cp.plugin_value.get_int32() == 2 && src.plugin_value.get_int32() == 1, "a view of the plug-in object");
    cp.game_value.set_int32(7);
    check(cp.holder.n == 7 && src.holder.n == 1, "a view of the game object");
    check(cp.link.get_object() is cp.holder, "the linked object holds the copy");
    src.holder.n = 5;
    check(cp.held.invoke_method_i0(cp.type.find_method("int read()")) == 7, "the plug-in's handle reaches the copy");
    check(src.held.invoke_method_i0(src.type.find_method("int read()")) == 5, "and the source's the source");
    return done();
}
class Odd : serializable { lm_remote_script_object@ odd; }
serializable@ make_odd()
{
    Odd o;
    lm_script_api@ api = lm_script_api(us);
    check(api.load_script("forker.as", true), "load");
    @o.odd = api.find_remote_type("odd").instantiate();
    return o;
}
string fork_it(serializable@ s) { fork_object(s); return done(); }
)GAME";

// Finds a handle member of a script object by name. The property's address is that of the handle,
// hence the extra dereference. No reference is added, so the result is valid only while the object
// keeps it, and T is not checked against the script's declaration. Null means an empty handle or
// no such member.
template <class T>
T* Member(asIScriptObject* object, const char* name)
{
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i)
        if (std::string(object->GetPropertyName(i)) == name)
            return *static_cast<T**>(object->GetAddressOfProperty(i));
    return nullptr;
}

} // namespace

// Fixture whose script calls swallow printed output; tests that want it capture it themselves.
class ForkPlugins : public PluginTest {
protected:
    void SetUp() override
    {
        // The name must match the one that make_with() and make_odd() pass to load_script().
        WritePlugin("forker.as", kPlugin);
        StartHost(kGame);
    }

    // Calls a script factory without parameters and returns its object with a reference the caller
    // must release, or null if the script did not finish.
    asIScriptObject* Make(const char* name)
    {
        asIScriptObject* made = nullptr;
        Captured([&] {
            asIScriptContext* ctx = engine->CreateContext();
            ctx->Prepare(host->GetModule()->GetFunctionByName(name));
            if (ctx->Execute() == asEXECUTION_FINISHED) {
                made = static_cast<asIScriptObject*>(ctx->GetReturnObject());
                // The context holds the returned object only until it is released, so the
                // reference has to be taken before that.
                made->AddRef();
            }
            ctx->Release();
        });
        return made;
    }

    // Calls a script function that takes one or two objects and returns a string, and gives that
    // string back. An exception comes back as text with the prefix "exception: ", so a test can
    // compare the exact message.
    std::string Call(const char* name, asIScriptObject* a, asIScriptObject* b = nullptr)
    {
        std::string result;
        Captured([&] {
            asIScriptContext* ctx = engine->CreateContext();
            asIScriptFunction* f = host->GetModule()->GetFunctionByName(name);
            ctx->Prepare(f);
            ctx->SetArgObject(0, a);
            // fork_it() has one parameter and check_game() two, so b is set only where there is a
            // place for it.
            if (f->GetParamCount() > 1)
                ctx->SetArgObject(1, b);
            const int r = ctx->Execute();
            result = r == asEXECUTION_FINISHED ? *static_cast<std::string*>(ctx->GetReturnObject())
                     : r == asEXECUTION_EXCEPTION ? std::string("exception: ") + ctx->GetExceptionString()
                                                  : "ended with " + std::to_string(r);
            ctx->Release();
        });
        return result;
    }

    void CollectAll()
    {
        // Destroying one set of objects can free others that only a later cycle finds, so one full
        // cycle may not be enough.
        for (int i = 0; i < 4; ++i)
            engine->GarbageCollect(asGC_FULL_CYCLE);
    }
};

TEST_F(ForkPlugins, ThePluginAndWhatItHoldsAreCopied)
{
    asIScriptObject* source = Make("make_game");
    ASSERT_NE(nullptr, source);
    // Make() returns only the object, so anything check() noted while building, such as a failed
    // load, is fetched here.
    ASSERT_EQ("", Run("done"));
    asIScriptObject* copy = nullptr;
    const std::string printed = Captured([&] { copy = lmScript::ForkGame(source); });
    ASSERT_NE(nullptr, copy) << printed;

    // The module is shared, the plug-in's functions and types too.
    auto* sourceApi = Member<lmScriptApi>(source, "api");
    auto* copyApi = Member<lmScriptApi>(copy, "api");
    ASSERT_NE(nullptr, copyApi);
    // Equal pointers show that the copy uses the same module and byte code and did not load the
    // script again.
    EXPECT_EQ(sourceApi->GetModule(), copyApi->GetModule());
    EXPECT_EQ(sourceApi->GetByteCode(), copyApi->GetByteCode());
    EXPECT_EQ(Member<lmLinkedFunction>(source, "bump")->GetFunction(),
              Member<lmLinkedFunction>(copy, "bump")->GetFunction());
    // The wrapper is copied although the function inside it is shared: it has to name the copied
    // plug-in.
    EXPECT_EQ(Member<lmLinkedFunction>(copy, "bump")->GetApi(), copyApi);
    EXPECT_EQ(Member<lmRemoteScriptType>(source, "type")->GetTypeInfo(),
              Member<lmRemoteScriptType>(copy, "type")->GetTypeInfo());

    // The remote object held nowhere in the graph is gone from the copy's set
    // once the collector has been through; the source keeps both.
    CollectAll();
    // The source counts held and loose. A fork starts from the Game object and does not reach the
    // global loose, so the copy is left with held alone.
    EXPECT_EQ(2u, sourceApi->GetRemoteObjectCount());
    EXPECT_EQ(1u, copyApi->GetRemoteObjectCount());

    // Comes after the comparisons because it writes to both games.
    EXPECT_EQ("", Call("check_game", source, copy));
    copy->Release();
    source->Release();
}

// Uses make_alone(), which leaves loose unset, so the plug-in has no remote object beyond the one
// the game holds.
TEST_F(ForkPlugins, NothingOfTheGameSideIsShared)
{
    asIScriptObject* source = Make("make_alone");
    ASSERT_NE(nullptr, source);
    for (int i = 0; i < 4; ++i)
        engine->GarbageCollect(asGC_FULL_CYCLE);
    asIScriptObject* copy = nullptr;
    Captured([&] { copy = lmScript::ForkGame(source); });
    ASSERT_NE(nullptr, copy);
    // The lower bound keeps the test from passing on a walk that got hardly anywhere.
    EXPECT_GT(twfork::ExpectApart(engine, source, copy), 12u);
    copy->Release();
    source->Release();
}

// The plug-in engine's own value types are refused, even when the game
// engine has a row under the same sequence number.
TEST_F(ForkPlugins, PluginValueTypesAreRefused)
{
    // The object holds a remote object of class odd, whose member v has a value type of the
    // plug-in engine.
    asIScriptObject* source = Make("make_odd");
    ASSERT_NE(nullptr, source);
    asITypeInfo* pluginValue = plugins->GetTypeInfoByName("dictionaryValue");
    ASSERT_NE(nullptr, pluginValue);
    // Has to come before the next step, which replaces a row in these tables.
    host->InitForkState();
    // Static because the lambda below captures nothing and could not use an ordinary local.
    static std::atomic<int> wrongRow{0};
    // The mask reduces the type id to its sequence number, which each engine hands out for itself,
    // so one number can mean different types in the two engines. The planted function counts its
    // calls, and a lookup going by the number alone would run it.
    host->forkTables.copies[pluginValue->GetTypeId() & lmForkTables::kSequenceMask] =
        [](lmForkState&, const void*, void*) { ++wrongRow; };
    // The refusal has to reach the calling script as an exception that names the type.
    EXPECT_EQ("exception: Unknown type to copy: dictionaryValue", Call("fork_it", source));
    // The message alone would not show that the planted row was left alone before the refusal.
    EXPECT_EQ(0, wrongRow.load());
    source->Release();
}
