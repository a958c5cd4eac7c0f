// Game code that plug-in code runs (a forwarded call from a destructor, a
// global's initialiser or a module's exit, a compiler message) may wait for a
// lock of the game's own. No engine lock that another script call waits for
// may be held meanwhile: a worker holding the game's lock and making that call
// would wait for the engine's lock for ever, and the first worker for the
// game's lock.
//
// Each row is one way worker 0 runs such game code: a collection destroying a
// plug-in object; a load running a global's initialiser, from source or from
// a blob; a load whose compiler messages reach the game; a load discarding a
// module (refused for its global, or replaced); the game letting go of a
// plug-in host during a plug-in's call. The game code waits for the gate,
// which worker 1 holds while it makes a call that takes the plug-in host's
// module lock: a new plug-in host, or a save of a root holding a plug-in
// object. Both workers must finish; a watchdog ends the test when they hang.
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace twplug;

namespace {

const char* const kItem = "class item { int n = 1; }\n";

// Destroyed by a collection only: it holds itself.
const char* const kCycle = R"PLUGIN(
class bye
{
    bye@ self;
    bye() { @self = this; }
    ~bye() { ping(); }
}
)PLUGIN";

const char* const kInitialiser = "const int k = ping();\n";

const char* const kBroken = "void f() { int x = ; }\n";

// A plug-in whose module's exit runs game code: refused for its global, and
// one kept until its module is replaced or its host released.
const char* const kRefused = R"PLUGIN(
class bye { ~bye() { ping(); } }
bye g;
)PLUGIN";

const char* const kKept = R"PLUGIN(
class bye { ~bye() { ping(); } }
const bye g;
)PLUGIN";

// Asks the game to let go of a plug-in host, whose module's exit then runs
// while this plug-in's call is active.
const char* const kDropper = "class dropper { void go() { drop(); } }\n";

const char* const kGame = R"GAME(
class user_script : linked_script_object
{
    int api_ping() { enter_game_code(); return 1; }
    void api_drop()
    {
        @kept = null;
        collect_all_garbage();
    }
}
class Root : serializable { lm_remote_script_object@ r; }

user_script us;
lm_lock@ gate = lm_lock();
lm_lock@ flags = lm_lock();
bool gate_held = false;
bool inside = false;
bool shape_done = false;
int calls = 0;
string shape;
bool saving = false;
string blob;
Root@ root;
lm_script_api@ kept;
lm_script_api@ cycle_api;
lm_remote_script_object@ cyclic;
lm_script_api@ dropper_api;
lm_remote_script_object@ dropper;
lm_linked_function@ go;
string outcome0;
string outcome1;

// Game code that plug-in code calls: it waits for the gate.
void enter_game_code()
{
    flags.lock();
    inside = true;
    flags.unlock();
    gate.lock();
    calls++;
    gate.unlock();
}

void api_engine_callback(int, string &in, string &in, int, int) { enter_game_code(); }

bool gate_is_held()
{
    flags.lock();
    bool held = gate_held;
    flags.unlock();
    return held;
}

// Worker 0 runs game code from plug-in code, or has done without.
bool inside_or_done()
{
    flags.lock();
    bool now = inside || shape_done;
    flags.unlock();
    return now;
}

string prepare()
{
    @root = Root();
    lm_script_api@ items = lm_script_api(us);
    if (!items.load_script("item.as", true))
        return "item.as";
    @root.r = items.find_remote_type("item").instantiate();
    if (shape == "collection") {
        @cycle_api = lm_script_api(us);
        if (!cycle_api.load_script("cycle.as", true))
            return "cycle.as";
        @cyclic = cycle_api.find_remote_type("bye").instantiate();
    } else if (shape == "blob") {
        lm_script_api@ a = lm_script_api(us);
        if (!a.load_script("initialiser.as", true))
            return "initialiser.as";
        blob = a.get_byte_code();
    }
    if (shape == "replaced" || shape == "released") {
        @kept = lm_script_api(us);
        if (!kept.load_script("kept.as", true))
            return "kept.as";
    }
    if (shape == "released") {
        @dropper_api = lm_script_api(us);
        if (!dropper_api.load_script("dropper.as", true))
            return "dropper.as";
        lm_remote_script_type@ type = dropper_api.find_remote_type("dropper");
        @dropper = type.instantiate();
        @go = type.find_method("void go()");
    }
    // What earlier rounds left goes now, while the gate is free.
    collect_all_garbage();
    gate_held = false;
    inside = false;
    shape_done = false;
    calls = 0;
    outcome0 = "";
    outcome1 = "";
    return "";
}

