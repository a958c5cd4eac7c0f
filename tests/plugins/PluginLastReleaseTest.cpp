// The last two references to a plug-in function or class let go of on two
// threads at once: one thread's collection drops what the game or plug-in
// objects held while the other thread's load deletes the discarded modules
// that owned them, freeing what the engine held. Exactly one of the two may
// delete, and neither may read what the other freed: AddressSanitizer
// catches a second delete or a read after the free when the two meet, and
// ThreadSanitizer a count that decides the deletion read without ordering
// (the module's test for external references, which read them relaxed) and
// a release that reads the counts of what the other thread frees.
//
// The releasing thread lets go of the modules one at a time, each in a
// collection of its own, while the deleting thread loads again and again,
// holding the module lock through most of each load, so the releasing
// thread's collection mostly finds the lock taken and leaves the deletion to
// the loader. The releaser tells the loader only when it is done, and the
// loader makes nothing the releaser's collections see.
//
// functions_held_by_the_game: the game keeps a linked function of R.run from
// every load of one host, then lets go of them on the main thread while a
// worker's loads delete the modules.
// objects_held_by_delegates: every load of one host gives the game a plug-in
// object that holds delegates of objects of another class; a worker's
// collections drop them, destroying the objects and letting go of both
// classes, while the main thread's loads delete the modules.
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Watchdog.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

using namespace twplug;

namespace {

const char* const kHeld = R"PLUGIN(
class R : trigger_base
{
    int run(int n) { return n * 2 + 1; }
}
)PLUGIN";

const char* const kDropped = R"PLUGIN(
funcdef int getter();
class thing
{
    int v;
    thing(int n) { v = n; }
    int get() { return v; }
}
class holder : trigger_base
{
    array<getter@> keep;
    holder()
    {
        for (int i = 0; i < 4; i++) {
            thing t(i);
            keep.insertLast(getter(t.get));
        }
    }
    int sum() { int s = 0; for (uint i = 0; i < keep.length(); i++) s += keep[i](); return s; }
}
)PLUGIN";

// What the deleting thread compiles again and again: enough code that the
// compilation holds the module lock for most of each load, nothing that the
// collector of either engine would hold.
std::string Busy()
{
    std::string text;
    for (int n = 0; n < 40; ++n)
        text += "int f" + std::to_string(n) + "(int v) { int s = v; for (int i = 0; i < " + std::to_string(n) +
                "; i++) { if (s % 3 == 0) s += i; else s -= i * 2; } return s; }\n";
    return text;
}

// What the two threads tell each other, under a lock of the game's: each
// thread reads and raises flags only through these.
const char* const kFlags = R"GAME(
lm_lock@ flags = lm_lock();
dictionary raised;
bool is_raised(const string &in name)
{
    flags.lock();
    bool now = raised.exists(name);
    flags.unlock();
    return now;
}
void raise_flag(const string &in name)
{
    flags.lock();
    raised.set(name, true);
    flags.unlock();
}
void lower_flags()
{
    flags.lock();
    raised.deleteAll();
    flags.unlock();
}
)GAME";

const char* const kGame = R"GAME(
class user_script : linked_script_object {}
user_script us;
string shape;
uint modules = 0;
lm_script_api@ held_host;
lm_script_api@ loader;
array<lm_linked_function@> functions;
array<lm_remote_script_object@> holders;
uint loads = 0;
string outcome;
bool ran = false;

