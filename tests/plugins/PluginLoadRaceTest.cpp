// One plug-in host loaded again and again by two script workers at once, or
// by one while the other reads it, saves a game holding it or adds embeds:
// every load must return, no load may touch another's module (the sanitizer
// builds catch a use after free or a race), and the host must hold one whole
// load at every moment: the classes, annotations, embeds and blob of the same
// load, whichever load that is.
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/StatePlaysOn.h"
#include "tests/support/TwoScriptThreads.h"
#include "tests/support/Watchdog.h"

#include <scriptarray/scriptarray.h>

#include <sys/stat.h>

#include <chrono>
#include <string>

using namespace twplug;

namespace {

// Two plug-ins, a and b, that tell their loads apart by every part of a
// load. Their initialisers take a while, so that two loads that race are in
// the steps after their builds at the same time.
std::string Plugin(const std::string& letter)
{
    // For letter a this gives class a_thing, metadata from=a and the embed file tag_a.txt, the
    // same strings that whole() and parts() in the game compare. The const global settled calls
    // settle() as it is initialised, so its 20000 turns run in a load from source and in a load
    // from a blob alike.
    return "const string EMBED_tag = \"tag_" + letter + ".txt\";\n"
           "const int settled = settle();\n"
           "int settle() { int n = 0; for (int i = 0; i < 20000; i++) n += i % 7; return n; }\n"
           "[from=" + letter + "]\n"
           "class " + letter + "_thing : trigger_base { int n = 1; }\n";
}

// prepare() compiles both plug-ins in hosts of their own to get blob_a and blob_b, then loads blob
// a into the shared api. In load(), (i + worker) % 2 makes the workers start on different
// plug-ins: at i = 0 worker 0 takes a, worker 1 takes b. In the readers and saves shapes worker 1
// leaves its loop through outcome, not by returning, because worker 0 loads until second_done is
// set and would otherwise never stop. parts() asks less than whole(): its calls may fall on either
// side of a load, so each part is judged alone.
const char* const kGame = R"GAME(
class user_script : linked_script_object {}
class Root : serializable { lm_script_api@ api; }

user_script us;
lm_script_api@ api;
Root@ root;
string blob_a;
string blob_b;
string shape;
uint rounds = 0;
string outcome0;
string outcome1;
bool ran0 = false;
bool ran1 = false;
// Set by worker 1 when it is done, so that worker 0 loads for as long.
lm_lock@ flags = lm_lock();
bool second_done = false;
array<string> states;

string prepare(const string &in s, uint n)
{
    shape = s;
    rounds = n;
    lm_script_api@ a = lm_script_api(us);
    if (!a.load_script("a.as", true))
        return "a.as did not compile";
    blob_a = a.get_byte_code();
    lm_script_api@ b = lm_script_api(us);
    if (!b.load_script("b.as", true))
        return "b.as did not compile";
    blob_b = b.get_byte_code();
    @api = lm_script_api(us);
    if (!api.load_script(blob_a, false))
        return "blob a did not load";
    @root = Root();
    @root.api = api;
    outcome0 = "";
    outcome1 = "";
    ran0 = false;
    ran1 = false;
    second_done = false;
    states.resize(0);
    return "";
}

// What one whole load of either plug-in holds; "" when p holds one.
string whole(lm_script_api@ p)
{
    string code = p.get_byte_code();
    bool a = code == blob_a;
    if (!a && code != blob_b)
        return "a blob of neither load (" + code.length() + " bytes)";
    array<string> names;
    p.find_trigger_types(names);
    string name = a ? "a_thing" : "b_thing";
    if (names.length() != 1 || names[0] != name)
        return "the classes of another load than its blob's";
    lm_remote_script_type@ type = p.find_remote_type(name);
    if (type is null || type.get_metadata() != (a ? "from=a" : "from=b"))
        return "the annotations of another load than its blob's";
    if (p.get_embed_value("tag") != (a ? "A" : "B"))
        return "the embeds of another load than its blob's";
    if (type.instantiate() is null)
        return "no object of its class";
    return "";
}

// What a reader sees between two loads: each part of some whole load.
string parts(lm_script_api@ p)
{
    string code = p.get_byte_code();
    if (code != blob_a && code != blob_b)
        return "a blob of neither load";
    array<string> names;
    p.find_trigger_types(names);
    if (names.length() != 1 || (names[0] != "a_thing" && names[0] != "b_thing"))
        return "classes of no one load: " + names.length();
    string tag = p.get_embed_value("tag");
    if (tag != "A" && tag != "B")
        return "embeds of no one load";
    return "";
}

string load(uint worker, uint i)
{
    bool a = (i + worker) % 2 == 0;
    bool loaded = shape == "source" ? api.load_script(a ? "a.as" : "b.as", true)
                                    : api.load_script(a ? blob_a : blob_b, false);
    return loaded ? "" : "load " + i + " returned false";
}

bool is_second_done()
{
    flags.lock();
    bool done = second_done;
    flags.unlock();
    return done;
}

string work(uint worker)
{
    if (shape == "blob" || shape == "source") {
        for (uint i = 0; i < rounds; i++) {
            string failed = load(worker, i);
            if (failed != "")
                return failed;
        }
        return "";
    }
    if (worker == 0) {
        for (uint i = 0; !is_second_done(); i++) {
            string failed = load(worker, i);
            if (failed != "")
                return failed;
        }
        return "";
    }
    string outcome;
    for (uint i = 0; i < rounds && outcome == ""; i++) {
        if (shape == "readers") {
            string seen = parts(api);
            if (seen != "")
                outcome = "read " + i + ": " + seen;
        } else if (shape == "saves") {
            states.insertLast(serialize_object(root));
        }
    }
    flags.lock();
    second_done = true;
    flags.unlock();
    return outcome;
}

// Each save loads again as one whole load.
string states_load()
{
    for (uint i = 0; i < states.length(); i++) {
        Root@ back = cast<Root>(deserialize_object(states[i]));
        if (back is null || back.api is null)
            return "save " + i + " did not load again";
        string restored = whole(back.api);
        if (restored != "")
            return "save " + i + ": " + restored;
    }
    return "";
}

void thread_work(uint worker)
{
    string outcome = work(worker);
    if (worker == 0) {
        outcome0 = outcome;
        ran0 = true;
    } else {
        outcome1 = outcome;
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
    string held = whole(api);
    if (held != "")
        return "afterwards: " + held;
    return states_load();
}

// Worker 0 adds an embed again and again while worker 1 reads it.
string embeds(uint worker)
{
    for (uint i = 0; i < rounds; i++) {
        if (worker == 0) {
            if (!api.load_embed("extra", "extra.txt"))
                return "load_embed " + i + " returned false";
        } else if (api.has_embed_value("extra") && api.get_embed_value("extra") != "extra") {
            return "the added embed's bytes";
        }
    }
    return "";
}
)GAME";

// One race: the shape picks the branch that work() and load() take in the game, and it also names
// the test instance, so it must be unique and hold only characters a test name allows.
struct Row {
    const char* shape;
    // In the readers and saves rows this bounds worker 1 alone; worker 0 goes on loading until
    // worker 1 is done, however many loads that takes.
    unsigned rounds;  // per worker
};

} // namespace

