// Generic values held by a root, of every type code, taken from a struct view
// and from an array view: a fork, a save state and a fork's save state each
// give values that read, write and derive views from their own copy of the
// member or element, and from nothing of the source's. The views list all
// members of classes that persist a few, so a restored view must list what
// its source listed.
#include "tests/savestate/PluginStateSupport.h"

#include <functional>

using namespace twsave;

namespace {

// Both tests run this script module. make() fills members and elements in the order of names, so
// exercise() can turn a name into an index with names.find(). A new kind therefore needs a member
// in holder, an array in lists with the same value at index 1, an entry in names, a branch in
// direct() and a row in kRows. exercise() reaches the same storage by three routes: the value
// stored in the game before copying, a value freshly taken from the stored view, and the script's
// own read. A copied value still bound to the source, or to nothing in the copy, makes them
// disagree.
const char* const kGame = R"GAME(
enum colour { red, green, blue }
class inner { int q = 3; }
// One member of every type code, and below one array of every type code
// whose element 1 holds what the member holds.
class holder : serializable
{
    bool b = true;
    int8 i8 = -3;
    [persist] int16 i16 = 300;
    int i32 = 5;
    colour e = green;
    int64 i64 = 5000000000;
    float f = 1.5f;
    [persist] string s = "text";
    array<int> xs = {1, 2, 3};
    inner o;
    vec2 v = vec2(1, 2);
    array<int>@ xh = {7, 8};
    inner@ oh = inner();
}
class lists : serializable
{
    array<bool> b = {false, true};
    array<int8> i8 = {0, -3};
    array<int16> i16 = {0, 300};
    array<int> i32 = {0, 5};
    array<colour> e = {red, green};
    [persist] array<int64> i64 = {0, 5000000000};
    array<float> f = {0, 1.5f};
    array<string> s = {"", "text"};
    array<array<int>> xs = {{}, {1, 2, 3}};
    array<inner> o;
    array<vec2> v = {vec2(), vec2(1, 2)};
    array<array<int>@> xh = {null, null};
    array<inner@> oh = {null, inner()};
    lists() { o.resize(2); @xh[1] = array<int> = {7, 8}; }
}
class Game : serializable
{
    holder@ obj = holder();
    lists@ arr = lists();
    lm_generic_struct@ members_view;
    lm_generic_struct@ lists_view;
    array<lm_generic_value@> members;
    array<lm_generic_value@> elements;
}
const array<string> names = {"b", "i8", "i16", "i32", "e", "i64", "f", "s", "xs", "o", "v", "xh", "oh"};

// A view of all members of a class that persists some of the same type: its
// first value is member a under all of them, and would be b under the
// persisted ones.
class trio : serializable
{
    int a = 1;
    [persist] int b = 2;
    [persist] int c = 3;
    lm_generic_struct@ view;
    lm_generic_value@ first;
}
serializable@ make_trio()
{
    trio t;
    @t.view = lm_generic_struct(t, true);
    @t.first = t.view.get_value(0);
    return t;
}
string check_trio(serializable@ r)
{
    trio@ t = cast<trio>(r);
    check(t.view.num_properties() == 3 && t.view.get_property_name(0) == "a", "the view lists every member");
    check(t.first.get_int32() == 1, "the first value reads " + t.first.get_int32());
    return done();
}

serializable@ make()
{
    Game g;
    @g.members_view = lm_generic_struct(g.obj, true);
    @g.lists_view = lm_generic_struct(g.arr, true);
    for (uint i = 0; i < names.length(); i++) {
        g.members.insertLast(g.members_view.get_value(names[i]));
        g.elements.insertLast(g.lists_view.get_value(names[i]).get_array().get_value(1));
    }
    return g;
}

string txt(bool v) { return v ? "true" : "false"; }
string txt(int64 v) { return "" + v; }
string txt(float v) { return "" + v; }
string txt(const vec2 &in v) { return v.x + "," + v.y; }
string txt(const inner@ o) { return o is null ? "null" : "q" + o.q; }
string txt(const array<int>@ a)
{
    if (a is null)
        return "null";
    string t;
    for (uint i = 0; i < a.length(); i++)
        t += (i > 0 ? " " : "") + a[i];
    return t;
}
string txt(lm_generic_array@ a)
{
    if (a is null)
        return "no view";
    string t;
    for (uint i = 0; i < a.get_size(); i++)
        t += (i > 0 ? " " : "") + a.get_value(i).get_int32();
    return t;
}
string txt(lm_generic_struct@ s) { return s is null ? "no view" : "q" + s.get_value("q").get_int32(); }

// What a value reads: its type code, then its content through the accessor
// or the view its code calls for.
string read(lm_generic_value@ v)
{
    if (v is null)
        return "no value";
    const int code = v.get_type_id();
    string t = code + " ";
    switch (code) {
    case 1: return t + txt(v.get_bool());
    case 2: return t + txt(v.get_int8());
    case 3: return t + txt(v.get_int16());
    case 4: return t + txt(v.get_int32());
    case 5: return t + txt(v.get_int64());
    case 6: return t + txt(v.get_float());
    case 7: return t + v.get_string();
    case 8: return t + txt(v.get_array());
    case 9: return t + txt(v.get_struct());
    case 10: return t + txt(v.get_vec2());
    case 11: return t + txt(v.dereference_array());
    case 12: return t + txt(v.dereference_struct());
    }
    return t;
}

// Writes a mark through a value: in place, or through the view it derives.
void write(lm_generic_value@ v, int m)
{
    if (v is null)
        return;
    lm_generic_array@ a;
    lm_generic_struct@ s;
    switch (v.get_type_id()) {
    case 1: v.set_bool(m % 2 == 0); break;
    case 2: v.set_int8(m); break;
    case 3: v.set_int16(m * 100); break;
    case 4: v.set_int32(m); break;
    case 5: v.set_int64(int64(m) * 10000000000); break;
    case 6: v.set_float(m + 0.5f); break;
    case 7: v.set_string("s" + m); break;
    case 8: @a = v.get_array(); break;
    case 9: @s = v.get_struct(); break;
    case 10: v.set_vec2(vec2(m, -m)); break;
    case 11: @a = v.dereference_array(); break;
    case 12: @s = v.dereference_struct(); break;
    }
    if (a !is null && a.get_size() > 0)
        a.get_value(0).set_int32(m);
    if (s !is null)
        s.get_value("q").set_int32(m);
}

// The value a view held by the game gives now.
lm_generic_value@ taken(Game@ g, const string &in name, bool element)
{
    if (!element)
        return g.members_view.get_value(name);
    lm_generic_value@ list = g.lists_view.get_value(name);
    lm_generic_array@ view = list is null ? null : list.get_array();
    return view is null ? null : view.get_value(1);
}

// The member or element itself, read by the script.
string direct(Game@ g, const string &in name, bool element)
{
    holder@ h = g.obj;
    lists@ l = g.arr;
    if (name == "b") return element ? txt(l.b[1]) : txt(h.b);
    if (name == "i8") return element ? txt(l.i8[1]) : txt(h.i8);
    if (name == "i16") return element ? txt(l.i16[1]) : txt(h.i16);
    if (name == "i32") return element ? txt(l.i32[1]) : txt(h.i32);
    if (name == "e") return element ? txt(int(l.e[1])) : txt(int(h.e));
    if (name == "i64") return element ? txt(l.i64[1]) : txt(h.i64);
    if (name == "f") return element ? txt(l.f[1]) : txt(h.f);
    if (name == "s") return element ? l.s[1] : h.s;
    if (name == "xs") return element ? txt(l.xs[1]) : txt(h.xs);
    if (name == "o") return element ? txt(l.o[1]) : txt(h.o);
    if (name == "v") return element ? txt(l.v[1]) : txt(h.v);
    if (name == "xh") return element ? txt(l.xh[1]) : txt(h.xh);
    if (name == "oh") return element ? txt(l.oh[1]) : txt(h.oh);
    return "no member " + name;
}

// One value of the source and its copy: both read the start; the copy's
// write reaches the copy's member only, the source's write the source's only.
string exercise(serializable@ s, serializable@ c, const string &in name, bool element, int code,
                const string &in start, const string &in first, const string &in second)
{
    Game@ src = cast<Game>(s);
    Game@ cp = cast<Game>(c);
    if (src is null || cp is null)
        return "no game";
    const int at = names.find(name);
    lm_generic_value@ a = element ? src.elements[at] : src.members[at];
    lm_generic_value@ b = element ? cp.elements[at] : cp.members[at];
    const string pre = code + " ";
    check(a !is b, "the copy is the source's value");
    check(cp.members_view.num_properties() == src.members_view.num_properties() &&
          cp.lists_view.num_properties() == src.lists_view.num_properties(), "the views list other members");
    check(read(a) == pre + start, "the source reads " + read(a));
    check(read(b) == pre + start, "the copy reads " + read(b));
    write(b, 41);
    check(read(b) == pre + first, "the copy after its write reads " + read(b));
    check(direct(cp, name, element) == first, "the copy's member after its write is " + direct(cp, name, element));
    check(read(taken(cp, name, element)) == pre + first, "its view gives " + read(taken(cp, name, element)));
    check(direct(src, name, element) == start, "the source's member after the copy's write is " +
                                                   direct(src, name, element));
    write(a, 42);
    check(read(a) == pre + second, "the source after its write reads " + read(a));
    check(direct(src, name, element) == second, "the source's member after its write is " +
                                                    direct(src, name, element));
    check(read(b) == pre + first && direct(cp, name, element) == first,
          "the copy after the source's write reads " + read(b) + ", its member is " + direct(cp, name, element));
    return done();
}
)GAME";

