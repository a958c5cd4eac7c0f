// States written byte by byte from the layouts: each loads into the values
// it describes, and the writer gives the same bytes for the same graph.
#include "tests/savestate/SaveStateTestSupport.h"

using namespace twsave;

namespace {

// Pins the state format with expected bytes put together by hand, so a change made alike to reader
// and writer still shows. Each row's name picks the script functions: make_ builds the graph and
// check_ returns an empty string or the name of what differs. A row's state is loaded and checked,
// then a graph made afresh is saved and compared with the same bytes. A new row needs both
// functions here, apart from "null", which has no object to check.
const char* const kFixtureGame = R"(
class Fixture : serializable { int a = 5; float b = 1.0f; Fixture@ h; }
class Holder : serializable { dictionary@ d; }
class Point : serializable { vec2 v; }
class Real : serializable { double d = 1.5; }
class Lists : serializable { array<int>@ ints; array<Lists@>@ handles; array<vec2>@ points; }

serializable@ make_null() { return null; }
serializable@ make_fixture() { return Fixture(); }
string check_fixture(serializable@ r) {
  Fixture@ f = cast<Fixture>(r); return f !is null && f.a == 5 && f.b == 1.0f && f.h is null ? '' : 'fields'; }
serializable@ make_holder() { Holder h; dictionary d; d.set('a', 5); @h.d = d; return h; }
string check_holder(serializable@ r) {
  Holder@ h = cast<Holder>(r); int64 v = 0;
  return h.d.getSize() == 1 && h.d.get('a', v) && v == 5 ? '' : 'entry'; }
serializable@ make_point() { Point p; p.v = vec2(1.5f, -2); return p; }
string check_point(serializable@ r) { Point@ p = cast<Point>(r); return p.v.x == 1.5f && p.v.y == -2 ? '' : 'vec2'; }
serializable@ make_real() { return Real(); }
string check_real(serializable@ r) { return cast<Real>(r).d == 1.5 ? '' : 'double'; }
serializable@ make_lists() {
  Lists l; @l.ints = {1, 2, 3}; array<Lists@> h = {null}; @l.handles = h; @l.points = {vec2(1.5f, -2)}; return l; }
string check_lists(serializable@ r) {
  Lists@ l = cast<Lists>(r);
  if (l.ints.length() != 3 || l.ints[0] != 1 || l.ints[1] != 2 || l.ints[2] != 3) return 'ints';
  if (l.handles.length() != 1 || l.handles[0] !is null) return 'a null handle element';
  return l.points.length() == 1 && l.points[0].x == 1.5f && l.points[0].y == -2 ? '' : 'vec2 element'; }
)";

// Two big-endian floats, x then y: 0x3FC00000 is 1.5 and 0xC0000000 is -2. The same bytes serve
// for a vec2 property, written in place, and for a vec2 array element, which has its own record.
const Bytes kVec2 = Bytes().raw({0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0});

} // namespace

class SaveStateFixtures : public SaveStateHost {};

TEST_F(SaveStateFixtures, StatesFromTheLayoutsLoadAndAreWrittenAlike)
{
    ASSERT_TRUE(BuildGame(kFixtureGame));
    struct Row {
        const char* name;
        std::string state;
    };
    // Built after the game, because PositionOf looks up its classes. References are record numbers
    // counted from 1 in the order of the list, with 0 for null. In "lists" the root record names
    // 2, the Lists object; that names its arrays as 3, 4 and 5, and the vec2 array names its
    // element as 6. Inserting a record shifts the numbers after it.
    const std::vector<Row> table = {
        {"null", Bytes().raw({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}).bytes},
        // int a = 5, float b = 1.0, a null handle.
        {"fixture", State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("Fixture")).u32(5).raw({0x3F, 0x80, 0, 0})
                                              .u32(0)})},
        // A dictionary whose entry "a" holds the int64 5.
        {"holder", State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("Holder")).u32(3),
                          Bytes().u32(1).indexed(PositionOf("dictionary")).u32(1).str("a").u8(0).u32(5).u64(5)})},
        {"point", State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("Point")).add(kVec2)})},
        {"real", State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("Real")).u64(0x3FF8000000000000ull)})},
        // Three ints; a null handle element; a vec2 element as a record of its own.
        {"lists", State({RootRecord(2), Bytes().u32(1).indexed(PositionOf("Lists")).u32(3).u32(4).u32(5),
                         Bytes().u32(1).declared("int[]").u32(3).u32(1).u32(2).u32(3),
                         Bytes().u32(1).declared("Lists@[]").u32(1).u32(0),
                         Bytes().u32(1).declared("vec2[]").u32(1).u32(6),
                         Bytes().u32(1).indexed(PositionOf("vec2")).add(kVec2)})},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        std::string printed;
        asIScriptObject* loaded = Load(row.state, &printed);
        EXPECT_EQ("", printed);
        if (std::string(row.name) == "null") {
            EXPECT_EQ(nullptr, loaded);
        } else {
            ASSERT_NE(nullptr, loaded);
            EXPECT_EQ("", Check(loaded, (std::string("check_") + row.name).c_str()));
            loaded->Release();
        }
        // The writer is given a new graph and not the loaded one, so a loading error cannot hide
        // in the comparison. For "null" the made root is null too, and Save still has to return
        // the row's 24 bytes.
        asIScriptObject* made = Make((std::string("make_") + row.name).c_str());
        EXPECT_EQ(Hex(row.state), Hex(Save(made, &printed)));
        EXPECT_EQ("", printed);
        if (made)
            made->Release();
    }
}