// Every load of the held host leaves the game one hold on the module it
// made; the last load discards the one before it too.
string prepare(const string &in s, uint n)
{
    shape = s;
    modules = n;
    outcome = "";
    ran = false;
    lower_flags();
    loads = 0;
    @held_host = lm_script_api(us);
    @loader = lm_script_api(us);
    bool functions_row = shape == "functions_held_by_the_game";
    for (uint i = 0; i <= modules; i++) {
        if (!held_host.load_script(functions_row ? "held.as" : "dropped.as", true))
            return "load " + i + " of the held host failed";
        if (i == modules)
            break;
        lm_remote_script_type@ t = held_host.find_remote_type(functions_row ? "R" : "holder");
        if (t is null)
            return "no class in load " + i;
        if (functions_row) {
            lm_linked_function@ f = t.find_method("int run(int)");
            lm_remote_script_object@ o = t.instantiate();
            if (f is null || o is null)
                return "no R.run in load " + i;
            int got = o.invoke_method_i1(f, int(i));
            if (got != int(i) * 2 + 1)
                return "R.run(" + i + ") gave " + got;
            functions.insertLast(f);
        } else {
            lm_remote_script_object@ o = t.instantiate();
            lm_linked_function@ f = t.find_method("int sum()");
            if (o is null || f is null)
                return "no holder in load " + i;
            int got = o.invoke_method_i0(f);
            if (got != 6)
                return "holder.sum() gave " + got + " in load " + i;
            holders.insertLast(o);
        }
    }
    // Drops the remote types, objects and linked functions made above that
    // the game did not keep: only the kept holds keep the modules now.
    collect_all_garbage();
    if (!loader.load_script("busy.as", true))
        return "busy.as did not compile";
    return "";
}

// The deleting thread: each load first deletes what was discarded, and so
// does the discard of the module it replaces.
string deletes()
{
    for (uint i = 0; i == 0 || !is_raised("released"); i++) {
        if (!loader.load_script("busy.as", true))
            return "load " + i + " of busy.as failed";
        loads++;
        if (i == 0)
            raise_flag("loading");
    }
    return "";
}

// The releasing thread: one module's last hold per collection.
string releases()
{
    while (!is_raised("loading")) {}
    for (uint i = 0; i < modules; i++) {
        if (shape == "functions_held_by_the_game")
            @functions[i] = null;
        else
            @holders[i] = null;
        collect_all_garbage();
    }
    raise_flag("released");
    return "";
}

void thread_work(uint)
{
    outcome = shape == "functions_held_by_the_game" ? deletes() : releases();
    ran = true;
}

// The main thread releases while worker 0 deletes, or the other way round.
string play()
{
    thread_signal_work(0, false);
    string here = shape == "functions_held_by_the_game" ? releases() : deletes();
    thread_wait(0);
    if (!ran)
        return "the worker did not run";
    if (here != "")
        return "main thread: " + here;
    if (outcome != "")
        return "worker: " + outcome;
    return "";
}

string settle()
{
    functions.resize(0);
    holders.resize(0);
    collect_all_garbage();
    if (!loader.load_script("busy.as", true))
        return "the last load of busy.as failed";
    return "";
}
)GAME";

struct Row {
    const char* shape;
    unsigned modules;  // modules the releasing thread lets go of, one per collection
};

// Under ThreadSanitizer, with the options every test runs under
// (ignore_noninstrumented_modules), a free is not checked against the
// accesses before it, and a release that reads the counts of what the other
// thread then frees is a read before a free. Each row runs again in a copy
// of this executable whose options check frees.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
const char* const kCheckedCopy = "TW_TEST_FREES_CHECKED";

std::string WithFreesChecked(const char* options)
{
    std::istringstream in(options ? options : "");
    std::string kept, word;
    while (in >> word)
        if (word.rfind("ignore_noninstrumented_modules=", 0) != 0)
            kept += (kept.empty() ? "" : " ") + word;
    return kept;
}

} // namespace

