// Save states of plug-in hosts that share code, made by the game and restored
// in the same run and in a new run of the game (a new host and plug-in
// engine, the same user folder): the game may list a host that takes shared
// code before the one that gives it, and every state it makes restores,
// each restored host and plug-in object answering as the live ones did. A
// state whose provider is neither in it nor loaded is refused with its line
// and leaves no host or module behind. Two threads restore at once.
#include "tests/savestate/PluginStateSupport.h"
#include "tests/support/TwoScriptThreads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>

using namespace twsave;

namespace {

const char* const kShared = R"(shared interface IShape { int area(); }
shared enum Kind { small = 1, big = 2 }
shared class Common : IShape { int x = 3; int area() { return x * x; } }
)";

// p1 gives helper(); p2 takes it. The chain: a takes fb() from b, b takes
// fc() from c.
const char* const kP1 = R"(shared int helper() { return 5; }
class good : trigger_base { int run(int v) { Common c; return v * 100 + helper() * 10 + c.area() + int(big); } }
)";
const char* const kP2 = R"(external shared int helper();
funcdef int Helper();
class good : trigger_base
{
    Common@ kept = Common();
    Helper@ help = @helper;
    int run(int v) { IShape@ s = kept; return v + help() * 1000 + s.area() * int(small); }
}
)";
const char* const kC = "shared int fc() { return 7; }\n"
                       "class good : trigger_base { int run(int v) { return v + fc(); } }\n";
const char* const kB = "external shared int fc();\nshared int fb() { return fc() * 2; }\n"
                       "class good : trigger_base { int run(int v) { return v + fb() * 3; } }\n";
const char* const kA = "external shared int fb();\n"
                       "class good : trigger_base { int run(int v) { return v + fb() * 10; } }\n";

const char* const kGame = R"GAME(
class user_script : linked_script_object { int api_pick() { return 2; } }
class Holder : serializable
{
    array<lm_script_api@> apis;
    array<lm_remote_script_object@> objects;
}

user_script us;
array<lm_script_api@> loaded;
array<string> loaded_names;
string state;
string live;

array<string> words(const string &in s)
{
    array<string> w;
    string word;
    for (uint i = 0; i < s.length(); i++) {
        if (s[i] == 32) {
            w.insertLast(word);
            word = "";
        } else {
            word += s.substr(i, 1);
        }
    }
    if (word != "")
        w.insertLast(word);
    return w;
}

// What each host of the holder gives: its object of the state, and a new one.
string calls(Holder@ h)
{
    string t;
    for (uint i = 0; i < h.apis.length(); i++) {
        lm_remote_script_type@ type = h.apis[i].find_remote_type("good");
        if (type is null) {
            t += "no class good; ";
            continue;
        }
        lm_linked_function@ run = type.find_method("int run(int)");
        lm_remote_script_object@ made = type.instantiate();
        if (run is null || made is null || h.objects[i] is null || !h.objects[i].valid()) {
            t += "no method or object; ";
            continue;
        }
        t += h.objects[i].invoke_method_i1(run, 7) + " " + made.invoke_method_i1(run, 7) + "; ";
    }
    return t;
}

// Compiles the plug-ins in the order given (each provider before what takes
// from it) and saves a holder that lists their hosts, each with an object of
// its own, in the other order given.
string make(const string &in compile, const string &in list)
{
    array<string> c = words(compile);
    for (uint i = 0; i < c.length(); i++) {
        lm_script_api@ api = lm_script_api(us);
        if (!api.load_script(c[i], true))
            return c[i] + " did not compile";
        loaded.insertLast(api);
        loaded_names.insertLast(c[i]);
    }
    Holder h;
    array<string> l = words(list);
    for (uint i = 0; i < l.length(); i++) {
        int at = loaded_names.find(l[i]);
        if (at < 0)
            return l[i] + " is not loaded";
        h.apis.insertLast(loaded[at]);
        h.objects.insertLast(loaded[at].find_remote_type("good").instantiate());
    }
    live = calls(h);
    state = serialize_object(h);
    return state.length() == 0 ? "the save failed" : "";
}

string restore_state()
{
    Holder@ back = cast<Holder>(deserialize_object(state));
    if (back is null)
        return "the state did not load";
    string now = calls(back);
    if (now != live)
        return "restored: " + now + "\n live: " + live;
    // What was restored saves and loads again, and calls as it did.
    string again = serialize_object(back);
    Holder@ twice = again.length() == 0 ? null : cast<Holder>(deserialize_object(again));
    if (twice is null)
        return "the restored holder did not save and load again";
    now = calls(twice);
    return now == live ? "" : "saved again: " + now + "\n live: " + live;
}

string restore()
{
    message_texts.resize(0);
    return restore_state();
}

string work(uint worker)
{
    for (int i = 0; i < 4; i++) {
        string f = restore_state();
        if (f != "")
            return f;
    }
    return "";
}
)GAME";

