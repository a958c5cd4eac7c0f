// Calls through interfaces find their methods whatever came and went
// before: plug-ins whose classes implement shared interfaces and plain
// classes whose methods have the same names and parameters, loaded from
// source and from blobs into hosts that are replaced and let go, with a
// module kept beyond its host's next load by a linked function or a remote
// type the game holds, and deleted later. A class compiled then must match
// the interface methods it implements (a shared one, from a module long
// gone, or one of its own module), or a call through the interface finds no
// method. The eight steps below once crashed; the driver plays seeded
// sequences of the same moves and checks every call.
#include "tests/plugins/PluginTestSupport.h"

#include <string>

using namespace twplug;

namespace {

// Classes C<n> (p.as) and Q<n> (q.as) implement the shared IGet and ISet
// and the module's own ILocal; R runs them through the interfaces. run(n)
// gives Cn's get(), all(n) a mix of every interface method; P0 and F0 (f.as)
// are plain classes with the same methods.
std::string Implementing(const char* cls, int base, int step)
{
    std::string text = R"(shared interface IGet { int get(); int add(int, int); }
shared interface ISet { void set(int); int mul(int); }
interface ILocal { int get(); int add(int, int); }
class P0 { int v = 1; int get() { return 9; } int add(int a, int b) { return a - b; } void set(int x) { v = x; } int mul(int x) { return x * v; } }
)";
    for (int n = 0; n < 3; ++n) {
        const std::string c = cls + std::to_string(n), k = std::to_string(n);
        text += "class " + c + " : IGet, ISet, ILocal { int v = 0; int get() { return " + std::to_string(base) + " + " +
                std::to_string(step) + " * " + k + " + v; } int add(int a, int b) { return a + b + " + k +
                "; } void set(int x) { v = x; } int mul(int x) { return x * (" + k + " + 2); } }\n";
    }
    text += std::string("class R\n{\n    IGet@ make(int n) { if (n == 0) return ") + cls + "0(); if (n == 1) return " +
            cls + "1(); return " + cls + "2(); }\n" + R"(    int run(int n) { IGet@ g = make(n); return g.get(); }
    int all(int n)
    {
        IGet@ g = make(n);
        ISet@ s = cast<ISet>(g);
        ILocal@ l = cast<ILocal>(g);
        s.set(3);
        return g.get() * 100000 + g.add(n, 4) * 1000 + s.mul(5) * 10 + l.add(1, 1) - l.get();
    }
}
)";
    return text;
}

const char* const kPlain = R"(class F0
{
    int v = 2;
    int get() { return 70 + v; }
    int add(int a, int b) { return a * b; }
    void set(int x) { v = x; }
    int mul(int x) { return x * 3; }
}
)";

const char* const kGame = R"GAME(
class user_script : linked_script_object {}
user_script us;

// What the plug-in of a kind gives: p.as's classes start at 10 and go up in
// tens, q.as's start at 50 and go up in twenties.
int base_of(const string &in kind) { return kind == "p" ? 10 : 50; }
int step_of(const string &in kind) { return kind == "p" ? 10 : 20; }
int expected_run(const string &in kind, int n) { return base_of(kind) + step_of(kind) * n; }
int expected_all(const string &in kind, int n)
{
    int get = expected_run(kind, n) + 3;
    return get * 100000 + (n + 4 + n) * 1000 + 5 * (n + 2) * 10 + (2 + n) - get;
}

lm_remote_script_object@ make_r(lm_remote_script_type@ t, const string &in where)
{
    if (t is null) { check(false, where + ": no class R"); return null; }
    lm_remote_script_object@ o = t.instantiate();
    check(o !is null, where + ": no object of R");
    return o;
}

// Calls R.run and R.all of a host holding p.as or q.as, for each class.
void check_calls(lm_script_api@ api, const string &in kind, const string &in where)
{
    lm_remote_script_type@ t = api.find_remote_type("R");
    lm_remote_script_object@ o = make_r(t, where);
    if (o is null) return;
    lm_linked_function@ run = t.find_method("int run(int)");
    lm_linked_function@ all = t.find_method("int all(int)");
    for (int n = 0; n < 3; n++) {
        int r = o.invoke_method_i1(run, n);
        check(r == expected_run(kind, n), where + ": run(" + n + ") gave " + r);
        r = o.invoke_method_i1(all, n);
        check(r == expected_all(kind, n), where + ": all(" + n + ") gave " + r);
    }
    lm_remote_script_type@ p = api.find_remote_type("P0");
    lm_remote_script_object@ po = p.instantiate();
    int g = po.invoke_method_i0(p.find_method("int get()"));
    check(g == 9, where + ": P0.get() gave " + g);
}

