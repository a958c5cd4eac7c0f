// The scene from scripts: tiles and query results by value, collision
// shapes and the collision list, props, streamed entities and a scene without
// level.
#include "scene/lmScene.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "tests/scriptapi/ApiTestSupport.h"

#include <scriptarray/scriptarray.h>

#include <cstring>

using namespace twapi;

namespace {

// Runs scripts against real scenes and checks what they see. In most tests a script function makes
// a scene, works on it and returns its collected failures, so the C++ side accepts only an empty
// string. Scenes that need tiles are made with a level name, then get their stream sizes and one
// update before the first tile is set. Some tests go on in C++: they read script globals from the
// module, compare captured console output, or count the objects known to the garbage collector.
// Entities and their script objects refer to each other, so the fixture ends with a full
// collection.
class SceneScripts : public ApiHost {
protected:
    // The collection needs a living engine, so it runs before the base class tears down. It frees
    // the cycles of entities and script objects that reference counting alone would keep. The test
    // for null covers a fixture that has no engine.
    void TearDown() override
    {
        if (engine)
            engine->GarbageCollect(asGC_FULL_CYCLE);
        ApiHost::TearDown();
    }
    // Entity classes for the scripts below: x and y are properties 2 and 3.
    static std::string Entities()
    {
        // The order of the members is a contract: self is property 0, kind is 1, and x to d are 2
        // to 8, which the engine half uses in place. The constructor sets the position before it
        // calls lm_entity, so the object is already placed when the factory sees it.
        return "class thing : entity_base {\n"
               "  lm_entity@ self; uint kind; float x; float y; float angle; int a; int b; int c; bool d;\n"
               "  thing(float px, float py) { x = px; y = py; @self = lm_entity(this); }\n"
               "}\n";
    }
};

TEST_F(SceneScripts, TilesAndQueryResultsTravelByValue)
{
    // Tiles are 48 units wide, so the ray at x 24 meets tile row 2 at y 96. Sprite data packs the
    // set in the low four bits, the palette in the next four and the tile from bit 8 up: set 1,
    // palette 2 and tile 3 give 0x0321. Tile 0 has a neighbour on its right, so its top edge reads
    // 11 and its right edge 0. Its copy at the lone tile 5 is recomputed to 15, while the copy at
    // tile 7, written with a last argument of false, keeps 11.
    const std::string code = CheckHelpers() + R"SCRIPT(
string run() {
    lm_scene@ s = lm_scene(20, 1, "level", null);
    s.set_stream_sizes(4, 4);
    s.update();
    s.set_tile(0, 2, 19, true, 0, 1, 3, 2);
    s.set_tile(1, 2, 19, true, 17, 1, 3, 2);
    tile_info t = s.get_tile(0, 2, 19);
    check(t.is_solid() && t.get_index() == 0, "square read back");
    check(t.get_sprite_set() == 1 && t.get_sprite_tile() == 3 && t.get_sprite_palette() == 2, "sprite");
    check(t.get_sprite_data() == 0x0321, "sprite data");
    check(t.get_edge_top() == 11 && t.get_edge_right() == 0, "edges");
    check(s.get_tile(1, 2, 19).get_angle() == 45, "slope angle");

    // A changed copy reaches the level only through set_tile.
    t.set_sprite_tile(7);
    check(s.get_tile(0, 2, 19).get_sprite_tile() == 3, "copy only");
    s.set_tile(5, 2, 19, t);
    check(s.get_tile(5, 2, 19).get_sprite_tile() == 7, "written");
    check(s.get_tile(5, 2, 19).get_edge_top() == 15, "edges updated");
    s.set_tile(7, 2, 19, t, false);
    check(s.get_tile(7, 2, 19).get_edge_top() == 11, "written as it was");
    tile_info mine;
    mine.set_sprite_set(0x12);
    check(mine.get_sprite_set() == 2, "a script's own tile_info");

    tile_collision hit = s.ray_cast_tiles(24, 0, 24, 200);
    check(hit.is_solid && hit.x == 0 && hit.y == 2 && hit.edge == 0, "ray cast");
    check(near(hit.outside_y, 96), "hit point");
    tile_collision slope = s.ray_cast_tiles_ex(72, 0, 72, 200, 19, 15);
    check(slope.type == 45 && slope.angle == 45, "slope hit");
    tile_collision ground = s.collision_ground(10, 40, 40, 120);
    check(ground.is_solid && near(ground.outside_y, 96) && ground.angle == 0, "ground");
    tile_collision none = s.collision_ground(300, 0, 330, 40);
    check(!none.is_solid && none.outside_y == 0 && none.x == 0, "nothing below");
    tile_collision wall = s.collision_left(300, 0, 330, 40);
    check(!wall.is_solid && wall.outside_x == 300, "no wall");
    return failures;
}
)SCRIPT";
    // A script that does not compile ends the test here, because there would be no function to
    // run.
    ASSERT_TRUE(Build(code));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(SceneScripts, FilthIsSetProjectedAndReadBackByValue)
{
    // Tile 2 takes one value, its top, and tile 5 takes two, top and right, which makes three
    // reported changes. The running total is only 2 because kind 12, the spikes, is left out. The
    // later single value on tile 4 raises the filth to three sides, and those are the three the
    // projection cleans. Change 1 belongs to tile 5, whose corner is at 5 * 48 = 240 and 10 * 48 =
    // 480. Index 3 lies past the three changes and reads 0.
    const std::string code = CheckHelpers() + R"SCRIPT(
string run() {
    lm_scene@ s = lm_scene(20, 1, "level", null);
    s.set_stream_sizes(4, 4);
    s.update();
    for (int x = 0; x < 6; x++)
        s.set_tile(x, 10, 19, true, 0, 1, 3, 0);
    // The right side of the last tile of the row is a surface; tile 2's
    // right side is shared with its neighbour and takes nothing.
    check(s.set_tile_filth(2, 10, false, false, 3, 0, 0, 12) == 1, "shared side");
    check(s.set_tile_filth(5, 10, false, false, 3, 0, 0, 12) == 2, "four values");
    tile_filth f = s.get_tile_filth(5, 10);
    check(f.get_top() == 3 && f.get_right() == 12 && f.get_bottom() == 0, "read back");
    check(s.get_tile_filth(2, 10).get_right() == 0, "no surface");
    check(s.get_filth_change_count() == 3 && s.get_filth_change_index(1) == 3, "reported");
    check(s.get_filth_change_index(2) == 12 && s.get_filth_change_index(3) == 0, "spikes too");
    vec2 at = s.get_filth_change_position(1);
    check(at.x == 240 && at.y == 480, "the tile's corner");
    check(s.get_running_filth_total() == 2, "spikes do not count");
    // The copy is a value: the level keeps its own.
    check(s.set_tile_filth(4, 10, 1, false, false, true, false, false, false) == 1, "one kind");
    check(f.get_top() == 3 && s.get_tile_filth(4, 10).get_top() == 1, "copies");

    // Two updates end the window in which these sides were reported.
    s.update();
    s.update();
    // Downward from above: kind 0 cleans the filth, the spikes stay.
    uint cleaned = s.project_tile_filth(144, 300, 288, 0, 0, 180, 480, 60, false, false);
    check(cleaned == 3, "cleaned " + cleaned);
    check(s.get_filth_change_count() == 3 && s.get_filth_change_index(0) < 0, "lost filth");
    check(s.get_tile_filth(2, 10).get_top() == 0 && s.get_tile_filth(4, 10).get_top() == 0, "clean");
    check(s.get_tile_filth(5, 10).get_top() == 0 && s.get_tile_filth(5, 10).get_right() == 12, "spikes stay");
    check(s.get_running_filth_total() == 0, "none left");
    check(s.project_tile_filth(120, 300, 0, 0, 1, 180, 480, 60, false, false, false, true, true, true) == 0,
          "tops not wanted");
    check(s.get_tile_filth(1000, 10).get_top() == 0, "not loaded");
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(SceneScripts, CollisionShapesAndTheCollisionList)
{
    // A query returns its number of hits and leaves them in a list that get_collision_index reads,
    // so each index check refers to the query before it. The first query finds a and b, as c has
    // type 2. After sa is removed, the new shape for c takes the freed slot and comes before b,
    // although it was added later. The second remove of the same shape must change nothing. Taking
    // the entity from that shape lowers the count from 2 to 1, though the shape itself stays.
    const std::string code = CheckHelpers() + Entities() + R"SCRIPT(
string run() {
    lm_scene@ s = lm_scene(20, 1, "level", null);
    thing a(0, 0), b(0, 0), c(0, 0);
    lm_rectangle r;
    r.top = 0; r.left = 0; r.bottom = 10; r.right = 10;
    lm_collision_shape@ sa = s.add_collision(a.self, r, 0, 0, 1);
    lm_collision_shape@ sb = s.add_collision(b.self, r, 5, 5, 1);
    lm_collision_shape@ sc = s.add_collision(c.self, r, 0, 0, 2);
    check(sb.get_collision_rect().left == 5 && sb.get_collision_rect().bottom == 15, "moved by (5, 5)");
    check(sa.get_type() == 1, "type");
    check(s.get_collision_rect(r, 1) == 2, "two of type 1");
    check(s.get_collision_index(0) is a, "slot order 0");
    check(s.get_collision_index(1) is b, "slot order 1");
    check(s.get_collision_index(2) is null && s.get_collision_index(-1) is null, "out of range");
    check(s.get_prop_collision_index(0) is null, "not a prop");
    check(sa.get_entity() is a, "entity of a shape");

    // Touching is not overlapping; a shared left side is.
    lm_rectangle touch;
    touch.top = 0; touch.left = 10; touch.bottom = 10; touch.right = 20;
    check(s.get_collision_rect(touch, 2) == 0, "touching the right side");
    touch.left = 0; touch.right = 3;
    check(s.get_collision_rect(touch, 2) == 1, "same left side");

    // A removed shape's slot goes to the next shape.
    sa.remove();
    sa.remove();
    lm_collision_shape@ sd = s.add_collision(c.self, r, 0, 0, 1);
    check(s.get_collision_rect(r, 1) == 2, "b and the new shape");
    check(s.get_collision_index(0) is c, "first slot reused");
    sd.set_entity(null);
    check(s.get_collision_rect(r, 1) == 1, "a shape without entity is skipped");
    check(s.remove_collision(b.self, 1) == 0 && s.get_collision_rect(r, 1) == 1, "remove_collision does nothing");
    s.clear_collision_lists();
    check(s.get_collision_index(0) is null, "cleared");
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    // Capture starts after the build and covers the run alone, so compiler messages cannot get
    // into the exact comparison below.
    testing::internal::CaptureStdout();
    const std::string result = RunString("run");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", result);
    // The first level scene of the process may say that it found no wind
    // constants file; nothing else is said.
    std::string said = out;
    // Whether this line appears depends on which tests ran earlier in the process. It is therefore
    // cut off only when the output begins with it, and anything else that is printed still fails
    // the comparison.
    const std::string wind = "Could not open wind data!\n";
    if (said.compare(0, wind.size(), wind) == 0)
        said.erase(0, wind.size());
    // The line comes from the script's one call of get_prop_collision_index on a list that holds
    // entity shapes. The exact match also proves that the out-of-range indices before it print
    // nothing.
    EXPECT_EQ("PROP COLLISION IS NOT CORRECT TYPE!!!!!!!!!!\n", said);
}

TEST_F(SceneScripts, PropsAndStreamedEntities)
{
    // Props and entities count their uids separately, from 111 and from 11. An entity goes in
    // steps: add it for streaming, prepare the initialise step, then process_pending, after which
    // it is looked up by uid. Removal is likewise followed by process_pending before the script
    // expects the entity to be gone. get_camera hands out a copy, so the new x of 300 counts only
    // after set_camera. With two cameras, index 7 is out of range and reads an x of 0.
    const std::string code = CheckHelpers() + Entities() + R"SCRIPT(
string run() {
    lm_scene@ s = lm_scene(20, 1, "level", null);
    s.set_stream_sizes(4, 4);
    s.update();
    lm_prop@ p = lm_prop();
    check(p.get_uid() == 0 && p.get_scale_x() == 1 && p.get_scale_y() == 1, "a new prop");
    p.set_x(100); p.set_y(100); p.set_layer_group(10); p.set_prop_set(3);
    lm_prop@ q = lm_prop();
    q.set_layer_group(10);
    s.add_prop(p);
    s.add_prop(q);
    check(p.get_uid() == 111 && q.get_uid() == 112, "uids from 111");
    check(s.get_prop_by_uid(111) is p && s.get_prop_by_uid(113) is null, "found by uid");
    // The hit test: p's bounds from (100, 100) meet the rectangle, q's from
    // the origin do not.
    lm_rectangle r;
    r.top = 110; r.left = 110; r.bottom = 120; r.right = 120;
    check(s.get_prop_collision_rect(r) == 1 && s.get_prop_collision_index(0) is p, "hit test");
    check(s.get_prop_collision_index(1) is null, "one prop hit");
    s.remove_prop(p);
    check(s.get_prop_by_uid(111) is null, "removed");

    thing t(900, 100);
    s.add_entity_streaming(t.self, true);
    check(t.self.get_uid() == 11, "entity uid");
    check(s.prepare_step_initialise() == 1, "initialise");
    s.process_pending();
    check(s.get_entity_by_uid(11) is t, "by uid");
    check(s.prepare_draw(0) == 1 && s.get_prepared_element(0) is t, "drawn");
    check(s.get_prepared_element(1) is null, "one only");
    check(s.remove_entity(t.self), "removed");
    s.process_pending();
    check(s.prepare_all() == 0 && s.get_entity_by_uid(11) is null, "gone");
    check(s.get_default_collision_layer() == 19, "collision layer");
    s.set_camera_count(2);
    camera cam = s.get_camera(1);
    cam.x = 300;
    s.set_camera(1, cam);
    check(s.get_camera(1).x == 300 && s.get_camera(7).x == 0, "cameras");
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    EXPECT_EQ("", RunString("run"));
}

TEST_F(SceneScripts, ASceneWithoutLevelAndBadArgumentsAreHarmless)
{
    // An empty level name gives a scene without tiles, props or filth, and each call on it must
    // return a neutral value instead of raising an exception. Bad arguments leave the old state:
    // the render scene stays after null, and camera 0 still has zoom 1 after a count of -3. The
    // request for 100000 layers is cut to 256, so the last call uses 255, the highest index that
    // remains.
    const std::string code = CheckHelpers() + Entities() + R"SCRIPT(
string run() {
    lm_scene@ s = lm_scene(20, 1, "", null);
    s.update();
    s.process_pending();
    s.set_tile(0, 0, 19, true, 0, 1, 1, 0);
    check(!s.get_tile(0, 0, 19).is_solid(), "no tiles");
    check(!s.ray_cast_tiles(0, -10, 0, 10).is_solid, "no hits");
    check(s.get_running_filth_total() == 0 && s.get_running_filth_block_total() == 0, "no totals");
    check(s.prepare_step() == 0 && s.prepare_step_stream_out() == 0, "nothing prepared");
    check(s.get_prop_by_uid(111) is null, "no props");
    thing t(0, 0);
    s.add_entity_streaming(t.self, true);
    s.process_pending();
    s.set_render_scene(null);
    check(s.get_render_scene() !is null, "render scene kept");
    s.set_camera_count(-3);
    check(s.get_camera(0).zoom == 1, "a camera kept");
    check(s.prepare_draw(9) == 0, "no such camera");
    lm_scene@ huge = lm_scene(100000, 3, "", null);
    huge.set_tile(0, 0, 255, true, 0, 1, 1, 0);
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    testing::internal::CaptureStdout();
    const std::string result = RunString("run");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", result);
    // The refusals are printed and not raised as script exceptions: run still reaches its end and
    // returns an empty string. A search is used here, so other output around the three messages
    // does not matter.
    EXPECT_NE(std::string::npos, out.find("set_render_scene(null) refused"));
    EXPECT_NE(std::string::npos, out.find("Camera count -3 refused"));
    EXPECT_NE(std::string::npos, out.find("Scene of 100000 x 3 layers cut to at most 256 each"));
}

// Ray casts and the four probes, hit and miss, read by name in the script
// against what the engine returns for the same query; and the bit rules of a
// tile's sprite fields and shape.
TEST_F(SceneScripts, ProbesReadByNameAgreeWithTheEngineAndTileBitsKeepTheirWidths)
{
    // Each query is kept twice, as a whole struct and as eight floats read through the property
    // names. The floor in row 4 begins at y 192, so the cast to 300 hits it and the one to 150
    // falls short. The ceiling in row 0 ends at y 48, the right wall begins at x 384 and the left
    // one ends at x 0. Four-bit fields drop the high bits, so palette 0x1F becomes 15 and set 0x12
    // becomes 2. Shape index 25 is stored as given, but its angle and offset read 0.
    const std::string code = CheckHelpers() + R"SCRIPT(
lm_scene@ s;
array<tile_collision> results;
array<float> by_name;
void keep(tile_collision c) {
    results.insertLast(c);
    by_name.insertLast(c.x); by_name.insertLast(c.y); by_name.insertLast(c.outside_x);
    by_name.insertLast(c.outside_y); by_name.insertLast(c.is_solid ? 1 : 0); by_name.insertLast(c.type);
    by_name.insertLast(c.angle); by_name.insertLast(c.edge);
}
string run() {
    @s = lm_scene(20, 1, "level", null);
    s.set_stream_sizes(4, 4);
    s.update();
    for (int x = 0; x < 8; x++) { s.set_tile(x, 4, 19, true, 0, 2, 5, 3); s.set_tile(x, 0, 19, true, 0, 1, 1, 0); }
    s.set_tile(8, 1, 19, true, 0, 1, 1, 0);
    s.set_tile(8, 2, 19, true, 0, 1, 1, 0);
    s.set_tile(-1, 2, 19, true, 0, 1, 1, 0);
    s.set_tile(3, 3, 19, true, 25, 1, 1, 0);  // a shape index past the table
    keep(s.ray_cast_tiles(100, 100, 100, 300));       // down onto the floor
    keep(s.ray_cast_tiles(100, 100, 100, 150));       // short of it
    keep(s.collision_ground(80, 150, 120, 200));
    keep(s.collision_ground(80, 60, 120, 100));
    keep(s.collision_roof(80, 30, 120, 100));
    keep(s.collision_roof(80, 100, 120, 150));
    keep(s.collision_right(360, 60, 400, 120));
    keep(s.collision_right(200, 60, 240, 120));
    keep(s.collision_left(-10, 100, 40, 130));
    keep(s.collision_left(200, 100, 240, 130));
    tile_info t = s.get_tile(0, 4, 19);
    check(t.get_sprite_data() == 0x0532, "sprite data of tile 5, palette 3, set 2");
    t.set_sprite_palette(0x1F);
    t.set_sprite_set(0x12);
    check(t.get_sprite_palette() == 15 && t.get_sprite_set() == 2, "4-bit fields keep the low bits");
    check(t.get_sprite_tile() == 5, "tile kept");
    tile_info past = s.get_tile(3, 3, 19);
    check(past.get_index() == 25 && past.get_angle() == 0 && past.get_offset() == 0, "an index past 20 reads 0");
    check(s.get_tile(4, 4, 19).get_angle() == 0, "square");
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    EXPECT_EQ("", RunString("run"));
    // The global s is a handle, so its address is that of a pointer and needs one more
    // dereference. The pointer is borrowed: the script global keeps the scene alive, and no
    // reference is added here.
    lmScene* scene = *static_cast<lmScene**>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("s")));
    using R = lmSceneTileCollisionResult;
    // The order must be that of the keep calls in the script, because results are paired by index.
    // The script changes no tile of the level after its first query, so the same queries give the
    // same answers here. Requiring hits at the even indices keeps the comparison from passing on
    // ten empty results.
    const R expected[] = {scene->GetTileRayCast(100, 100, 100, 300),    scene->GetTileRayCast(100, 100, 100, 150),
                          scene->GetCollisionGround(80, 150, 120, 200), scene->GetCollisionGround(80, 60, 120, 100),
                          scene->GetCollisionRoof(80, 30, 120, 100),    scene->GetCollisionRoof(80, 100, 120, 150),
                          scene->GetCollisionRight(360, 60, 400, 120),  scene->GetCollisionRight(200, 60, 240, 120),
                          scene->GetCollisionLeft(-10, 100, 40, 130),     scene->GetCollisionLeft(200, 100, 240, 130)};
    // Hits and misses alternate.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(i % 2 == 0, expected[i].is_solid) << "query " << i;
    // These globals are objects and not handles, so the address returned is already that of the
    // array, without the extra dereference that s needs.
    auto* results = static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("results")));
    auto* byName = static_cast<CScriptArray*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("by_name")));
    // Ends the test on a wrong count, since the loop below reads ten elements without asking
    // again.
    ASSERT_EQ(10u, results->GetSize());
    for (asUINT i = 0; i < 10; ++i) {
        const R& got = *static_cast<const R*>(results->At(i));
        const R& want = expected[i];
        // Compares all bytes of the struct, padding included, so the copies made on the way
        // through the script and its array must be exact.
        EXPECT_EQ(0, std::memcmp(&want, &got, sizeof(R))) << "query " << i;
        // Has the same order as the insertions in keep. The comparison is exact: integers are
        // turned into float on both sides, and the floats are only copied.
        const float fields[] = {float(want.x), float(want.y), want.outside_x, want.outside_y,
                                want.is_solid ? 1.0f : 0.0f, float(want.type), float(want.angle), float(want.edge)};
        // Query i owns eight floats in a row, so field 4 of query 3, its is_solid, is element 3 *
        // 8 + 4 = 28.
        for (asUINT f = 0; f < 8; ++f)
            EXPECT_EQ(fields[f], *static_cast<float*>(byName->At(i * 8 + f))) << "query " << i << " field " << f;
    }
}

// The entity factory makes the engine half only for an object whose
// properties 2 to 8 are what the engine reads and writes in place; anything
// else ends the calling script with an exception that names the class.
TEST_F(SceneScripts, TheEntityFactoryRefusesNullAndClassesBreakingThePropertyContract)
{
    // Each class breaks the contract in one way. no_flag has an int where property 8 must be a
    // bool, and short_one ends at property 3. ints_for_floats has members of the right size but
    // the wrong type at 2 and 3, so a check of sizes or offsets alone would let it through.
    const std::string code = Entities() + R"SCRIPT(
class no_flag : entity_base {
    lm_entity@ self; uint kind; float x; float y; float angle; int a; int b; int c; int d;
    no_flag() { @self = lm_entity(this); }
}
class short_one : entity_base {
    lm_entity@ self; uint kind; float x; float y;
    short_one() { @self = lm_entity(this); }
}
class ints_for_floats : entity_base {
    lm_entity@ self; uint kind; int x; int y; float angle; int a; int b; int c; bool d;
    ints_for_floats() { @self = lm_entity(this); }
}
lm_entity@ made;
string make_null() { @made = lm_entity(null); return "made"; }
string make_no_flag() { no_flag n; return "made"; }
string make_short() { short_one n; return "made"; }
string make_ints() { ints_for_floats n; return "made"; }
string make_thing() { thing t(1, 2); @made = t.self; return made is null ? "none" : ""; }
)SCRIPT";
    ASSERT_TRUE(Build(code));
    struct Row {
        const char* function;
        const char* exception;
    } rows[] = {{"make_null", "lm_entity(null)"},
                {"make_no_flag", "lm_entity(no_flag): properties 2 to 8"},
                {"make_short", "lm_entity(short_one): properties 2 to 8"},
                {"make_ints", "lm_entity(ints_for_floats): properties 2 to 8"}};
    // State 3 is asEXECUTION_EXCEPTION. A factory that accepted the object would let the function
    // return "made", which contains none of the expected texts. The class name in the message
    // shows that the intended class was refused.
    for (const Row& row : rows) {
        const std::string result = RunString(row.function);
        EXPECT_NE(std::string::npos, result.find(std::string("execution ended with 3: ") + row.exception))
            << row.function << ": " << result;
    }
    // The counterpart to the refusals: a class that keeps the contract gets its entity, so the
    // factory does not simply refuse everything.
    EXPECT_EQ("", RunString("make_thing"));
}

