// Plug-in code runs beside another thread's compile: the module lock is held
// over the compile alone, never while plug-in code runs. The compile grows
// the plug-in engine's tables (functions, types, name spaces, template
// instances, globals), which running code reads: a context calling by
// function id, object factories and destructors, the collector, releases,
// and the parses of declarations that a find_method or a state's load makes.
// None of them may read a table that the compile moves or frees (the thread
// sanitizer build reports the race, the address sanitizer build a use after
// free).
//
// Each row is one thing worker 1 does over and over while worker 0 compiles
// large plug-ins in a loop, each into a module of its own, the last four
// kept: blob loads whose global initialisers run; objects made and let go,
// their destructors run by releases and by collections; find_method and
// implements; a state holding plug-in objects loaded (its plug-in classes,
// arrays and function handles resolved by declaration) and let go; a string
// split into an array; calls that fail (an unbound import), whose reports
// name the plug-in's file; loads whose global's initialiser fails, which the
// engine reports as a message; and calls beside the collection of modules
// that share their methods' signatures. Both workers must finish; a watchdog
// ends the test when they hang.
#include "core/lmCheckpoint.h"
#include "savestate/lmScriptFunctionRecord.h"
#include "savestate/lmScriptValueTypes.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/Watchdog.h"

#include <atomic>
#include <string>
#include <thread>

using namespace twplug;

namespace {

// What the rows run: its globals call functions, its classes run functions
// from their constructors and destructors, some hold themselves (only a
// collection frees them), and its members need declarations resolved when a
// state holding them is loaded (arrays held by handle, a function handle
// whose declaration names an array).
const char* const kShape = R"PLUGIN(
funcdef int OP(int);
funcdef int COUNT(array<piece@>@);
import int absent(int) from "nowhere";
namespace shape_ns { class thing { int n = 3; } }
int twice(int v) { return v * 2; }
int seed(int v) { return twice(v) + 1; }
int count(array<piece@>@ all) { return int(all.length()); }
const int k1 = seed(1);
const int k2 = seed(k1);
const array<int> table = {seed(2), seed(3), k2};
const string word = "shape " + k2;
const int k3 = piece().value();
class piece
{
    int n = seed(2);
    array<string> names = {"a", "b"};
    ~piece() { n = twice(n); }
    int value() { return n + int(names.length()); }
    void take(shape_ns::thing@ t) { n += t is null ? 0 : t.n; }
    void take_all(array<piece@>@ all) { n += int(all.length()); }
    int words() { return int(word.split(" ").length()); }
    int fail() { return absent(n); }
}
class holder : callback_base
{
    piece@ p = piece();
    array<piece@> list = {piece(), piece()};
    shape_ns::thing@ t = shape_ns::thing();
    OP@ op = twice;
    COUNT@ counter = count;
    array<piece@>@ spare = {piece()};
    array<string>@ tags = {"x", "y"};
    dictionary d;
    holder@ self;
    holder() { @self = this; d.set("k", k1); }
    ~holder() { seed(int(list.length())); }
    int value() { return op(p.value()) + table[0] + counter(spare) + int(tags.length()); }
}
)PLUGIN";

// A plug-in whose global's initialiser fails after its build: the engine
// reports it through the message callback, on the loading thread.
const char* const kFailingInitialiser = R"PLUGIN(
int boom() { array<int> a; return a[1]; }
const int bad = boom();
)PLUGIN";

constexpr int kBigFiles = 8;
constexpr int kNamespaces = 24;
constexpr int kClasses = 5;
constexpr int kFunctions = 5;

// A plug-in large enough that compiling it grows every table a build grows:
// name spaces of names no other plug-in uses, classes with their factories,
// methods and arrays of their handles, funcdefs, string constants, globals,
// imported functions, and a script section of its own.
std::string BigPlugin(int file)
{
    std::string text;
    for (int n = 0; n < kNamespaces; ++n) {
        const std::string ns = "big" + std::to_string(file) + "_" + std::to_string(n);
        text += "namespace " + ns + " {\n";
        text += "funcdef int op(int);\n";
        text += "const int g = " + std::to_string(n) + ";\n";
        for (int m = 0; m < kClasses; ++m) {
            const std::string c = "c" + std::to_string(m);
            text += "class " + c + " { int x = " + std::to_string(m) + "; string s = \"" + ns + c + "\"; array<" + c +
                    "@> more; int get() { return x; } int add(int v) { return x + v + g; } " + c +
                    "@ self() { return this; } int value() { return x; } }\n";
        }
        for (int m = 0; m < kFunctions; ++m)
            text += "int f" + std::to_string(m) + "(int v) { op@ o = f" + std::to_string((m + 1) % kFunctions) +
                    "; return v > 0 ? o(v - 1) : " + std::to_string(m) + "; }\n";
        text += "}\n";
        text += "import int " + ns + "_absent(int) from \"nowhere\";\n";
    }
    return text;
}