void check_plain(lm_script_api@ api, const string &in where)
{
    lm_remote_script_type@ t = api.find_remote_type("F0");
    if (t is null) { check(false, where + ": no class F0"); return; }
    lm_remote_script_object@ o = t.instantiate();
    o.invoke_method_v1(t.find_method("void set(int)"), 5);
    int r = o.invoke_method_i0(t.find_method("int get()")) * 1000 + o.invoke_method_i2(t.find_method("int add(int, int)"), 6, 7) * 10
        + o.invoke_method_i1(t.find_method("int mul(int)"), 1);
    check(r == 75423, where + ": F0 gave " + r);
}

lm_script_api@ load(lm_script_api@ api, const string &in what, bool fromSource, const string &in where)
{
    if (api is null)
        @api = lm_script_api(us);
    check(api.load_script(what, fromSource), where + ": the load");
    return api;
}

int run_of(lm_script_api@ api, int n)
{
    lm_remote_script_type@ t = api.find_remote_type("R");
    lm_remote_script_object@ o = make_r(t, "R");
    return o is null ? -1 : o.invoke_method_i1(t.find_method("int run(int)"), n);
}

string eight_steps()
{
    lm_script_api@ a = load(null, "p.as", true, "A");
    lm_script_api@ b = load(null, "p.as", true, "B");
    lm_linked_function@ held = b.find_remote_type("R").find_method("int run(int)");
    load(b, "f.as", true, "B with f.as");
    @a = null;
    collect_all_garbage();
    lm_script_api@ c = load(null, "p.as", true, "C");
    check_calls(c, "p", "C");
    @held = null;
    collect_all_garbage();
    lm_script_api@ d = load(null, "p.as", true, "D");
    int r = run_of(d, 0);
    check(r == 10, "D: run(0) gave " + r);
    check_calls(d, "p", "D");
    check_plain(b, "B");
    return done();
}

// The same with blobs: A compiles p.as, B and C load its blob, D compiles
// p.as again once B's old module is gone, and E loads the blob of B's f.as.
string blob_steps()
{
    lm_script_api@ a = load(null, "p.as", true, "A");
    string p_blob = a.get_byte_code();
    lm_script_api@ b = load(null, p_blob, false, "B");
    check_calls(b, "p", "B");
    lm_linked_function@ held = b.find_remote_type("R").find_method("int run(int)");
    load(b, "f.as", true, "B with f.as");
    string f_blob = b.get_byte_code();
    @a = null;
    collect_all_garbage();
    lm_script_api@ c = load(null, p_blob, false, "C");
    check_calls(c, "p", "C");
    @held = null;
    collect_all_garbage();
    lm_script_api@ d = load(null, "p.as", true, "D");
    int r = run_of(d, 0);
    check(r == 10, "D: run(0) gave " + r);
    check_calls(d, "p", "D");
    lm_script_api@ e = load(null, f_blob, false, "E");
    check_plain(e, "E");
    check_plain(b, "B");
    return done();
}

// The driver. Its random numbers (xorshift) follow the seed alone.
uint rng = 1;
uint next(uint bound)
{
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng % bound;
}

const uint kHosts = 4;
const uint kHeld = 2;
array<lm_script_api@> hosts(kHosts);
array<string> kinds(kHosts);
array<lm_linked_function@> held_runs(kHeld);
array<lm_remote_script_type@> held_types(kHeld);
array<string> held_kinds(kHeld);
dictionary blobs;