// A row's game played out: prepared with the row's shape, its count of
// modules and whatever else it takes, the held modules still there; then the
// two threads let go and delete, and every module the game let go of went,
// with what it held.
class LastReleaseTest : public PluginTest {
protected:
    // Under ThreadSanitizer, outside the copy: runs this test in the copy,
    // which checks frees, and says it did.
    bool RanInCheckedCopy()
    {
        if (!kThreadSanitizer || std::getenv(kCheckedCopy))
            return false;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        const twtest::ChildResult copy = twtest::Run(
            {"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
            {{kCheckedCopy, "1"}, {"TSAN_OPTIONS", WithFreesChecked(std::getenv("TSAN_OPTIONS"))},
             {"TMPDIR", twtest::Root()}},
            100000);
        EXPECT_EQ(0, copy.status) << copy.output;
        EXPECT_NE(std::string::npos, copy.output.find("[  PASSED  ] 1 test")) << copy.output;
        return true;
    }

    void PlayOut(const std::string& game, const char* shape, unsigned modules,
                 const std::function<void(asIScriptContext*)>& moreArguments = {})
    {
        StartHost(std::string(kFlags) + game, true);
        const unsigned before = PluginFunctionCount(plugins);
        std::string name = shape;
        std::string output;
        ASSERT_EQ("", Run("prepare",
                          [&](asIScriptContext* ctx) {
                              ctx->SetArgObject(0, &name);
                              ctx->SetArgDWord(1, modules);
                              if (moreArguments)
                                  moreArguments(ctx);
                          },
                          &output))
            << output.substr(0, 2000);
        const unsigned held = PluginFunctionCount(plugins);
        ASSERT_GT(held, before + modules);
        twsupport::Watchdog watchdog(std::chrono::seconds(100), std::string("the row ") + shape);
        EXPECT_EQ("", Run("play", &output)) << output.substr(0, 2000);
        ASSERT_EQ("", Run("settle", &output)) << output.substr(0, 2000);
        EXPECT_LE(PluginFunctionCount(plugins), held - modules);
    }
};

class PluginLastRelease : public LastReleaseTest, public testing::WithParamInterface<Row> {};

TEST_P(PluginLastRelease, LastReleasesOnTwoThreadsDeleteOnceAndReadNothingFreed)
{
    const Row row = GetParam();
    if (RanInCheckedCopy())
        return;
    WritePlugin("held.as", kHeld);
    WritePlugin("dropped.as", kDropped);
    WritePlugin("busy.as", Busy());
    PlayOut(kGame, row.shape, row.modules);
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginLastRelease,
                         testing::Values(Row{"functions_held_by_the_game", 20}, Row{"objects_held_by_delegates", 20}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.shape); });

// The same two last releases, each made where nothing the releasing thread
// does afterwards reaches the deleting thread before its free. Worker 0's
// load runs a plug-in initialiser of its own that loads again and again
// (spin), until the main thread has let go of every module; each nested
// load compiles the busy code and first deletes what was discarded. Worker
// 1 meanwhile stays inside a collection of the plug-in engine, so that the
// main thread's collections delete nothing: every deletion is worker 0's.
//
// The main thread lets go of one module at a time, in the order the modules
// were discarded, which is the order in which each deletion walks them and
// checks their counts, and waits for two of worker 0's loads after each.
// Worker 0 tells it of a finished load by letting go of a lock that it took
// before, which tells worker 0 nothing of the main thread. A check reads a
// count with acquire, and so orders worker 0 after all the main thread did
// before it let go of that count: had the main thread let go of a later
// module first, worker 0's check of it would order the earlier releases'
// reads before its frees, and the sanitizer would see no race. What the
// main thread does after letting go of one module (the next release, its
// collection) should reach worker 0 only after that module's deletion.
//
// functions_let_go_in_a_collection: the game lets go of its linked
// functions of R.run, each the last hold on its module, one per collection.
// types_let_go_in_a_collection: the same with its remote types of R, each
// the last hold on its class and its module.
// objects_let_go_in_a_collection: the same with its remote objects, whose
// plug-in objects (of a class the collector does not track) hold the last
// references to their class.
// objects_unloaded: the game unloads the host's remote objects at once. It
// finds the race in fewer runs than the others: letting go of each object
// also takes the engine's lock (to read the owner of its class), which the
// deletions take too.
namespace {

const char* const kSpinner = "const int spun = spin();\n";
// A plug-in object in a cycle, garbage once its initialiser returns; the
// collection that destroys it waits in its destructor.
const char* const kKeeper = R"PLUGIN(
class keeper
{
    keeper@ self;
    ~keeper() { hold_collections(); }
}
int make() { keeper k; @k.self = k; return 1; }
const int made = make();
)PLUGIN";

