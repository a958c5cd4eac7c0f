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
string outcome0;
string outcome1;
bool ran0 = false;
bool ran1 = false;
lm_lock@ flags = lm_lock();
bool first_done = false;

string prepare(const string &in s, uint n)
{
    shape = s;
    rounds = n;
    outcome0 = "";
    outcome1 = "";
    ran0 = false;
    ran1 = false;
    first_done = false;
    @first = lm_script_api(us);
    @second = lm_script_api(us);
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

string reloads()
{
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
        outcome1 = others();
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
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginModuleLists, testing::Values(Row{"two_hosts", 150}, Row{"shared_code", 150}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.shape); });