const char* const kGame = R"GAME(
class user_script : linked_script_object {}
class Root : serializable
{
    lm_script_api@ api;
    lm_remote_script_object@ r;
    lm_linked_function@ f;
}
user_script us;
lm_lock@ flags = lm_lock();
// Worker 0's progress, read by worker 1 under flags.
bool compiling = false;
bool compiles_over = false;
uint compiles = 0;
bool stop = false;
string shape;
string outcome0;
string outcome1;
string blob;
string state;
lm_script_api@ shape_api;
lm_remote_script_type@ pieces;
lm_remote_script_type@ holders;
lm_linked_function@ value;
lm_remote_script_object@ a_piece;
lm_linked_function@ words;
lm_linked_function@ fail;
// Compiled before shape.as: its methods' signatures are the ones shape.as
// shares, until worker 0 lets it go.
lm_script_api@ first;
lm_linked_function@ value_of_piece;
int expected = 0;
int piece_value = 0;

string prepare(const string &in s)
{
    shape = s;
    @first = lm_script_api(us);
    if (shape == "deleted_modules" && !first.load_script("big0.as", true))
        return "big0.as did not compile";
    @shape_api = lm_script_api(us);
    if (!shape_api.load_script("shape.as", true))
        return "shape.as did not compile";
    blob = shape_api.get_byte_code();
    @pieces = shape_api.find_remote_type("piece");
    @holders = shape_api.find_remote_type("holder");
    if (pieces is null || holders is null)
        return "shape.as lacks its classes";
    @value = holders.find_method("int value()");
    @words = pieces.find_method("int words()");
    @fail = pieces.find_method("int fail()");
    @value_of_piece = pieces.find_method("int value()");
    @a_piece = pieces.instantiate();
    if (value is null || words is null || fail is null || value_of_piece is null || a_piece is null)
        return "shape.as lacks its methods";
    piece_value = a_piece.invoke_method_i0(value_of_piece);
    Root root;
    @root.api = shape_api;
    @root.r = holders.instantiate();
    @root.f = value;
    expected = root.r.invoke_method_i0(value);
    state = serialize_object(root);
    if (state.length() == 0)
        return "no state";
    @root.r = null;
    collect_all_garbage();
    compiling = false;
    compiles_over = false;
    compiles = 0;
    stop = false;
    outcome0 = "";
    outcome1 = "";
    return "";
}

bool told_to_stop()
{
    flags.lock();
    compiling = true;
    bool s = stop;
    flags.unlock();
    return s;
}

// Worker 0: compiles the large plug-ins one after the other, keeping the
// last four, until worker 1 is done. They are kept in globals: the collection
// that worker 1 runs walks arrays, which another thread must not change
// meanwhile.
lm_script_api@ kept0;
lm_script_api@ kept1;
lm_script_api@ kept2;
lm_script_api@ kept3;

void keep(uint slot, lm_script_api@ a)
{
    if (slot == 0) @kept0 = a;
    else if (slot == 1) @kept1 = a;
    else if (slot == 2) @kept2 = a;
    else @kept3 = a;
}

string compile_loop()
{
    uint next = 0;
    while (!told_to_stop()) {
        lm_script_api@ a = lm_script_api(us);
        if (!a.load_script("big" + next + ".as", true))
            return "big" + next + ".as did not compile";
        keep(next % 4, a);
        next = (next + 1) % BIG_FILES;
        if (shape == "deleted_modules") {
            // The modules let go of (the first one's methods share
            // shape.as's signatures) are deleted now, on this thread.
            @first = null;
            collect_all_garbage();
        }
        flags.lock();
        compiles++;
        flags.unlock();
    }
    for (uint slot = 0; slot < 4; slot++)
        keep(slot, null);
    return "";
}

// Worker 1 goes on until worker 0 has compiled a few plug-ins meanwhile.
bool enough(uint rounds)
{
    flags.lock();
    bool e = compiles_over || (compiles >= 3 && rounds >= 3);
    flags.unlock();
    return e;
}

uint reported()
{
    flags.lock();
    uint r = reports;
    flags.unlock();
    return r;
}

uint compiled()
{
    flags.lock();
    uint c = compiles;
    flags.unlock();
    return c;
}

bool started()
{
    flags.lock();
    bool s = compiling || compiles_over;
    flags.unlock();
    return s;
}