const char* const kBesideGame = R"GAME(
class user_script : linked_script_object
{
    int api_spin() { return spin(); }
    int api_hold_collections() { return hold_collections(); }
}
user_script us;
string shape;
uint modules = 0;
uint nestedLoads = 0;
lm_script_api@ held_host;
lm_script_api@ spinner;
lm_script_api@ loader;
lm_script_api@ keeper;
string kept;
array<lm_linked_function@> functions;
array<lm_remote_script_type@> types;
array<lm_remote_script_object@> objects;
array<lm_lock@> marks;
string outcome;
bool ran = false;

string job;
string prepared;

// On the worker: every count of the functions and classes that the main
// thread lets go of last is moved there last by this thread. Every load of
// the held host but the last leaves the game one hold on its module: a
// linked function of R.run, a remote type of R or a remote object.
string prepare_here()
{
    outcome = "";
    ran = false;
    lower_flags();
    @held_host = lm_script_api(us);
    @spinner = lm_script_api(us);
    @loader = lm_script_api(us);
    @keeper = lm_script_api(us);
    for (uint i = 0; i <= modules; i++) {
        if (!held_host.load_script("plain.as", true))
            return "load " + i + " of the held host failed";
        if (i == modules)
            break;
        lm_remote_script_type@ t = held_host.find_remote_type("R");
        lm_linked_function@ f = t is null ? null : t.find_method("int run(int)");
        lm_remote_script_object@ o = t is null ? null : t.instantiate();
        if (f is null || o is null)
            return "no R.run in load " + i;
        int got = o.invoke_method_i1(f, int(i));
        if (got != int(i) * 2 + 1)
            return "R.run(" + i + ") gave " + got;
        if (shape == "functions_let_go_in_a_collection")
            functions.insertLast(f);
        else if (shape == "types_let_go_in_a_collection")
            types.insertLast(t);
        else
            objects.insertLast(o);
    }
    // Only the kept holds keep the modules now.
    collect_all_garbage();
    if (!loader.load_script("busy.as", true))
        return "busy.as did not compile";
    marks.resize(0);
    for (uint i = 0; i < nestedLoads; i++)
        marks.insertLast(lm_lock());
    return "";
}

// The spinner's initialiser, on the worker, inside its load: each nested
// load first deletes what was discarded. It loads until the main thread has
// let go of every module, then a few times more, and tells the main thread
// of each load it made by letting go of that load's mark, which it took
// before the main thread could: the main thread learns of the load when it
// takes the mark, and the worker learns nothing of the main thread from it.
// The worker holds the marks of its next few loads, never the main
// thread's next one.
const uint kMarksAhead = 4;
int spin()
{
    for (uint i = 0; i < kMarksAhead && i < marks.length(); i++)
        marks[i].lock();
    raise_flag("spinning");
    while (!is_raised("releasing")) {}
    uint i = 0;
    for (uint more = 0; more < 3 && i + kMarksAhead < marks.length(); i++) {
        if (!loader.load_script("busy.as", true)) {
            outcome = "nested load " + i + " of busy.as failed";
            break;
        }
        marks[i + kMarksAhead].lock();
        marks[i].unlock();
        if (more > 0 || is_raised("released"))
            more++;
    }
    for (uint n = 0; n < kMarksAhead && i + n < marks.length(); n++)
        marks[i + n].unlock();
    return 1;
}

// On worker 1: a collection of the plug-in engine that stays in the
// destructor of a plug-in object until the main thread has let go of every
// module. Meanwhile the main thread's collections of that engine find it
// busy and delete nothing: the deletions are all the loading worker's.
int hold_collections()
{
    raise_flag("holding");
    while (!is_raised("released")) {}
    return 1;
}

