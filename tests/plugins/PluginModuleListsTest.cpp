// The plug-in engine's lists of modules, and the module that owns shared
// code, change on whichever thread lets go of a replaced load: the last
// release discards its module (the list of modules and of discarded ones
// change), and the deletion of a discarded module moves what it shared
// (classes, functions, template instances such as array<int>) to another
// module. Game scripts on two workers reload plug-ins meanwhile, and call
// shared code whose first module goes; the thread sanitizer build reports
// any read of those lists or owners that such a change races.
//
// two_hosts: each worker reloads a host of its own in a loop, one compiling
// a plug-in of 60 name spaces from source, the other loading a small
// plug-in's blob whose global initialisers call its functions.
// shared_code: worker 0 reloads the host that first loaded a plug-in's
// shared class and function, so their owner moves to another module, while
// worker 1 calls that shared code through a second host, makes and lets go
// of objects of the shared class, and the shared code calls the game.
//
// The last two rows bring one writer and its readers together: worker 1
// calls into a plug-in, without a pause, from before worker 0 begins the
// writes until after they end, and nothing either does in between orders
// the two threads.
// owner_moves_in_a_call: worker 0 lets go of the module that first held a
// thousand shared functions, so their owners move to the module of the
// second host, while the code of that host calls one of them, which calls
// the game, which asks for its owner. The owners move one by one, each after
// a search of the other modules.
// blob_beside_arrays: worker 0 loads a blob that uses array<int>, a
// template instance every module shares, again and again, while worker 1
// makes arrays of that type in plug-in code, which reads its flags.
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <string>

using namespace twplug;

namespace {

std::string Spaces()
{
    std::string text;
    for (int n = 0; n < 60; ++n) {
        const std::string ns = "s" + std::to_string(n);
        text += "namespace " + ns + " { class thing { array<thing@> more; } const array<int> list = {" +
                std::to_string(n) + "}; }\n";
    }
    return text;
}

const char* const kSmall = R"PLUGIN(
int seed(int v) { return v * 3 + 1; }
const int k1 = seed(1);
const array<int> table = {seed(2), seed(k1)};
const string word = "w" + seed(3);
class small_thing : trigger_base { int n = seed(4); }
)PLUGIN";

// Shared code calls the game (ping), so each call asks which plug-in's code
// runs, from the module that owns the running shared function.
const char* const kCommon = R"PLUGIN(
shared class counter
{
    int n = 0;
    int bump() { n += ping(); return n; }
}
shared int twice(int v) { return v * 2 + ping(); }
class runner : trigger_base
{
    counter@ c = counter();
    int run() { return c.bump() + twice(1); }
}
)PLUGIN";

// Only shared functions: the module that holds them first gives each to
// the next one that holds them when it goes. With the caller, also a class
// of the second host's own that calls one of them, which calls the game.
std::string Owned(bool withCaller)
{
    std::string text = "shared int twice(int v) { return v * 2 + ping(); }\n";
    for (int n = 0; n < 1000; ++n)
        text += "shared int pad" + std::to_string(n) + "(int v) { return v + " + std::to_string(n) + "; }\n";
    if (withCaller)
        text += "class caller : trigger_base\n"
                "{\n"
                "    int run() { int s = 0; for (int i = 0; i < 100; i++) s += twice(i); return s; }\n"
                "}\n";
    return text;
}

const char* const kArrays = R"PLUGIN(
class churner : trigger_base
{
    int run()
    {
        int s = 0;
        for (int i = 0; i < 1000; i++) {
            array<int> a = {i, 1};
            s += a[1];
        }
        return s;
    }
}
)PLUGIN";

const char* const kGame = R"GAME(
class user_script : linked_script_object { int api_ping() { return 1; } }
user_script us;
string shape;
uint rounds = 0;
lm_script_api@ first;
lm_script_api@ second;
string small_blob;
lm_remote_script_type@ counters;
lm_remote_script_type@ runners;
lm_linked_function@ bump;
lm_linked_function@ run;
lm_remote_script_type@ callee_type;
lm_linked_function@ callee;
int callee_gives = 0;
string outcome0;
string outcome1;
bool ran0 = false;
bool ran1 = false;
lm_lock@ flags = lm_lock();
bool first_done = false;
bool calling = false;

string prepare(const string &in s, uint n)
{
    shape = s;
    rounds = n;
    outcome0 = "";
    outcome1 = "";
    ran0 = false;
    ran1 = false;
    first_done = false;
    calling = false;
    @first = lm_script_api(us);
    @second = lm_script_api(us);
    if (shape == "owner_moves_in_a_call" || shape == "blob_beside_arrays") {
        bool owner = shape == "owner_moves_in_a_call";
        if (owner ? !first.load_script("owned.as", true) || !second.load_script("caller.as", true)
                  : !first.load_script("small.as", true) || !second.load_script("arrays.as", true))
            return "the row's plug-ins did not compile";
        small_blob = first.get_byte_code();
        @callee_type = second.find_remote_type(owner ? "caller" : "churner");
        @callee = callee_type is null ? null : callee_type.find_method("int run()");
        callee_gives = owner ? 10000 : 1000;
        return callee is null ? "the caller's plug-in lacks its class" : "";
    }
    if (shape == "two_hosts") {
        if (!second.load_script("small.as", true))
            return "small.as did not compile";
        small_blob = second.get_byte_code();
        return "";
    }
    // The first host's module is the first to hold the shared code.
    if (!first.load_script("common.as", true) || !second.load_script("common.as", true))
        return "common.as did not compile";
    @counters = second.find_remote_type("counter");
    @runners = second.find_remote_type("runner");
    if (counters is null || runners is null)
        return "common.as lacks its classes";
    @bump = counters.find_method("int bump()");
    @run = runners.find_method("int run()");
    return bump is null || run is null ? "common.as lacks its methods" : "";
}

