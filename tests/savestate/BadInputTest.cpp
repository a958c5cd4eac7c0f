// Damaged and hostile states: each is refused with one line, nothing it made
// stays alive, and the game goes on. States are written from the layouts,
// a valid one first, then one change at a time.
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SaveStateGame.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <algorithm>

using namespace twsave;

namespace {

// Writes saved states byte by byte, loads them and checks the null root, the exact text printed
// and the count of live script blocks. Each record stands for one object, numbered from one, so
// the record at index 2 of a list is object 3, and records refer to each other by these numbers,
// with 0 for no object. The helpers look up type positions in the built game, so the game has to
// be built before a record is written. A second test takes states saved from real object graphs
// and loads their prefixes one length after another.
const char* const kBoxGame = R"(
funcdef int VALUE();
class Leaf : serializable { int n = 0; int value() { return n; } }
class Other { int n = 0; int value() { return n; } }
class Box : serializable { Leaf@ leaf; string text; array<int>@ ints; VALUE@ call; dictionary@ dict; array<vec2>@ points; }
void act() {}
)";

} // namespace

class SaveStateBadInput : public SaveStateHost {
protected:
    // The leading number is the record's kind, which is read before anything else: the row that
    // writes 99 here is refused for its kind alone.
    Bytes Value() { return Bytes().u32(1); }
    // The arguments are object numbers in the order Box declares its members. A handle may stay 0,
    // which is why call, dict and points default to it, but text is a string held by value and
    // needs an object of its own.
    Bytes Box(uint32_t leaf, uint32_t text, uint32_t ints, uint32_t call = 0, uint32_t dict = 0, uint32_t points = 0)
    {
        return Value().indexed(PositionOf("Box")).u32(leaf).u32(text).u32(ints).u32(call).u32(dict).u32(points);
    }
    Bytes Leaf() { return Value().indexed(PositionOf("Leaf")).u32(7); }
    Bytes Text() { return Value().indexed(PositionOf("string")).str("hi"); }
    // An array type is written by its declaration instead of an index. The length follows, then
    // the elements: here length 1 and the element 9.
    Bytes Ints() { return Value().declared("int[]").u32(1).u32(9); }
    // Left open on purpose: a row appends the entry count and then the entries, so this alone is
    // not a whole dictionary record.
    Bytes Dictionary() { return Value().indexed(PositionOf("dictionary")); }
    // The first byte after the type is 1 here and the record ends with the target's number. The
    // row for a plain function writes 0 there, leaves the object type empty and has no target.
    Bytes Delegate(const char* object, const char* declaration, uint32_t target)
    {
        return Value().declared("VALUE").u8(1).u8(1).str("test").str(object).str(declaration).u32(target);
    }
    // The valid state, with records 1 to 5; a row changes some of them.
    std::vector<Bytes> Valid() { return {RootRecord(2), Box(3, 4, 5), Leaf(), Text(), Ints()}; }
};