void thread_work(uint worker)
{
    if (worker == 1) {
        kept = keeper.load_script("keeper.as", true) ? "" : "keeper.as did not load";
        collect_all_garbage();
        return;
    }
    if (job == "prepare") {
        prepared = prepare_here();
        return;
    }
    if (!spinner.load_script("spin.as", true) && outcome == "")
        outcome = "spin.as did not load";
    ran = true;
}

string prepare(const string &in s, uint n, uint nested)
{
    shape = s;
    modules = n;
    nestedLoads = nested;
    job = "prepare";
    prepared = "the worker did not prepare";
    thread_signal_work(0, false);
    thread_wait(0);
    job = "";
    return prepared;
}

// The main thread lets go of the modules' last holds: the host's remote
// objects at once, or one module's linked function, remote type or remote
// object per collection, in the order the modules were discarded. Each
// release comes right after a load of worker 0 ends; then the main thread
// waits until the worker has made two more loads: when it has to wait for
// the first, the second began after the release and deleted the module.
uint taken = 0;
void take_mark()
{
    if (taken < marks.length()) {
        marks[taken].lock();
        marks[taken++].unlock();
    }
}

string play()
{
    thread_signal_work(1, false);
    while (!is_raised("holding")) {}
    thread_signal_work(0, false);
    while (!is_raised("spinning")) {}
    raise_flag("releasing");
    taken = 0;
    if (shape == "objects_unloaded") {
        held_host.unload_remote_objects();
    } else {
        for (uint k = 0; k < modules; k++) {
            take_mark();
            if (shape == "functions_let_go_in_a_collection")
                @functions[k] = null;
            else if (shape == "types_let_go_in_a_collection")
                @types[k] = null;
            else
                @objects[k] = null;
            collect_all_garbage();
            take_mark();
            take_mark();
        }
    }
    raise_flag("released");
    thread_wait(0);
    thread_wait(1);
    if (!ran)
        return "the worker did not run";
    if (kept != "")
        return "worker 1: " + kept;
    return outcome == "" ? "" : "worker: " + outcome;
}

string settle()
{
    functions.resize(0);
    types.resize(0);
    objects.resize(0);
    collect_all_garbage();
    if (!loader.load_script("busy.as", true))
        return "the last load of busy.as failed";
    return "";
}
)GAME";

const char* const kPlain = R"PLUGIN(
class R : trigger_base
{
    int v;
    int run(int n) { v = n; return n * 2 + 1; }
}
)PLUGIN";

struct BesideRow {
    const char* shape;
    unsigned modules;      // modules the main thread lets go of
    unsigned nestedLoads;  // loads the deleting thread makes at most
};

} // namespace

class PluginLastReleaseBesideALoad : public LastReleaseTest, public testing::WithParamInterface<BesideRow> {};

TEST_P(PluginLastReleaseBesideALoad, LastReleasesWhileTheWorkerLoadsDeleteOnceAndReadNothingFreed)
{
    const BesideRow row = GetParam();
    if (RanInCheckedCopy())
        return;
    WritePlugin("plain.as", kPlain);
    WritePlugin("spin.as", kSpinner);
    WritePlugin("keeper.as", kKeeper);
    WritePlugin("busy.as", Busy());
    PlayOut(kBesideGame, row.shape, row.modules, [&](asIScriptContext* ctx) { ctx->SetArgDWord(2, row.nestedLoads); });
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginLastReleaseBesideALoad,
                         testing::Values(BesideRow{"functions_let_go_in_a_collection", 20, 400},
                                         BesideRow{"types_let_go_in_a_collection", 20, 400},
                                         BesideRow{"objects_let_go_in_a_collection", 20, 400},
                                         BesideRow{"objects_unloaded", 20, 400}),
                         [](const testing::TestParamInfo<BesideRow>& row) { return std::string(row.param.shape); });