bool is_first_done()
{
    flags.lock();
    bool done = first_done;
    flags.unlock();
    return done;
}

bool is_calling()
{
    flags.lock();
    bool now = calling;
    flags.unlock();
    return now;
}

// Worker 1 goes on calling until worker 0 is done.
string calls()
{
    lm_remote_script_object@ o = callee_type.instantiate();
    if (o is null)
        return "no object to call";
    for (uint i = 0; i == 0 || !is_first_done(); i++) {
        int got = o.invoke_method_i0(callee);
        if (got != callee_gives)
            return "run() gave " + got + " in call " + i;
        if (i == 0) {
            flags.lock();
            calling = true;
            flags.unlock();
        }
    }
    return "";
}

string reloads()
{
    if (shape == "owner_moves_in_a_call" || shape == "blob_beside_arrays") {
        while (!is_calling()) {}
        for (uint i = 0; i < rounds; i++)
            if (!(shape == "blob_beside_arrays" ? first.load_script(small_blob, false)
                                                : first.load_script("small.as", true)))
                return "load " + i + " returned false";
        return "";
    }
    for (uint i = 0; i < rounds; i++) {
        bool loaded = shape == "two_hosts" ? first.load_script("spaces.as", true)
                                           : first.load_script("common.as", true);
        if (!loaded)
            return "reload " + i + " returned false";
    }
    return "";
}

string others()
{
    for (uint i = 0; !is_first_done(); i++) {
        if (shape == "two_hosts") {
            if (!second.load_script(small_blob, false))
                return "blob load " + i + " returned false";
            continue;
        }
        lm_remote_script_object@ r = runners.instantiate();
        lm_remote_script_object@ c = counters.instantiate();
        if (r is null || c is null)
            return "no object in round " + i;
        int got = r.invoke_method_i0(run);
        if (got != 4)
            return "run() gave " + got + " in round " + i;
        got = c.invoke_method_i0(bump);
        if (got != 1)
            return "bump() gave " + got + " in round " + i;
        @r = null;
        @c = null;
    }
    return "";
}

void thread_work(uint worker)
{
    if (worker == 0) {
        outcome0 = reloads();
        flags.lock();
        first_done = true;
        flags.unlock();
        ran0 = true;
    } else {
        outcome1 = shape == "owner_moves_in_a_call" || shape == "blob_beside_arrays" ? calls() : others();
        ran1 = true;
    }
}

string play()
{
    thread_signal_work(0, false);
    thread_signal_work(1, false);
    thread_wait(0);
    thread_wait(1);
    if (!ran0 || !ran1)
        return "a worker did not run";
    if (outcome0 != "")
        return "worker 0: " + outcome0;
    if (outcome1 != "")
        return "worker 1: " + outcome1;
    return "";
}
)GAME";

struct Row {
    const char* shape;
    unsigned rounds;  // worker 0's reloads; worker 1 goes on until they are done
};

} // namespace

class PluginModuleLists : public PluginTest, public testing::WithParamInterface<Row> {};

TEST_P(PluginModuleLists, ReloadsOnTwoWorkersAndCallsIntoSharedCodeRaceNoListOrOwner)
{
    const Row row = GetParam();
    WritePlugin("spaces.as", Spaces());
    WritePlugin("small.as", kSmall);
    WritePlugin("common.as", kCommon);
    WritePlugin("owned.as", Owned(false));
    WritePlugin("caller.as", Owned(true));
    WritePlugin("arrays.as", kArrays);
    StartHost(kGame, true);
    std::string shape = row.shape;
    std::string output;
    ASSERT_EQ("", Run("prepare",
                      [&](asIScriptContext* ctx) {
                          ctx->SetArgObject(0, &shape);
                          ctx->SetArgDWord(1, row.rounds);
                      },
                      &output))
        << output;
    twsupport::Watchdog watchdog(std::chrono::seconds(100), std::string("the row ") + row.shape);
    EXPECT_EQ("", Run("play", &output)) << output.substr(0, 2000);
    if (shape == "owner_moves_in_a_call") {
        // Worker 0's reload let go of the first owner there and then: the
        // shared code is the second host's now.
        asIScriptModule* game = host->GetModule();
        const int at = game->GetGlobalVarIndexByName("second");
        lmScriptApi* second = *static_cast<lmScriptApi**>(game->GetAddressOfGlobalVar(at));
        asIScriptModule* own = second ? second->GetModule() : nullptr;
        ASSERT_NE(nullptr, own);
        asIScriptFunction* twice = own->GetFunctionByName("twice");
        ASSERT_NE(nullptr, twice);
        EXPECT_EQ(own, twice->GetModule());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginModuleLists,
                         testing::Values(Row{"two_hosts", 150}, Row{"shared_code", 150},
                                         Row{"owner_moves_in_a_call", 1}, Row{"blob_beside_arrays", 20}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.shape); });