// Worker 0: game code runs from plug-in code, and waits for the gate.
string run_shape()
{
    if (shape == "collection") {
        @cyclic = null;
        collect_all_garbage();
        return calls == 1 ? "" : "the destructor made " + calls + " calls";
    }
    if (shape == "initialiser")
        return lm_script_api(us).load_script("initialiser.as", true) ? "" : "initialiser.as did not load";
    if (shape == "blob")
        return lm_script_api(us).load_script(blob, false) ? "" : "the blob did not load";
    if (shape == "messages")
        return lm_script_api(us).load_script("broken.as", true) ? "broken.as loaded" : "";
    if (shape == "refused")
        return lm_script_api(us).load_script("refused.as", true) ? "refused.as loaded" : "";
    if (shape == "replaced")
        return kept.load_script("item.as", true) ? "" : "item.as did not load";
    if (shape == "released") {
        dropper.invoke_method_v0(go);
        return calls == 1 ? "" : "the module's exit made " + calls + " calls";
    }
    return "no shape " + shape;
}

// Worker 1: holds the gate while it makes its call.
string hold_gate_and_call()
{
    gate.lock();
    flags.lock();
    gate_held = true;
    flags.unlock();
    while (!inside_or_done()) {}
    string outcome;
    if (saving) {
        if (serialize_object(root).length() == 0)
            outcome = "no state";
    } else if (lm_script_api(us) is null) {
        outcome = "no plug-in host";
    }
    gate.unlock();
    return outcome;
}

void thread_work(uint worker)
{
    if (worker == 1) {
        outcome1 = hold_gate_and_call();
        return;
    }
    while (!gate_is_held()) {}
    outcome0 = run_shape();
    flags.lock();
    shape_done = true;
    flags.unlock();
}

string play(const string &in s, bool save)
{
    shape = s;
    saving = save;
    string made = prepare();
    if (made != "")
        return "preparing: " + made;
    thread_signal_work(1, false);
    thread_signal_work(0, false);
    thread_wait(1);
    thread_wait(0);
    if (outcome0 != "")
        return "worker 0: " + outcome0;
    if (outcome1 != "")
        return "worker 1: " + outcome1;
    if (calls < 1)
        return "no game code ran";
    return "";
}
)GAME";

} // namespace

class PluginLocks : public PluginTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        const std::pair<const char*, const char*> plugins[] = {
            {"item.as", kItem},   {"cycle.as", kCycle},     {"initialiser.as", kInitialiser},
            {"broken.as", kBroken}, {"refused.as", kRefused}, {"kept.as", kKept}, {"dropper.as", kDropper}};
        for (const auto& p : plugins)
            WritePlugin(p.first, p.second);
        StartHost(kGame, true, true);
    }

    // Runs play(shape, saving) of the game.
    std::string Play(const std::string& shape, bool saving, std::string* output)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByName("play");
        if (!f)
            return "no play";
        std::string result;
        *output = Captured([&] {
            asIScriptContext* ctx = engine->CreateContext();
            ctx->Prepare(f);
            std::string argument = shape;
            ctx->SetArgObject(0, &argument);
            ctx->SetArgByte(1, saving);
            const int r = ctx->Execute();
            result = r == asEXECUTION_FINISHED ? *static_cast<std::string*>(ctx->GetReturnObject())
                                               : "execution ended with " + std::to_string(r);
            ctx->Release();
        });
        return result;
    }
};