// Scenes and entities are known to the collector from their factories: an
// entity and its script object that hold each other are reclaimed.
TEST_F(SceneScripts, ScenesAndEntitiesThatHoldEachOtherAreReclaimed)
{
    // The keeper holds its entity and its scene, and the scene is given that same entity, so the
    // references form a ring that counting cannot release. Scenes with and without a level
    // alternate, so both kinds must be reclaimed.
    const std::string code = Entities() + R"SCRIPT(
class keeper : entity_base {
    lm_entity@ self; uint kind; float x; float y; float angle; int a; int b; int c; bool d;
    lm_scene@ scene;
    keeper() { @self = lm_entity(this); }
}
string run() {
    for (int i = 0; i < 50; i++) {
        keeper k;
        @k.scene = lm_scene(20, 1, i % 2 == 0 ? "level" : "", null);
        k.scene.add_entity(k.self);
    }
    return "";
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    // Garbage left from the build or the setup goes first, or it would raise the baseline and be
    // missing from the last count.
    engine->GarbageCollect(asGC_FULL_CYCLE);
    asUINT before = 0;
    engine->GetGCStatistics(&before);
    EXPECT_EQ("", RunString("run"));
    asUINT during = 0;
    engine->GetGCStatistics(&during);
    // Fifty rounds make one scene and one entity each, hence 100. It is a lower bound because the
    // collector may also count other objects, such as the keepers.
    EXPECT_GE(during, before + 100);  // every scene and entity is known
    engine->GarbageCollect(asGC_FULL_CYCLE);
    asUINT after = 0;
    engine->GetGCStatistics(&after);
    // Equality means that the whole ring is gone. One object type that did not report its
    // references would keep its partners alive and leave the count above the baseline.
    EXPECT_EQ(before, after);
}

// The scene's audio scene and wind grid reach scripts, its particle engine
// is bound by them, and the factory announces both the scene and its audio
// scene to the collector.
TEST_F(SceneScripts, AudioSceneWindGridAndParticleEngine)
{
    // Asking twice must give the same audio scene and the same wind grid, so a script changes the
    // scene's own object: the vorticity set through the handle reads back as 0.25. The particle
    // engine is made from the scene's render scene, audio scene and wind, then bound to the scene
    // before the update. The scene in make goes into a global, so it still exists when the C++
    // side counts.
    const std::string code = CheckHelpers() + R"SCRIPT(
lm_scene@ kept;
void make() { @kept = lm_scene(2, 1, "", null); }
string run() {
    lm_scene@ s = lm_scene(20, 1, "level", null);
    lm_audio_scene@ audio = s.get_audio_scene();
    check(audio !is null && s.get_audio_scene() is audio, "one audio scene");
    lm_fluid@ wind = s.get_fluid_wind();
    check(wind !is null && s.get_fluid_wind() is wind, "one wind grid");
    check(lm_scene(1, 1, "", null).get_fluid_wind() is null, "no level, no wind");
    wind.set_vorticity(0.25f);
    check(wind.get_vorticity() == 0.25f, "the grid itself");
    lm_particle_engine@ pe = lm_particle_engine(s.get_render_scene(), audio, wind, "none");
    s.set_particle_engine(pe);
    lm_particle_emitter@ e = pe.add_emitter(0, 0, 10, 10, 0, 0, 3);
    check(pe.get_emitter_count() == 1, "an emitter");
    s.update();
    wind.add_velocity(1, 1, vec2(0.1f, 0), 1);
    wind.update(1.0f / 60);
    check(wind.get_velocity_diffusion() == 0, "default constants");
    return failures;
}
)SCRIPT";
    std::string messages;
    ASSERT_TRUE(Build(code, &messages)) << messages;
    EXPECT_EQ("", RunString("run"));
    // Clears what run left behind, so that the difference measured below comes from make alone.
    engine->GarbageCollect(asGC_FULL_CYCLE);
    asUINT before = 0;
    engine->GetGCStatistics(&before);
    // make returns nothing, so it is executed directly on a context instead of through RunString.
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName("make"));
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    ctx->Release();
    asUINT after = 0;
    engine->GetGCStatistics(&after);
    // One for the scene and one for its audio scene. The scene in make has no level and so no wind
    // grid. The exact count also fails if the factory announces one object twice.
    EXPECT_EQ(before + 2, after);
}

} // namespace