string initialisers()
{
    lm_script_api@ a = lm_script_api(us);
    if (!a.load_script(blob, false))
        return "the blob did not load";
    return a.find_remote_type("piece") is null ? "the blob's module lacks its class" : "";
}

string objects(uint round)
{
    lm_remote_script_object@ p = pieces.instantiate();
    lm_remote_script_object@ h = holders.instantiate();
    if (p is null || h is null)
        return "no object";
    const int got = h.invoke_method_i0(value);
    if (got != expected)
        return "holder.value() gave " + got + ", not " + expected;
    @p = null;
    @h = null;
    if (round % 4 == 0)
        collect_all_garbage();
    return "";
}

string methods()
{
    if (pieces.find_method("int value()") is null)
        return "no value()";
    if (pieces.find_method("void take(shape_ns::thing@)") is null)
        return "no take(shape_ns::thing@)";
    if (pieces.find_method("void take(no_ns::thing@)") !is null)
        return "a method of a class no plug-in has";
    // Template instances are looked up, or made, as a build makes them.
    if (pieces.find_method("void take_all(array<piece@>@)") is null)
        return "no take_all(array<piece@>@)";
    if (pieces.find_method("void take_all(array<array<piece@>@>@)") !is null)
        return "a method of an array of arrays";
    if (!holders.implements("callback_base"))
        return "holder does not implement callback_base";
    // A scoped name is looked up in the name spaces, which compiles add to.
    if (holders.implements("shape_ns::thing"))
        return "holder implements a class";
    return "";
}

string split()
{
    const int got = a_piece.invoke_method_i0(words);
    return got == 2 ? "" : "the word split into " + got + " parts";
}

// The host's reports of plug-in exceptions, line by line.
uint reports = 0;
void api_engine_puts(string &in line)
{
    flags.lock();
    if (line.findFirst("big") < 0 && line.findFirst("shape.as") >= 0)
        reports++;
    flags.unlock();
}

// Each call reports its exception, with the plug-in's file.
string failing_calls(uint round)
{
    uint before = reported();
    a_piece.invoke_method_i0(fail);
    if (reported() == before)
        return "the failed call was not reported with its file";
    // A few calls in each compile keep the reports few.
    if (round % 16 == 15) {
        uint c = compiled();
        while (compiled() == c && !enough(round)) {}
    }
    return "";
}

string failed_load()
{
    uint before = message_types.length();
    if (lm_script_api(us).load_script("failing.as", true))
        return "failing.as loaded";
    return message_types.length() > before ? "" : "no message said why failing.as did not load";
}

string calls()
{
    const int got = a_piece.invoke_method_i0(value_of_piece);
    return got == piece_value ? "" : "piece.value() gave " + got + ", not " + piece_value;
}

string states(uint round)
{
    Root@ root = cast<Root>(deserialize_object(state));
    if (root is null || root.r is null || root.f is null)
        return "the state did not load";
    const int got = root.r.invoke_method_i0(root.f);
    if (got != expected)
        return "the loaded holder's value() gave " + got + ", not " + expected;
    @root = null;
    if (round % 4 == 0)
        collect_all_garbage();
    return "";
}

string run_shape()
{
    while (!started()) {}
    for (uint round = 0; !enough(round); round++) {
        string failed;
        if (shape == "initialisers")
            failed = initialisers();
        else if (shape == "objects")
            failed = objects(round);
        else if (shape == "find_method")
            failed = methods();
        else if (shape == "save_state")
            failed = states(round);
        else if (shape == "split")
            failed = split();
        else if (shape == "exceptions")
            failed = failing_calls(round);
        else if (shape == "failed_initialisers")
            failed = failed_load();
        else if (shape == "deleted_modules")
            failed = calls();
        else
            failed = "no shape " + shape;
        if (failed != "")
            return "round " + round + ": " + failed;
    }
    return "";
}

void thread_work(uint worker)
{
    if (worker == 0) {
        outcome0 = compile_loop();
        flags.lock();
        compiles_over = true;
        flags.unlock();
        return;
    }
    outcome1 = run_shape();
    flags.lock();
    stop = true;
    flags.unlock();
}

string play()
{
    thread_signal_work(0, false);
    thread_signal_work(1, false);
    thread_wait(1);
    thread_wait(0);
    @shape_api = null;
    @pieces = null;
    @holders = null;
    @value = null;
    @a_piece = null;
    @words = null;
    @fail = null;
    @value_of_piece = null;
    @first = null;
    collect_all_garbage();
    if (outcome0 != "")
        return "worker 0: " + outcome0;
    if (outcome1 != "")
        return "worker 1: " + outcome1;
    return compiles < 3 ? "worker 0 compiled " + compiles + " plug-ins" : "";
}
)GAME";

} // namespace

