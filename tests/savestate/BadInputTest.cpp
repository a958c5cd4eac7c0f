// Damaged and hostile states: each is refused with one line, nothing it made
// stays alive, and the game goes on. States are written from the layouts,
// a valid one first, then one change at a time.
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SaveStateGame.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <algorithm>

using namespace twsave;

namespace {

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
    Bytes Value() { return Bytes().u32(1); }
    Bytes Box(uint32_t leaf, uint32_t text, uint32_t ints, uint32_t call = 0, uint32_t dict = 0, uint32_t points = 0)
    {
        return Value().indexed(PositionOf("Box")).u32(leaf).u32(text).u32(ints).u32(call).u32(dict).u32(points);
    }
    Bytes Leaf() { return Value().indexed(PositionOf("Leaf")).u32(7); }
    Bytes Text() { return Value().indexed(PositionOf("string")).str("hi"); }
    Bytes Ints() { return Value().declared("int[]").u32(1).u32(9); }
    Bytes Dictionary() { return Value().indexed(PositionOf("dictionary")); }
    Bytes Delegate(const char* object, const char* declaration, uint32_t target)
    {
        return Value().declared("VALUE").u8(1).u8(1).str("test").str(object).str(declaration).u32(target);
    }
    // The valid state, with records 1 to 5; a row changes some of them.
    std::vector<Bytes> Valid() { return {RootRecord(2), Box(3, 4, 5), Leaf(), Text(), Ints()}; }
};

TEST_F(SaveStateBadInput, EachHostileStateIsRefusedWithItsLine)
{
    ASSERT_TRUE(BuildGame(kBoxGame));
    struct Row {
        const char* what;
        std::vector<Bytes> records;
        const char* printed;  // null: the state loads
    };
    auto with = [this](std::initializer_list<std::pair<size_t, Bytes>> changes) {
        std::vector<Bytes> r = Valid();
        for (const auto& c : changes) {
            if (c.first >= r.size())
                r.resize(c.first + 1);
            r[c.first] = c.second;
        }
        return r;
    };
    const char* kInflation = "inflation of object failed\n";
    const char* kAllocation = "failed to allocate object\n";
    const std::vector<Row> table = {
        {"the valid state", Valid(), nullptr},
        {"a handle given an object of another class", with({{2, Value().indexed(PositionOf("Other")).u32(7)}}),
         kInflation},
        {"a string member given an array", with({{1, Box(3, 4, 4)}, {3, Ints()}}), kInflation},
        {"a string member left empty", with({{1, Box(3, 0, 5)}}), kInflation},
        {"one value in two slots",
         with({{1, Box(3, 4, 5, 0, 0, 6)}, {5, Value().declared("vec2[]").u32(2).u32(7).u32(7)},
               {6, Value().indexed(PositionOf("vec2")).u32(0).u32(0)}}),
         kInflation},
        {"an array of another element type", with({{4, Value().declared("float[]").u32(0)}}), kInflation},
        {"a delegate bound to an object of another class",
         with({{1, Box(3, 4, 5, 6)}, {5, Delegate("Leaf", "int value()", 7)},
               {6, Value().indexed(PositionOf("Other")).u32(1)}}),
         kInflation},
        {"a delegate without object", with({{1, Box(3, 4, 5, 6)}, {5, Delegate("Leaf", "int value()", 0)}}),
         kInflation},
        {"a function of another signature",
         with({{1, Box(3, 4, 5, 6)}, {5, Value().declared("VALUE").u8(0).u8(1).str("test").str("").str("void act()")}}),
         kAllocation},
        {"a root of no script class", with({{0, RootRecord(5)}}), kInflation},
        {"a root that is not serializable", with({{0, RootRecord(6)}, {5, Value().indexed(PositionOf("Other")).u32(1)}}),
         kInflation},
        {"a second root record", with({{5, RootRecord(2)}}), kAllocation},
        {"an engine object made from inline data",
         with({{1, Box(3, 4, 5, 0, 6)},
               {5, Dictionary().u32(1).str("p").u8(1).u8(0).indexed(PositionOf("lm_prop"))}}),
         kInflation},
        {"a dictionary of 2^32 - 1 entries", with({{1, Box(3, 4, 5, 0, 6)}, {5, Dictionary().u32(0xFFFFFFFF)}}),
         kInflation},
        {"an untyped entry of no primitive type",
         with({{1, Box(3, 4, 5, 0, 6)}, {5, Dictionary().u32(1).str("x").u8(0).u32(12).u64(0)}}), kInflation},
        {"an array of 2^32 - 1 elements", with({{4, Value().declared("int[]").u32(0xFFFFFFFF)}}), kInflation},
        {"the last record cut short", with({{4, Value().declared("int[]").u32(1)}}), kInflation},
        {"a type beyond the index", with({{2, Value().indexed(1000000)}}), kAllocation},
        {"an interface as a record's type", with({{2, Value().indexed(PositionOf("serializable"))}}), kAllocation},
        {"the array template itself", with({{4, Value().indexed(PositionOf("array")).u32(0)}}), kAllocation},
        {"a declaration that names nothing", with({{4, Value().declared("int[").u32(0)}}), kAllocation},
        {"a plug-in type without plug-ins", with({{2, Value().u8(0).str("").str("Leaf")}}), kAllocation},
        {"a type of no record", with({{2, Value().indexed(PositionOf("timedate"))}}), kAllocation},
        {"an object kind with no allocator", with({{5, Bytes().u32(99)}}), "no allocator for type\n"},
    };
    std::string printed;
    EXPECT_EQ(nullptr, Load(Bytes().u32(1).u32(1).u32(100).u32(0).bytes, &printed));
    EXPECT_EQ("Save state refused: the record of object 1 lies outside its data\n", printed) << "an object beyond the data";

    // The first pass makes what the engine keeps for good (array types of
    // the declarations read); the second checks that nothing else stays.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : table) {
            SCOPED_TRACE(row.what);
            const long before = LiveScriptBlocks();
            asIScriptObject* root = Load(State(row.records), &printed);
            if (!row.printed) {
                ASSERT_NE(nullptr, root) << printed;
                root->Release();
            } else {
                EXPECT_EQ(nullptr, root);
                EXPECT_EQ(row.printed, printed);
            }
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
    EXPECT_EQ(nullptr, Load(std::string(3, '\0'), &printed));
    EXPECT_EQ("", printed);

    for (const char* graph : {"dictionary", "delegate", "arrays", "values"}) {
        SCOPED_TRACE(graph);
        asIScriptObject* root = Make((std::string("make_") + graph).c_str());
        ASSERT_NE(nullptr, root);
        const std::string state = Save(root);
        root->Release();
        ASSERT_FALSE(state.empty());
        asIScriptObject* whole = Load(state);
        ASSERT_NE(nullptr, whole);
        whole->Release();
        CollectAll();
        const long before = LiveScriptBlocks();
        for (size_t length = 4; length < state.size(); ++length) {
            asIScriptObject* cut = Load(state.substr(0, length), &printed);
            EXPECT_EQ(nullptr, cut) << length;
            EXPECT_EQ(1, std::count(printed.begin(), printed.end(), '\n')) << length << ": " << printed;
            if (cut)
                cut->Release();
            // Collected at once: a pile of garbage would grow the collector's
            // own tables for good.
            CollectAll();
            ASSERT_EQ(before, LiveScriptBlocks()) << length << ": blocks left behind";
        }
    }
}