// One kind of value and the texts expected of it. Contents are compared as the strings the
// script's txt() makes, so one row type serves numbers, arrays, objects and vectors alike.
struct Row {
    const char* name;
    // What get_type_id() must return. It selects the case in read() and write(), and exercise()
    // puts it before the content, so the i16 row first expects "3 300". The enum e shares code 4
    // with i32 and is read and written as an int32.
    int code;
    // Content before any write. It must match both the holder member and element 1 of the array of
    // the same name in lists, since one row serves both runs.
    const char* start;
    // Must differ from start, or a copy whose write went nowhere would still match.
    const char* first;   // after the copy's write (mark 41)
    const char* second;  // after the source's write (mark 42)
};

// The later texts follow from write() with marks 41 and 42. An int16 gets the mark times 100, so
// 4100; an int64 gets it times 10000000000, which needs more than 32 bits; a float gets 41.5,
// which is exact in binary. A bool gets m % 2 == 0, so 41 writes false and 42 writes true, and the
// copy must stay false after the second. Arrays change in element 0 only, so "1 2 3" becomes "41 2
// 3", which also shows that the other elements were copied.
const Row kRows[] = {
    {"b", 1, "true", "false", "true"},
    {"i8", 2, "-3", "41", "42"},
    {"i16", 3, "300", "4100", "4200"},
    {"i32", 4, "5", "41", "42"},
    {"e", 4, "1", "41", "42"},
    {"i64", 5, "5000000000", "410000000000", "420000000000"},
    {"f", 6, "1.5", "41.5", "42.5"},
    {"s", 7, "text", "s41", "s42"},
    {"xs", 8, "1 2 3", "41 2 3", "42 2 3"},
    {"o", 9, "q3", "q41", "q42"},
    {"v", 10, "1,2", "41,-41", "42,-42"},
    {"xh", 11, "7 8", "41 8", "42 8"},
    {"oh", 12, "q3", "q41", "q42"},
};

} // namespace