// The rows of TEST_P and the single TEST_F below share this fixture. GetParam() may be called only
// in the TEST_P body, since a TEST_F has no parameter; that is why SetUp() does not use it.
class PluginLoadRace : public PluginTest, public testing::WithParamInterface<Row> {
protected:
    // The plug-in sources and embed files must be on disk before prepare() compiles them. Each
    // embed is one letter, so get_embed_value("tag") tells at once which load it came from.
    void SetUp() override
    {
        WritePlugin("a.as", Plugin("a"));
        WritePlugin("b.as", Plugin("b"));
        WriteUserFile("user/embed_src/tag_a.txt", "A");
        WriteUserFile("user/embed_src/tag_b.txt", "B");
        StartHost(kGame, true);
    }

    std::string Prepare(const std::string& shape, unsigned rounds)
    {
        // SetArgObject takes a pointer to non-const, so the argument needs a string of its own,
        // and it must live until Run returns. The indices follow the script's prepare(s, n).
        std::string name = shape;
        return Run("prepare", [&](asIScriptContext* ctx) {
            ctx->SetArgObject(0, &name);
            ctx->SetArgDWord(1, rounds);
        });
    }
};

TEST_P(PluginLoadRace, TheHostHoldsOneWholeLoadWhateverRacesIt)
{
    const Row row = GetParam();
    ASSERT_EQ("", Prepare(row.shape, row.rounds));
    // Made after the preparation and kept to the end of the test, so the 100 seconds cover the
    // race and the states played on after it. Two loads that deadlock would never return by
    // themselves.
    twsupport::Watchdog watchdog(std::chrono::seconds(100), std::string("the row ") + row.shape);
    std::string output;
    // play() gives an empty string only when both workers ran without a fault, the host then holds
    // one whole load and each saved state loads again. The output is cut because a source load
    // that succeeds prints a line, and the source row makes 1000 of them.
    EXPECT_EQ("", Run("play", &output)) << output.substr(0, 2000);
    // Each state the saver took, once loaded and played on, saves a state
    // that loads again.
    asIScriptModule* m = host->GetModule();
    // Reads the script's array<string> in place, without a copy, so it must be used before another
    // prepare() empties it. Only the saves row fills it; for the others the loop below makes no
    // turn.
    const auto* states = static_cast<const CScriptArray*>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName("states")));
    // The first state that fails ends the test, as up to 1000 of them may share one fault.
    for (asUINT i = 0; states && i < states->GetSize(); ++i) {
        std::string fault;
        Captured([&] { fault = twtest::StatePlaysOn(engine, *static_cast<const std::string*>(states->At(i))); });
        ASSERT_EQ("", fault) << "state " << i;
    }
}