// Plays one sequence of moves; "" when every call gave its value. Each
// move's text goes into the failure's trail.
string drive(uint seed, uint moves)
{
    rng = seed * 2654435761 + 1;
    string trail;
    for (uint m = 0; m < moves && failures == ""; m++) {
        uint h = next(kHosts);
        uint op = next(100);
        string where = "seed " + seed + " move " + m;
        if (op < 30) {
            // A source load of p.as, q.as or f.as into a new or a replaced host.
            uint w = next(6);
            string kind = w < 2 ? "p" : (w < 3 ? "q" : "f");
            trail += " src:" + kind + ">" + h;
            @hosts[h] = load(hosts[h], kind + ".as", true, where);
            kinds[h] = kind;
            blobs.set(kind, hosts[h].get_byte_code());
        } else if (op < 45) {
            // A blob load of the latest blob of a kind.
            uint w = next(6);
            string kind = w < 2 ? "p" : (w < 3 ? "q" : "f");
            string blob;
            if (!blobs.get(kind, blob)) continue;
            trail += " blob:" + kind + ">" + h;
            @hosts[h] = load(hosts[h], blob, false, where);
            kinds[h] = kind;
        } else if (op < 60) {
            trail += " drop:" + h;
            @hosts[h] = null;
            kinds[h] = "";
            if (next(2) == 0) {
                trail += " collect";
                collect_all_garbage();
            }
        } else if (op < 75) {
            // Hold R.run and R of a host.
            uint k = next(kHeld);
            if (kinds[h] != "p" && kinds[h] != "q") continue;
            trail += " hold:" + h + ">" + k;
            @held_types[k] = hosts[h].find_remote_type("R");
            @held_runs[k] = held_types[k].find_method("int run(int)");
            held_kinds[k] = kinds[h];
        } else if (op < 85) {
            uint k = next(kHeld);
            trail += " free:" + k;
            @held_runs[k] = null;
            @held_types[k] = null;
            if (next(2) == 0) {
                trail += " collect";
                collect_all_garbage();
            }
        } else if (op < 95) {
            trail += " collect";
            collect_all_garbage();
        } else {
            trail += " call:" + h;
        }
        // The calls of the host loaded or called.
        if (op < 45 || op >= 95) {
            if (kinds[h] == "p" || kinds[h] == "q")
                check_calls(hosts[h], kinds[h], where + " host " + h);
            else if (kinds[h] == "f")
                check_plain(hosts[h], where + " host " + h);
        }
    }
    // What the sequence left goes before the next one.
    for (uint i = 0; i < kHosts; i++) {
        @hosts[i] = null;
        kinds[i] = "";
    }
    for (uint k = 0; k < kHeld; k++) {
        @held_runs[k] = null;
        @held_types[k] = null;
    }
    collect_all_garbage();
    string f = done();
    return f == "" ? "" : f + "moves:" + trail + "\n";
}
)GAME";

class PluginInterfaceCalls : public PluginTest {
protected:
    void SetUp() override
    {
        WritePlugin("p.as", Implementing("C", 10, 10));
        WritePlugin("q.as", Implementing("Q", 50, 20));
        WritePlugin("f.as", kPlain);
        StartHost(kGame);
    }
};

} // namespace

// Two hosts of p.as; B's module kept by a linked function of R.run while B
// loads f.as; A let go and collected; C loads p.as; the function let go and
// collected; D's load deletes B's old module and D's classes must still
// implement the shared interface.
TEST_F(PluginInterfaceCalls, AClassCompiledAfterAHeldModuleGoesImplementsTheSharedInterface)
{
    std::string output;
    EXPECT_EQ("", Run("eight_steps", &output)) << output;
}

TEST_F(PluginInterfaceCalls, AClassLoadedFromABlobAfterAHeldModuleGoesImplementsTheSharedInterface)
{
    std::string output;
    EXPECT_EQ("", Run("blob_steps", &output)) << output;
}

// Seeded sequences of loads, blob loads, replaced and dropped hosts, held
// functions and types and collections, every host's calls checked after
// each move. The seeds go on in one engine, so each starts from what the
// ones before left in it.
TEST_F(PluginInterfaceCalls, SeededSequencesOfLoadsHoldsAndCollectionsCallEveryMethod)
{
    const unsigned seeds = 48, moves = 120;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        std::string output;
        const std::string failed = Run("drive", [&](asIScriptContext* ctx) {
            ctx->SetArgDWord(0, seed);
            ctx->SetArgDWord(1, moves);
        }, &output);
        ASSERT_EQ("", failed) << output;
    }
}