// Fixture with the ways to copy a game and the call that compares two games. Fork() and
// SavedAndLoaded() hand the caller a reference to release, and null when the copy failed.
class ForkGenericValues : public PluginStateHost {
protected:
    // A fatal assertion inside StartHost() only leaves StartHost() itself. The wrapper makes
    // SetUp() stop as well, and the test body is then skipped instead of running without a host.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartHost(kGame)); }

    // Forks root and leaves root's own reference with the caller. A failed fork is reported here
    // with what it printed, and the null is still returned, so callers must check it.
    asIScriptObject* Fork(asIScriptObject* root)
    {
        asIScriptObject* copy = nullptr;
        const std::string printed = twplug::Captured([&] { copy = lmScript::ForkGame(root); });
        // An ASSERT macro would not compile here, because it returns without a value and this
        // function returns a pointer.
        EXPECT_NE(nullptr, copy) << printed;
        return copy;
    }

    // Runs the script's exercise() on one member or element of both games and returns its
    // complaints. An empty string means that the checks held and that nothing was printed. Both
    // games are changed by the call: the copy ends with the mark 41 and the source with 42.
    std::string Exercise(asIScriptObject* source, asIScriptObject* copy, const Row& row, bool element)
    {
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(host->GetModule()->GetFunctionByName("exercise"));
        // The script takes these by reference as string objects while the row holds char pointers.
        // The locals give them addresses that stay valid until Execute() has returned.
        std::string name = row.name, start = row.start, first = row.first, second = row.second;
        // The argument numbers follow the parameter order of exercise() in kGame and must change
        // with it. For a handle parameter the context takes a reference of its own, so the
        // caller's references to source and copy are untouched.
        ctx->SetArgObject(0, source);
        ctx->SetArgObject(1, copy);
        ctx->SetArgAddress(2, &name);
        // The setter has to fit the size of the script type: a bool is one byte, while the int
        // code below takes a DWORD.
        ctx->SetArgByte(3, element);
        ctx->SetArgDWord(4, asDWORD(row.code));
        ctx->SetArgAddress(5, &start);
        ctx->SetArgAddress(6, &first);
        ctx->SetArgAddress(7, &second);
        int r = 0;
        const std::string printed = twplug::Captured([&] { r = ctx->Execute(); });
        std::string out;
        // A return object exists only after a finished run. An exception or any other end becomes
        // text instead, so it fails the caller's comparison with the empty string.
        if (r == asEXECUTION_FINISHED)
            out = *static_cast<std::string*>(ctx->GetReturnObject());
        else
            out = "ended with " + std::to_string(r) +
                  (r == asEXECUTION_EXCEPTION ? std::string(": ") + ctx->GetExceptionString() : "");
        // The returned string belongs to the context and goes with it, which is why out was copied
        // first.
        ctx->Release();
        // Output is appended even after a clean run, so an unexpected message from the script or
        // the engine fails the test too.
        return out + printed;
    }