TEST_F(SaveStateBadInput, EachHostileStateIsRefusedWithItsLine)
{
    // Must come first, because the table below asks for the positions of Box, Leaf and Other while
    // it is being filled.
    ASSERT_TRUE(BuildGame(kBoxGame));
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        std::string printed;  // "": the state loads
    };
    // Starts from a fresh valid list for each row, so no row sees another's changes. The keys are
    // indexes from zero: {2, ...} replaces object 3, the Leaf.
    auto with = [this](std::initializer_list<std::pair<size_t, Bytes>> changes) {
        std::vector<Bytes> r = Valid();
        for (const auto& c : changes) {
            // A new index grows the list. An index skipped on the way would stay an empty record,
            // so a row that sets 6 also sets 5, giving objects 6 and 7.
            if (c.first >= r.size())
                r.resize(c.first + 1);
            r[c.first] = c.second;
        }
        return r;
    };
    // Its line, then the step that stopped.
    auto inflating = [](const std::string& line) { return "Save state refused: " + line + "\ninflation of object failed\n"; };
    // For records stopped while their object is being made, before fields are read: a bad type, a
    // second root, a function that does not fit. These lines give only the object's number, while
    // the inflating ones also name its type.
    auto allocating = [](const std::string& line) { return "Save state refused: " + line + "\nfailed to allocate object\n"; };
    // The line usually blames the holder, not the changed record: with an Other at index 2, object
    // 2 (Box) is refused because its leaf names object 3. Objects added for a row begin at 6, so a
    // row that adds a delegate also rewrites Box to name 6. A count of 2^32 - 1 has to end in the
    // same line as a count of 1 with no element behind it.
    const std::vector<Row> table = {
        {"the valid state", Valid(), ""},
        {"a handle given an object of another class", with({{2, Value().indexed(PositionOf("Other")).u32(7)}}),
         inflating("object 2 (Box): it names object 3 where its slot takes Leaf")},
        {"a string member given an array", with({{1, Box(3, 4, 4)}, {3, Ints()}}), inflating("object 2 (Box): it names object 4 where its slot takes string")},
        {"a string member left empty", with({{1, Box(3, 0, 5)}}), inflating("object 2 (Box): it names no object for a value it holds")},
        {"one value in two slots",
         with({{1, Box(3, 4, 5, 0, 0, 6)}, {5, Value().declared("vec2[]").u32(2).u32(7).u32(7)},
               {6, Value().indexed(PositionOf("vec2")).u32(0).u32(0)}}),
         inflating("object 6 (vec2[]): it names object 7 as a value of its own, which another slot holds")},
        {"an array of another element type", with({{4, Value().declared("float[]").u32(0)}}), inflating("object 2 (Box): it names object 5 where its slot takes int[]")},
        {"a delegate bound to an object of another class",
         with({{1, Box(3, 4, 5, 6)}, {5, Delegate("Leaf", "int value()", 7)},
               {6, Value().indexed(PositionOf("Other")).u32(1)}}),
         inflating("object 6 (VALUE): it names object 7 where its delegate takes an object of its method's class")},
        {"a delegate without object", with({{1, Box(3, 4, 5, 6)}, {5, Delegate("Leaf", "int value()", 0)}}),
         inflating("object 6 (VALUE): a delegate names no object")},
        {"a function of another signature",
         with({{1, Box(3, 4, 5, 6)}, {5, Value().declared("VALUE").u8(0).u8(1).str("test").str("").str("void act()")}}),
         allocating("object 6: it names a function of another signature than its type's")},
        {"a root of no script class", with({{0, RootRecord(5)}}), inflating("object 1 (the game root): it names object 5, which is no object of a serializable script class")},
        {"a root that is not serializable", with({{0, RootRecord(6)}, {5, Value().indexed(PositionOf("Other")).u32(1)}}),
         inflating("object 1 (the game root): it names object 6, which is no object of a serializable script class")},
        {"a second root record", with({{5, RootRecord(2)}}), allocating("object 6: it is a second game root")},
        {"an engine object made from inline data",
         with({{1, Box(3, 4, 5, 0, 6)},
               {5, Dictionary().u32(1).str("p").u8(1).u8(0).indexed(PositionOf("lm_prop"))}}),
         inflating("object 6 (dictionary): a dictionary entry holds a lm_prop by value, which is not made from a state's bytes")},
        {"a dictionary of 2^32 - 1 entries", with({{1, Box(3, 4, 5, 0, 6)}, {5, Dictionary().u32(0xFFFFFFFF)}}),
         inflating("object 6 (dictionary): its record ends before its fields do")},
        {"an untyped entry of no primitive type",
         with({{1, Box(3, 4, 5, 0, 6)}, {5, Dictionary().u32(1).str("x").u8(0).u32(12).u64(0)}}), inflating("object 6 (dictionary): a dictionary entry of type id 12, which is no number or bool")},
        {"an array of 2^32 - 1 elements", with({{4, Value().declared("int[]").u32(0xFFFFFFFF)}}), inflating("object 5 (int[]): its record ends before its fields do")},
        {"the last record cut short", with({{4, Value().declared("int[]").u32(1)}}), inflating("object 5 (int[]): its record ends before its fields do")},
        {"a type beyond the index", with({{2, Value().indexed(1000000)}}), allocating("object 3: its record names no type of this game")},
        {"an interface as a record's type", with({{2, Value().indexed(PositionOf("serializable"))}}), allocating("object 3: its record names the type serializable, of which a state makes nothing")},
        {"the array template itself", with({{4, Value().indexed(PositionOf("array")).u32(0)}}), allocating("object 5: its record names the type array, of which a state makes nothing")},
        {"a declaration that names nothing", with({{4, Value().declared("int[").u32(0)}}), allocating("object 5: its record names no type of this game")},
        {"a plug-in type without plug-ins", with({{2, Value().u8(0).str("").str("Leaf")}}), allocating("object 3: its record names no type of this game")},
        {"a type of no record", with({{2, Value().indexed(PositionOf("timedate"))}}), allocating("object 3: its record names the type timedate, of which a state makes nothing")},
        {"an object kind with no allocator", with({{5, Bytes().u32(99)}}),
         "Save state refused: object 6: its kind 99 is no kind of object this game makes\nno allocator for type\n"},
    };
    std::string printed;
    // Written without State(): four numbers, 16 bytes in all, with no record bytes after them, so
    // object 1 cannot lie inside the data. No step line follows, since the refusal comes before
    // any object is made.
    EXPECT_EQ(nullptr, Load(Bytes().u32(1).u32(1).u32(100).u32(0).bytes, &printed));
    EXPECT_EQ("Save state refused: the record of object 1 lies outside its data\n", printed) << "an object beyond the data";

    // The first pass makes what the engine keeps for good (array types of
    // the declarations read); the second checks that nothing else stays.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : table) {
            SCOPED_TRACE(row.what);
            // Counted per row, so that a leak is reported under the row that caused it.
            const long before = LiveScriptBlocks();
            asIScriptObject* root = Load(State(row.records), &printed);
            // The valid row shows that the base list loads, so a refusal in another row comes from
            // that row's change.
            if (row.printed.empty()) {
                ASSERT_NE(nullptr, root) << printed;
                root->Release();
            } else {
                EXPECT_EQ(nullptr, root);
                EXPECT_EQ(row.printed, printed);
            }
            // Objects that refer to each other in a cycle outlive their last outside reference
            // until the collector runs, so counting before this would report them as left behind.
            CollectAll();
            if (pass == 1) {
                EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
            }
        }
    }
}