TEST_P(PluginLocks, GameCodeThatPluginCodeRunsOnAWorkerWaitsForNoEngineLock)
{
    for (const bool saving : {false, true}) {
        const std::string what = std::string(GetParam()) + (saving ? " beside a save" : " beside a new plug-in host");
        SCOPED_TRACE(what);
        // A round takes well under a second, a few on a loaded machine; the
        // two bounds stay below the test's own time limit, so that a hang
        // says which round hung.
        twsupport::Watchdog watchdog(std::chrono::seconds(50), what);
        std::string output;
        EXPECT_EQ("", Play(GetParam(), saving, &output)) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginLocks,
                         testing::Values("collection", "initialiser", "blob", "messages", "refused", "replaced",
                                         "released"),
                         [](const testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

// What a save reads of a plug-in module (its name, its classes) it reads
// under the module lock, so no module may go while the lock is held; and
// the collection that would delete one must not wait for the lock either,
// since a compilation holds it for a while: the module goes at a later
// collection.
namespace {

const char kDeletedTag = 0;  // its address names the module's user data

void NoteDeleted(asIScriptModule* module)
{
    static_cast<std::atomic<bool>*>(module->GetUserData(asPWORD(&kDeletedTag)))->store(true);
}

} // namespace

class PluginModuleLock : public PluginTest {};

TEST_F(PluginModuleLock, NoModuleGoesWhileTheLockIsHeldAndCollectionsDoNotWaitForIt)
{
    StartHost("");
    asIScriptModule* module = plugins->GetModule("doomed", asGM_ALWAYS_CREATE);
    const std::string code = "class item { int n = 1; }";
    module->AddScriptSection("doomed", code.data(), code.size());
    ASSERT_GE(module->Build(), 0);
    std::atomic<bool> deleted{false};
    plugins->SetModuleUserDataCleanupCallback(&NoteDeleted, asPWORD(&kDeletedTag));
    module->SetUserData(&deleted, asPWORD(&kDeletedTag));
    // An object of its class keeps the discarded module until it goes.
    auto* item = static_cast<asIScriptObject*>(plugins->CreateScriptObject(module->GetTypeInfoByName("item")));
    ASSERT_NE(nullptr, item);
    module->Discard();
    ASSERT_FALSE(deleted.load());
    {
        std::lock_guard<std::recursive_mutex> hold(lmScriptApi::_moduleLock);
        twsupport::Watchdog watchdog(std::chrono::seconds(60), "a collection beside the held module lock");
        std::thread collector([&] {
            item->Release();
            plugins->GarbageCollect(asGC_FULL_CYCLE);
            asThreadCleanup();
        });
        collector.join();
        EXPECT_FALSE(deleted.load()) << "deleted while the module lock was held";
    }
    plugins->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_TRUE(deleted.load()) << "kept after the module lock was let go";
}

// A compilation holds the module lock for as long as it takes, seconds for a
// large plug-in on a worker. What a frame does with plug-ins on the main
// thread waits for none: making and letting go of plug-in hosts, a
// collection, calls into plug-in code and back, and reading what a host
// holds.
namespace {

const char* const kFrameGame = R"GAME(
class user_script : linked_script_object { int api_ping() { return 1; } }
user_script us;
lm_script_api@ loaded;
lm_script_api@ spare;
lm_remote_script_object@ thing;
lm_linked_function@ poke;

string prepare()
{
    @loaded = lm_script_api(us);
    @spare = lm_script_api(us);
    if (!loaded.load_script("thing.as", true) || !spare.load_script(loaded.get_byte_code(), false))
        return "thing.as did not load";
    lm_remote_script_type@ type = loaded.find_remote_type("thing");
    @thing = type.instantiate();
    @poke = type.find_method("int poke()");
    return thing is null || poke is null ? "no thing" : "";
}

string frame()
{
    lm_script_api@ fresh = lm_script_api(us);
    @fresh = null;
    // Its module is discarded now, and deleted by a later collection.
    @spare = null;
    collect_all_garbage();
    if (thing.invoke_method_i0(poke) != 2)
        return "the plug-in's call did not come back";
    array<string> names;
    loaded.find_trigger_types(names);
    if (names.length() != 1 || loaded.get_embed_value("none") != "")
        return "what the host holds";
    return "";
}
)GAME";

} // namespace

TEST_F(PluginModuleLock, WhatAFrameDoesWithPluginsWaitsForNoCompilation)
{
    WritePlugin("thing.as", "class thing : trigger_base { int poke() { return ping() + 1; } }\n");
    StartHost(kFrameGame);
    ASSERT_EQ("", Run("prepare"));
    std::mutex gate;
    std::condition_variable changed;
    bool held = false, letGo = false;
    // Stands for a worker's compilation: the lock held until the frame is done.
    std::thread compilation([&] {
        std::unique_lock<std::mutex> hold(gate);
        lmScriptApi::_moduleLock.lock();
        held = true;
        changed.notify_all();
        changed.wait(hold, [&] { return letGo; });
        lmScriptApi::_moduleLock.unlock();
    });
    {
        std::unique_lock<std::mutex> hold(gate);
        changed.wait(hold, [&] { return held; });
    }
    std::string result, output;
    {
        twsupport::Watchdog watchdog(std::chrono::seconds(60), "a frame beside a held module lock");
        result = Run("frame", &output);
    }
    {
        std::lock_guard<std::mutex> hold(gate);
        letGo = true;
    }
    changed.notify_all();
    compilation.join();
    EXPECT_EQ("", result) << output;
}