// blob, source: both workers load the host; readers, saves: worker 0 loads
// it for as long as worker 1 reads every part of it, or saves a game holding
// it (each state then loads again).
INSTANTIATE_TEST_SUITE_P(Rows, PluginLoadRace,
                         testing::Values(Row{"blob", 1500}, Row{"source", 500}, Row{"readers", 3000},
                                         Row{"saves", 1000}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.shape); });

TEST_F(PluginLoadRace, EmbedsAddedOnOneWorkerAreReadWholeOnAnother)
{
    // The shape matches no branch of work(), which this test does not run: it calls embeds()
    // directly. Only the rounds count here, 3000 for each worker.
    ASSERT_EQ("", Prepare("embeds", 3000));
    // mkdir makes one level at a time, so the parent comes first. The results are not checked; the
    // write that follows is asserted instead.
    mkdir((dir->path + "/content/plugins").c_str(), 0700);
    mkdir((dir->path + "/content/plugins/embeds").c_str(), 0700);
    ASSERT_TRUE(twtest::WriteFile(dir->path + "/content/plugins/embeds/extra.txt", "extra"));
    asIScriptFunction* work = host->GetModule()->GetFunctionByDecl("string embeds(uint)");
    ASSERT_NE(nullptr, work);
    twsupport::Watchdog watchdog(std::chrono::seconds(100), "embeds added beside readers");
    // embeds() takes worker 0 as the one that adds and the other as the reader. The reader accepts
    // that the embed is not there yet, but once has_embed_value says it is, the value must be
    // exactly "extra", even while another load_embed replaces it.
    const auto results = twsupport::RunOnTwoThreads(engine, work);
    EXPECT_EQ("", results[0]);
    EXPECT_EQ("", results[1]);
}