TEST_F(SaveStateBadInput, AStateCutAtEveryLengthIsRefused)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameGraphs()));
    std::string printed;
    EXPECT_EQ(nullptr, Load("", &printed));
    EXPECT_EQ("", printed) << "an empty string loads nothing, silently";
    // Three bytes are too few for even one 32-bit number, and are treated like an empty string.
    // From four bytes on a line is expected, which is where the loop below starts.
    EXPECT_EQ(nullptr, Load(std::string(3, '\0'), &printed));
    EXPECT_EQ("", printed);

    for (const char* graph : {"dictionary", "delegate", "arrays", "values"}) {
        SCOPED_TRACE(graph);
        asIScriptObject* root = Make((std::string("make_") + graph).c_str());
        ASSERT_NE(nullptr, root);
        const std::string state = Save(root);
        root->Release();
        ASSERT_FALSE(state.empty());
        // Shows that the uncut state is good, and lets the engine make what it keeps for good
        // before the blocks are counted.
        asIScriptObject* whole = Load(state);
        ASSERT_NE(nullptr, whole);
        whole->Release();
        CollectAll();
        const long before = LiveScriptBlocks();
        // Stops one short of the full size, as the full state loads.
        for (size_t length = 4; length < state.size(); ++length) {
            asIScriptObject* cut = Load(state.substr(0, length), &printed);
            // If nothing was printed, find gives npos and adding 1 wraps to 0, so line is empty
            // and the check below fails instead of passing by accident.
            EXPECT_EQ(nullptr, cut) << length;
            // Its line, then the step that stopped (none for a cut front).
            const std::string line = printed.substr(0, printed.find('\n') + 1);
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(0u, line.rfind("Save state refused: ", 0)) << length << ": " << printed;
            const std::string step = printed.substr(line.size());
            EXPECT_TRUE(step.empty() || step == "inflation of object failed\n" || step == "failed to allocate object\n")
                << length << ": " << printed;
            if (cut)
                cut->Release();
            // Collected at once: a pile of garbage would grow the collector's
            // own tables for good.
            CollectAll();
            // An assertion that ends the test, because the count would stay off for the lengths
            // that follow and repeat the same failure.
            ASSERT_EQ(before, LiveScriptBlocks()) << length << ": blocks left behind";
        }
    }
}
