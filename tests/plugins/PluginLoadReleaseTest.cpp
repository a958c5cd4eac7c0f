// A load runs plug-in code (its globals' initialisers, and when it fails,
// the destructors of the globals it had initialised), and that code may call
// the game, which may let go of its last handle to the very host being loaded
// and collect; so may the game's receiver of the load's compiler messages.
// The host lives on until its own load returns: the load fails (or loads)
// as it would have, the plug-in code's later calls reach the game, nothing
// of a failed load stays in the engine, and the host goes, with what it
// holds, at the next collection.
#include "tests/plugins/PluginTestSupport.h"

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>

using namespace twplug;

namespace {

// Every plug-in fails its last global's initialiser once the game's pick()
// gives 1; with 0 it loads.
const char* const kFails = "const array<int> table = {1};\nconst int picked = table[pick()];\n";

// The destructors of the globals initialised before the failing one run as
// the failed load discards its module; the first one's call lets go of the
// host.
const std::string kDestructors = std::string(R"PLUGIN(
class D { int n; D(int a) { n = a; } ~D() { reenter(n); } }
const D d1(1);
const D d2(2);
)PLUGIN") + kFails;

// The first initialiser's call lets go of the host; the second one calls
// the game after it.
const std::string kInitialisers = std::string(R"PLUGIN(
const int i1 = reenter(1);
const int i2 = reenter(2);
)PLUGIN") + kFails;

const char* const kGood = "const int k = reenter(7);\nclass good : trigger_base {}\n";

const char* const kGame = R"GAME(
int pick_value = 0;
int calls = 0;
int release_at = 0;
bool release_on_error = false;
array<int> seen;
class holder { lm_script_api@ api; }
holder h;
class user_script : linked_script_object
{
    int api_pick() { return pick_value; }
    int api_reenter(int n)
    {
        seen.insertLast(n);
        if (++calls == release_at)
        {
            @h.api = null;
            collect_all_garbage();
        }
        return n;
    }
}
user_script us;
string blob;

void api_engine_callback(int type, string &in text, string &in section, int row, int col)
{
    message_types.insertLast(type);
    message_texts.insertLast(section + ": " + text);
    if (type == 0 && release_on_error)
    {
        release_on_error = false;
        @h.api = null;
        collect_all_garbage();
    }
}

string compile(const string &in name)
{
    pick_value = 0;
    release_at = 0;
    lm_script_api@ a = lm_script_api(us);
    check(a.load_script(name, true), "compiling " + name);
    blob = a.get_byte_code();
    check(blob.length() > 0, "the blob of " + name);
    return done();
}

// The game's only handle to the host is h.api, which the plug-in code's
// first call to the game drops before it collects, or the first error the
// load reports.
string load_and_let_go(bool fromSource, bool byError, bool fails, const string &in name)
{
    pick_value = fails ? 1 : 0;
    calls = 0;
    release_at = byError ? 0 : 1;
    release_on_error = byError;
    seen.resize(0);
    @h.api = lm_script_api(us);
    check(h.api.load_script(fromSource ? name : blob, fromSource) != fails, fails ? "the load fails" : "the load");
    check(h.api is null, "the game let go of the host");
    check(!release_on_error, "an error reached the game");
    check(calls == 2, "calls to the game: " + calls);
    check(seen.length() == 2 && seen.find(1) >= 0 && seen.find(2) >= 0, "both globals called the game");
    return done();
}

// The game goes on: a new host loads, and its plug-in calls the game.
string later()
{
    pick_value = 0;
    release_at = 0;
    calls = 0;
    seen.resize(0);
    lm_script_api@ a = lm_script_api(us);
    check(a.load_script("good.as", true), "a later load");
    check(calls == 1 && seen.length() == 1 && seen[0] == 7, "the later plug-in's call to the game");
    array<string> triggers;
    a.find_trigger_types(triggers);
    check(triggers.length() == 1 && triggers[0] == "good", "the later plug-in's class");
    return done();
}

string collect() { collect_all_garbage(); return done(); }
)GAME";

struct Row {
    const char* name;
    const std::string* plugin;
    bool fromSource;
    bool byError;
    bool fails;
};

// Named in the test list by its row, not by its bytes.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

std::size_t LiveHosts()
{
    std::lock_guard<std::mutex> hold(lmScriptApi::_liveLock);
    return lmScriptApi::_liveScripts.size();
}

} // namespace

class PluginLoadRelease : public PluginTest, public testing::WithParamInterface<Row> {};

TEST_P(PluginLoadRelease, AHostTheGameLetsGoOfDuringItsLoadLivesUntilTheLoadReturns)
{
    const Row row = GetParam();
    WritePlugin("plugin.as", *row.plugin);
    WritePlugin("good.as", kGood);
    StartHost(kGame, false, true);
    std::string name = "plugin.as";
    ASSERT_EQ("", Run("compile", [&](asIScriptContext* ctx) { ctx->SetArgObject(0, &name); }));
    ASSERT_EQ("", Run("collect"));
    const std::size_t hosts = LiveHosts();
    const asUINT modules = plugins->GetModuleCount();

    std::string output;
    EXPECT_EQ("", Run("load_and_let_go",
                      [&](asIScriptContext* ctx) {
                          ctx->SetArgByte(0, row.fromSource);
                          ctx->SetArgByte(1, row.byError);
                          ctx->SetArgByte(2, row.fails);
                          ctx->SetArgObject(3, &name);
                      },
                      &output))
        << output;
    // The host was let go of by the game and outlived its load: the next
    // collection frees it, and with it whatever the load left it.
    ASSERT_EQ("", Run("collect"));
    EXPECT_EQ(hosts, LiveHosts());
    EXPECT_EQ(modules, plugins->GetModuleCount());

    EXPECT_EQ("", Run("later", &output)) << output;
    ASSERT_EQ("", Run("collect"));
    EXPECT_EQ(hosts, LiveHosts());
    EXPECT_EQ(modules, plugins->GetModuleCount());
}

// destructors_source: the destructors of a failed source load's globals let
// go of the host; initialisers_source, initialisers_blob: the initialisers
// of a load that fails after them, from source and from the blob of the same
// plug-in; error_*: the game's receiver of the failing initialiser's error
// lets go of it, before the destructors run (from source) or the host takes
// the failed module (from a blob); *_loads: the initialisers of a load that
// does not fail.
INSTANTIATE_TEST_SUITE_P(Rows, PluginLoadRelease,
                         testing::Values(Row{"destructors_source", &kDestructors, true, false, true},
                                         Row{"initialisers_source", &kInitialisers, true, false, true},
                                         Row{"initialisers_blob", &kInitialisers, false, false, true},
                                         Row{"error_destructors_source", &kDestructors, true, true, true},
                                         Row{"error_initialisers_blob", &kInitialisers, false, true, true},
                                         Row{"initialisers_source_loads", &kInitialisers, true, false, false},
                                         Row{"initialisers_blob_loads", &kInitialisers, false, false, false}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