class PluginCompileBesideCode : public PluginTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WritePlugin("shape.as", kShape);
        WritePlugin("failing.as", kFailingInitialiser);
        for (int f = 0; f < kBigFiles; ++f)
            WritePlugin("big" + std::to_string(f) + ".as", BigPlugin(f));
        std::string game = kGame;
        const std::string word = "BIG_FILES";
        game.replace(game.find(word), word.size(), std::to_string(kBigFiles));
        StartHost(game, true);
    }

    // Runs "string <name>(const string &in)" of the game with the argument.
    std::string RunWith(const char* name, const std::string& argument, std::string* output)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByName(name);
        if (!f)
            return std::string("no function ") + name;
        std::string result;
        *output = Captured([&] {
            asIScriptContext* ctx = engine->CreateContext();
            ctx->Prepare(f);
            std::string copy = argument;
            ctx->SetArgObject(0, &copy);
            const int r = ctx->Execute();
            result = r == asEXECUTION_FINISHED ? *static_cast<std::string*>(ctx->GetReturnObject())
                                               : "execution ended with " + std::to_string(r);
            ctx->Release();
        });
        return result;
    }
};

TEST_P(PluginCompileBesideCode, PluginCodeBesideAWorkerCompilingReadsNoTableTheCompileMoves)
{
    std::string output;
    ASSERT_EQ("", RunWith("prepare", GetParam(), &output)) << output;
    // A round takes seconds under the sanitizers; the bound only ends a hang.
    twsupport::Watchdog watchdog(std::chrono::seconds(240), std::string(GetParam()) + " beside compiles");
    EXPECT_EQ("", Run("play", &output)) << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginCompileBesideCode,
                         testing::Values("initialisers", "objects", "find_method", "save_state", "split",
                                         "exceptions", "failed_initialisers", "deleted_modules"),
                         [](const testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

// What a state's load looks up by declaration in the plug-in engine (a
// plug-in class's array, a plug-in function taking one) is parsed as engine
// work, like a build: beside another thread's compile it waits for it rather
// than reading the template instances the compile adds. One thread compiles
// the large plug-ins as a worker's load_script does, while the test's thread
// makes the look-ups of a load many times over, each as a new load.
class PluginStateDeclarations : public PluginTest {};

TEST_F(PluginStateDeclarations, ALoadsLookUpsInThePluginEngineWaitForACompileBesideThem)
{
    WritePlugin("shape.as", kShape);
    for (int f = 0; f < kBigFiles; ++f)
        WritePlugin("big" + std::to_string(f) + ".as", BigPlugin(f));
    StartHost("");
    auto* shape = new lmScriptApi(host, nullptr);
    ASSERT_TRUE(shape->LoadScript("shape.as", true));
    asIScriptModule* module = shape->GetModule();
    ASSERT_NE(nullptr, module);
    asITypeInfo* pieces = module->GetTypeInfoByDecl("piece@[]");
    asIScriptFunction* count = module->GetFunctionByName("count");
    ASSERT_NE(nullptr, pieces);
    ASSERT_NE(nullptr, count);
    const lmScriptFunctionRecord record = lmScriptFunctionRecord::Of(count, engine);

    twsupport::Watchdog watchdog(std::chrono::seconds(240), "look-ups beside compiles");
    std::atomic<int> compiles{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> compileFailed{false};
    std::thread compiler([&] {
        for (int next = 0; !stop.load() && !compileFailed.load(); next = (next + 1) % kBigFiles) {
            auto* big = new lmScriptApi(host, nullptr);
            if (!big->LoadScript("big" + std::to_string(next) + ".as", true))
                compileFailed = true;
            big->Release();
            ++compiles;
        }
        asThreadCleanup();
    });
    std::string failed;
    int lookups = 0;
    for (; compiles.load() < 3 && !compileFailed.load() && failed.empty(); ++lookups) {
        lmCheckpoint load(nullptr, host, std::string());
        load.GetModuleCache()[module->GetName()] = module;
        if (LmResolvePluginDeclaration(load, plugins, module, "piece@[]") != pieces)
            failed = "piece@[] resolved to another type";
        else if (record.Resolve(load) != count)
            failed = "count(piece@[]@) resolved to another function";
    }
    stop = true;
    compiler.join();
    EXPECT_FALSE(compileFailed.load()) << "a large plug-in did not compile";
    EXPECT_EQ("", failed) << "after " << lookups << " look-ups";
    shape->Release();
    plugins->GarbageCollect(asGC_FULL_CYCLE);
}