    // Takes root through a save state held in memory and back. The loaded game is built from the
    // string alone, and root stays with the caller.
    asIScriptObject* SavedAndLoaded(asIScriptObject* root)
    {
        std::string printed;
        const std::string state = Save(root, &printed);
        // The test goes on after this failure; a load that then gives null is reported separately
        // below.
        EXPECT_FALSE(state.empty()) << printed;
        asIScriptObject* loaded = Load(state, &printed);
        EXPECT_NE(nullptr, loaded) << printed;
        return loaded;
    }
};

// Runs 4 ways of copying times 13 rows times 2 places, so 104 pairs of games.
TEST_F(ForkGenericValues, EachCopyReadsAndWritesItsOwnMembers)
{
    // The copy step is a std::function because the lambdas capture the fixture, which a plain
    // function pointer could not hold.
    struct Through {
        const char* name;
        std::function<asIScriptObject*(asIScriptObject*)> copy;
    };
    // The first entry is a control. It ignores its argument and builds a second game with make(),
    // so a failure there points at the rows or the script and not at forking or saving.
    const Through throughs[] = {
        {"no copy: a new game", [&](asIScriptObject*) { return Make("make"); }},
        {"a fork", [&](asIScriptObject* root) { return Fork(root); }},
        {"a save state", [&](asIScriptObject* root) { return SavedAndLoaded(root); }},
        {"a fork's save state",
         [&](asIScriptObject* root) {
             asIScriptObject* forked = Fork(root);
             // If the fork failed, the null passes through and the assertion on copy in the loop
             // stops the test.
             asIScriptObject* loaded = forked ? SavedAndLoaded(forked) : nullptr;
             // The fork is let go before the loaded game is exercised, so the loaded game has to
             // stand without it.
             if (forked)
                 forked->Release();
             return loaded;
         }},
    };
    for (const Through& through : throughs) {
        for (const Row& row : kRows) {
            for (const bool element : {false, true}) {
                // The trace lasts until the end of this pass and names the combination in any
                // failure, for example "a fork, xh element".
                SCOPED_TRACE(std::string(through.name) + ", " + row.name + (element ? " element" : " member"));
                // A new source is needed each time, because exercise() writes to it and its member
                // would no longer read the row's start text.
                asIScriptObject* source = Make("make");
                ASSERT_NE(nullptr, source);
                asIScriptObject* copy = through.copy(source);
                ASSERT_NE(nullptr, copy);
                EXPECT_EQ("", Exercise(source, copy, row, element));
                copy->Release();
                source->Release();
            }
        }
    }
    // Release() only gives up the test's references. Script objects caught in reference cycles
    // stay until a collection.
    CollectAll();
}

// The record of a view says which members it lists, also where the values
// read with it would fit either listing.
TEST_F(ForkGenericValues, AViewOfAllMembersComesBackListingAllOfThem)
{
    asIScriptObject* source = Make("make_trio");
    ASSERT_NE(nullptr, source);
    // The source is checked first, so that a later failure can be put down to copying. A listing
    // of the persisted members alone would have 2 entries, not 3, and start with b, so its value 0
    // would read 2 where the check wants 1.
    EXPECT_EQ("", Check("check_trio", source));
    // Round 0 forks and round 1 saves and loads. Both can use one source because check_trio() only
    // reads.
    for (int round = 0; round < 2; ++round) {
        asIScriptObject* copy = round == 0 ? Fork(source) : SavedAndLoaded(source);
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ("", Check("check_trio", copy)) << (round == 0 ? "forked" : "saved and loaded");
        copy->Release();
    }
    source->Release();
    CollectAll();
}