struct Row {
    const char* name;
    const char* compile;  // the order the game compiles the plug-ins in
    const char* list;     // the order its holder lists their hosts in
    bool refusedInNewRun;  // the state lacks a provider, which a new run has not loaded
};

const char* const kStateRefused =
    "Save state refused: a plug-in host's blob, compiled here, no longer loads\n"
    "failed to allocate priority object\n";


// Rows are named by their names in failures.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace

class PluginSharedStateHost : public PluginStateHost {
protected:
    void SetUp() override
    {
        const std::string shared = kShared;
        twplug::WritePlugin("p1.as", shared + kP1);
        twplug::WritePlugin("p2.as", shared + kP2);
        twplug::WritePlugin("a.as", kA);
        twplug::WritePlugin("b.as", kB);
        twplug::WritePlugin("c.as", kC);
        ASSERT_NO_FATAL_FAILURE(StartHost(kGame));
    }

    std::string& GameString(const char* name)
    {
        asIScriptModule* m = host->GetModule();
        return *static_cast<std::string*>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName(name)));
    }

    // Saves the holder of the row, and checks it restores in the same run.
    void MakeState(const Row& row)
    {
        std::string compile = row.compile, list = row.list, printed;
        ASSERT_EQ("", Run("make",
                          [&](asIScriptContext* ctx) {
                              ctx->SetArgAddress(0, &compile);
                              ctx->SetArgAddress(1, &list);
                          },
                          &printed))
            << printed;
        EXPECT_EQ("", Run("restore", &printed)) << printed;
    }

    // A new run of the game with the same user folder: nothing of the first
    // run is loaded, and the game holds the state it saved.
    void NewRun()
    {
        const std::string state = GameString("state");
        const std::string live = GameString("live");
        twplug::Captured([&] { delete host; });
        host = nullptr;
        ASSERT_NO_FATAL_FAILURE(StartHost(kGame));
        ASSERT_TRUE(lmScriptApi::_liveScripts.empty());
        ASSERT_EQ(0u, plugins->GetModuleCount());
        GameString("state") = state;
        GameString("live") = live;
    }
};

class PluginSharedState : public PluginSharedStateHost, public testing::WithParamInterface<Row> {};

TEST_P(PluginSharedState, AStateTheGameMadeRestoresInANewRunWhateverOrderItListsItsHosts)
{
    const Row row = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeState(row));
    ASSERT_NO_FATAL_FAILURE(NewRun());

    // Twice: the first restore's modules are still loaded during the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        std::string printed;
        const std::string result = Run("restore", &printed);
        const std::string heard = Run("messages");
        if (!row.refusedInNewRun) {
            EXPECT_EQ("", result) << printed;
            // No try that did not load is heard of.
            EXPECT_EQ("", heard);
            EXPECT_EQ(std::string::npos, printed.find("ERR")) << printed;
            continue;
        }
        EXPECT_EQ("the state did not load", result) << printed;
        // What each host that could not load said, once, then the state's
        // one line and the step that stopped.
        EXPECT_EQ(": External shared entity 'fb' not found\n: External shared entity 'fc' not found\n", heard);
        const size_t tail = printed.size() - std::min(printed.size(), std::strlen(kStateRefused));
        EXPECT_EQ(kStateRefused, printed.substr(tail)) << printed;
        // Nothing of the state stays: no host, and no module, p1's included.
        CollectAll();
        plugins->DeleteDiscardedModules();
        EXPECT_TRUE(lmScriptApi::_liveScripts.empty());
        EXPECT_EQ(0u, plugins->GetModuleCount());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PluginSharedState,
    testing::Values(Row{"provider_first", "p1.as p2.as", "p1.as p2.as", false},
                    Row{"taker_first", "p1.as p2.as", "p2.as p1.as", false},
                    Row{"chain_taker_first", "c.as b.as a.as", "a.as b.as c.as", false},
                    Row{"chain_middle_first", "c.as b.as a.as p1.as p2.as", "b.as p2.as a.as c.as p1.as", false},
                    Row{"chain_without_its_provider", "c.as b.as a.as p1.as", "a.as b.as p1.as", true}),
    [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// Two script threads of a new run restore the taker-first state at once,
// each loading its own modules of the same shared code.
class PluginSharedStateThreads : public PluginSharedStateHost {};

TEST_F(PluginSharedStateThreads, TwoThreadsRestoreATakerFirstStateAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(MakeState(Row{"taker_first", "p1.as p2.as", "p2.as p1.as", false}));
    ASSERT_NO_FATAL_FAILURE(NewRun());
    asIScriptFunction* work = host->GetModule()->GetFunctionByName("work");
    ASSERT_NE(nullptr, work);
    std::array<std::string, 2> results;
    const std::string printed = twplug::Captured([&] { results = twsupport::RunOnTwoThreads(engine, work); });
    EXPECT_EQ("", results[0]) << printed;
    EXPECT_EQ("", results[1]) << printed;
    EXPECT_EQ("", Run("messages"));
    CollectAll();
}
