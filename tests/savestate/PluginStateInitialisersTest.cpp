// A restored plug-in host's globals are made as a live load makes them: their
// initialisers call the game through the host's user_script object, which
// the state holds (with what the game set on it), so they run with it in
// place, in the same run and in a new one. An initialiser that fails on what
// the state holds refuses the state with a line that says so, and leaves no
// host or module behind.
#include "tests/savestate/PluginStateSupport.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

using namespace twsave;

namespace {

const char* const kGame = R"GAME(
class user_script : linked_script_object { int picked = 0; int api_pick() { return picked; } }
class Holder : serializable { lm_script_api@ api; }

string state;
string live;

string run(Holder@ h)
{
    lm_remote_script_type@ t = h.api.find_remote_type("good");
    if (t is null)
        return "no class good";
    lm_remote_script_object@ o = t.instantiate();
    lm_linked_function@ f = t.find_method("int run(int)");
    if (o is null || f is null)
        return "no object or method";
    return "run(7) " + o.invoke_method_i1(f, 7);
}

// The game's object gives 2 while the plug-in loads, then what is asked.
string make(const string &in name, int then)
{
    user_script us;
    us.picked = 2;
    Holder h;
    @h.api = lm_script_api(us);
    if (!h.api.load_script(name, true))
        return name + " did not load";
    live = run(h);
    us.picked = then;
    state = serialize_object(h);
    return state.length() == 0 ? "the save failed" : "";
}

// The holder goes before the restore: only the state holds the plug-in.
string restore()
{
    message_texts.resize(0);
    collect_all_garbage();
    Holder@ back = cast<Holder>(deserialize_object(state));
    if (back is null)
        return "the state did not load";
    string now = run(back);
    // What was restored saves and loads again, and gives what it gave.
    string again = serialize_object(back);
    Holder@ twice = again.length() == 0 ? null : cast<Holder>(deserialize_object(again));
    if (twice is null)
        return "the restored holder did not save and load again";
    string then = run(twice);
    return then == now ? now : "saved again: " + then + ", restored: " + now;
}
)GAME";

struct Row {
    const char* name;
    const char* plugin;
    const char* live;  // what the live host gives
    int then;          // what the game's object gives when the state is saved
    const char* failed;  // the library's line for an initialiser that fails on it, or null
};

const char* const kFirst = "const int first = pick();\n"
                           "class good : trigger_base { int run(int v) { return v + first; } }\n";
const char* const kIndexed = "const array<int> t = {1, 2, 3};\nconst int second = t[pick() - 2];\n"
                             "class good : trigger_base { int run(int v) { return v + second; } }\n";
const char* const kRefused =
    "Save state refused: a plug-in host's global initialisers failed\n"
    "finlization failed\n";


// Rows are named by their names in failures.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace

class PluginStateInitialisers : public PluginStateHost, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        twplug::WritePlugin("p.as", GetParam().plugin);
        ASSERT_NO_FATAL_FAILURE(StartHost(kGame));
    }

    std::string& GameString(const char* name)
    {
        asIScriptModule* m = host->GetModule();
        return *static_cast<std::string*>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName(name)));
    }

    // The restore as the row expects it.
    void Restore(const Row& row)
    {
        std::string printed;
        const std::string result = Run("restore", &printed);
        EXPECT_EQ(std::string::npos, printed.find("No game object")) << printed;
        if (!row.failed) {
            EXPECT_EQ(row.live, result) << printed;
            EXPECT_EQ("", Run("messages"));
            return;
        }
        EXPECT_EQ("the state did not load", result) << printed;
        const std::string heard = Run("messages");
        EXPECT_EQ(0u, heard.find(std::string("user/script_src/p.as: ") + row.failed)) << heard;
        const size_t tail = printed.size() - std::min(printed.size(), std::strlen(kRefused));
        EXPECT_EQ(kRefused, printed.substr(tail)) << printed;
    }
};

TEST_P(PluginStateInitialisers, ARestoredHostsGlobalsAreMadeWithItsGameObjectInPlace)
{
    const Row row = GetParam();
    std::string name = "p.as", printed;
    ASSERT_EQ("", Run("make",
                      [&](asIScriptContext* ctx) {
                          ctx->SetArgAddress(0, &name);
                          ctx->SetArgDWord(1, asDWORD(row.then));
                      },
                      &printed))
        << printed;
    ASSERT_EQ(row.live, GameString("live"));
    {
        SCOPED_TRACE("the same run");
        Restore(row);
    }

    // A new run with the same user folder.
    const std::string state = GameString("state");
    twplug::Captured([&] { delete host; });
    host = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartHost(kGame));
    GameString("state") = state;
    {
        SCOPED_TRACE("a new run");
        Restore(row);
    }
    if (row.failed) {
        // The refused state's host and module are gone.
        CollectAll();
        plugins->DeleteDiscardedModules();
        EXPECT_TRUE(lmScriptApi::_liveScripts.empty());
        EXPECT_EQ(0u, plugins->GetModuleCount());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PluginStateInitialisers,
    testing::Values(Row{"first", kFirst, "run(7) 9", 2, nullptr},
                    Row{"indexed", kIndexed, "run(7) 8", 2, nullptr},
                    // The game's object changed since the load: t[7] is out of range.
                    Row{"indexed_out_of_range", kIndexed, "run(7) 8", 9,
                        "Failed to initialize global variable 'second'"}),
    [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
