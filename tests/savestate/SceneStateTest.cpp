// Whole states of scenes written from the layouts: a scene without a level
// holding an entity and a collision shape, and a level scene with its
// streaming state, region manager, region, backdrop and one loaded segment.
// Each is read field by field and written back byte for byte by our writer;
// then the changes a state must not get through, one at a time.
#include "core/LmUserDirectory.h"
#include "core/lmImmutableRefBuffer.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SceneStateSupport.h"
#include "tests/scene/SegmentRecordFixture.h"

#include <algorithm>
#include <functional>
#include <set>

using namespace twsave;
using twscene::SegmentFixture;

namespace {

// Written in place of a blob's length where there is no blob, as for a region without a backdrop
// blob. Ids of objects use 0 for null instead.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The scene record's fields, as the fixtures set them.
struct SceneFields {
    std::string level;
    int32_t currentCamera = 1;
    int32_t cameraCount = 2;
    uint32_t prepared = 0;
    // Lists hold object ids, not uids. Here 6 is the lm_entity record of the flat fixture, and the
    // uid map leads from its uid 12 to the same 6.
    std::vector<uint32_t> global = {6};
    std::vector<uint32_t> pending;
    std::vector<std::pair<uint32_t, uint32_t>> uids = {{12, 6}};
    uint32_t replay = 0;
    uint32_t region = 7;
    uint32_t streaming = 0;
    int32_t kind = 0;
    bool withKind = true;   // false: the record ends after its emitter tables
    // Lets the count disagree with the entries: 0x7FFFFFFF with one pair written makes the record
    // end before the promised entries do.
    int64_t uidCount = -1;  // the count written, when not the map's size

    // Lays the fields down one after another with no names or tags, so the order of the calls is
    // the format: a field added, dropped or moved shifts the meaning of whatever follows. The
    // leading 1 is the kind of record that names a type, and position is that type's place in the
    // host's index, looked up by the caller because the index is built from the module.
    Bytes Record(int position) const
    {
        Bytes b;
        b.u32(1).indexed(position);
        b.str(level).u32(0).u32(13).u32(111).f32(2.5f).i32(currentCamera).i32(cameraCount);
        // Writes x, y, zoom and rotation for two cameras at most, whatever count was claimed, so a
        // state that claims 0x7FFFFFFF stays small. A count of 0 writes none.
        for (int32_t i = 0; i < std::min(cameraCount, 2); ++i)
            i == 0 ? b.f32(0).f32(0).f32(1).f32(0) : b.f32(300).f32(-200).f32(0.5f).f32(15);
        b.u32(3).raw({'a', 'b', 'c'}).u32(kNone);  // backup "abc", no checkpoint
        b.u32(prepared).u32(77).i32(-1).u32(19);
        // A 64 by 64 table with one number in it: row 1, column 3 is entry 67 and is read back as
        // GetTileSprite(1, 3). One odd value among zeros is enough to show a table read from a
        // shifted start.
        for (unsigned i = 0; i < 4096; ++i)
            b.u32(i == 1 * 64 + 3 ? 555 : 0);
        for (unsigned i = 0; i < 16; ++i)
            b.u32(i == 2 ? 66 : i == 10 ? 67 : 0);
        for (unsigned i = 0; i < 64; ++i)
            b.u32(i == 5 ? 8 : 0);
        b.u32(uint32_t(global.size()));
        for (uint32_t id : global)
            b.u32(id);
        b.u32(uint32_t(pending.size()));
        for (uint32_t id : pending)
            b.u32(id);
        b.u32(uidCount < 0 ? uint32_t(uids.size()) : uint32_t(uidCount));
        for (const auto& u : uids)
            b.u32(u.first).u32(u.second);
        b.u32(replay).u32(0).u32(0).u32(0).u32(0);  // replay, audio scene, particles, wind, render scene
        b.str("").str("");
        // One entry of the prop lookup table: its key packs three numbers, 1 from bit 24, 2 from
        // bit 12 and 3 below, which makes 16785411, and leads to 99.
        b.i32(1).u32(1u << 24 | 2u << 12 | 3u).u32(99);
        b.u32(region).u32(streaming);
        b.u32(0).u32(0).u32(0);  // filth emitter tables
        if (withKind)
            b.i32(kind);
        return b;
    }
};

// An lm_entity record whose links can be bent: its stream state, the scene and segment it names,
// and its script object. The defaults are those of the flat fixture, with segment 0 for an entity
// filed in none.
struct EntityFields {
    uint8_t streamState = 0;
    uint32_t scene = 3;
    uint32_t segment = 0;
    uint32_t object = 4;

    // The scene's id is written twice, before the segment and at the end, and both places take the
    // same value, so a test that changes scene changes both. Uid 12 is fixed and is the key the
    // scene's map uses.
    Bytes Record(int position) const
    {
        return Bytes().u32(1).indexed(position).u32(12).raw({1, streamState, 1, 0, 0, 1}).u32(scene).u32(segment)
            .u32(object).u32(scene);
    }
};

// The level-less fixture: ids in the order our writer meets the objects,
// records in the order it writes them.
struct FlatFixture {
    SceneFields scene;
    EntityFields entity;
    uint32_t shapeRegion = 7;
    std::vector<uint32_t> slots = {5};
    bool strayRegion = false;  // a second collision region (8) holding the shape

    // Builds the records and their links: root 2 holds scene 3, hero 4 and shape 5, the scene
    // holds region 7 and entity 6, and entity and hero name each other. Ids are fixed numbers
    // here, so renumbering an object means changing them wherever they are named.
    std::string State(SceneStateHost& h) const
    {
        Bytes root = Bytes().u32(1).indexed(h.Position("Game")).u32(3).u32(4).u32(5);
        Bytes region = Bytes().u32(2).i32(int32_t(slots.size()));
        for (uint32_t id : slots)
            region.u32(id);
        // Follows the order in which the script class entity declares its members: self, kind, x,
        // y, angle, a, b, c, d. A member added to that class needs a value here.
        Bytes hero = Bytes().u32(1).indexed(h.Position("entity")).u32(6).u32(9).f32(100).f32(-50).f32(0).i32(1)
                         .i32(2).i32(3).u8(1);
        // The 4 after the region's id is the collision type that GetCollisionType() gives. The
        // next 4 would be easy to take for an id, but the floats that follow are the rectangle as
        // top, left, bottom, right; then come freeze and the entity's id.
        Bytes shape = Bytes().u32(1).indexed(h.Position("lm_collision_shape")).u32(shapeRegion).u32(4).f32(-10)
                          .f32(-5).f32(10).f32(5).u32(1).u32(6);
        // Records stand in the writer's order, which puts region 7 directly behind the scene and
        // before 4. The byte comparison in the field test depends on this order and on the
        // directory sorted by id that StateInOrder makes.
        std::vector<std::pair<uint32_t, Bytes>> records = {{1, RootRecord(2)},
                                                           {2, root},
                                                           {3, scene.Record(h.Position("lm_scene"))},
                                                           {7, region},
                                                           {4, hero},
                                                           {5, shape},
                                                           {6, entity.Record(h.Position("lm_entity"))}};
        // Region 8 holds the shape in its slot, but no scene names it; with shapeRegion at 8 and
        // slots empty, shape and region agree and the missing owner is what is left to refuse.
        if (strayRegion)
            records.push_back({8, Bytes().u32(2).i32(1).u32(5)});
        return StateInOrder(records);
    }
};

// The level fixture: a scene on "lvl" with one window of one segment.
struct LevelFixture {
    uint32_t tiles = 16;
    uint32_t layers = 20;
    uint32_t windowSide = 1;
    // Lists the window's segments by id, 0 for an empty cell, so its length must be windowSide
    // squared: {7} for 1, {0, 7, 0, 0} for 2. A change to one needs the other.
    std::vector<uint32_t> cells = {7};
    std::vector<uint32_t> pending;
    uint32_t managerSide = 16;
    int16_t backdropWindow = 5;
    std::pair<int32_t, int32_t> centre = {0, 0};
    // Pairs of a region key and a region id. Keys must ascend without repeats, and no region may
    // stand under two keys.
    std::vector<std::pair<uint32_t, uint32_t>> bases = {{0, 8}};
    uint32_t regionSide = 16;
    uint32_t regionCells = 256;
    uint32_t backdrop = 9;
    std::pair<uint32_t, uint32_t> loaded = {0, 7};  // cell, id
    bool diff = false;  // a diff region at (0, 1) kept as its blob alone
    bool replay = false;  // a replay of no players (10)
    // The scene's location kind, or none; the id of the record to place
    // right behind the scene's (0: the writer's order).
    int32_t kind = 0;
    bool withKind = true;
    uint32_t behindScene = 0;
    bool sceneLast = false;  // the scene's record ends the data
    // The hero (11) with its entity (12), which the segment's list and the
    // scene's pending queue may hold, and a second scene without a level
    // (13, its collision region 14) that may hold the entity in its global
    // list.
    bool hero = false;
    // Filled in the order of EntityFields: stream state 1, scene 3, segment 7, script object 11.
    // It is written only when hero is set, and with these links segment 7 must list 12 in filed,
    // or the state is refused.
    EntityFields entity = {1, 3, 7, 11};
    std::vector<uint32_t> filed;
    std::vector<uint32_t> queued;
    bool otherScene = false;
    std::vector<uint32_t> otherGlobal;
    // A second segment (15) at (1, 0), queued for unloading, and the
    // entities it lists.
    bool leaving = false;
    std::vector<uint32_t> leavingFiled;

    std::string State(SceneStateHost& h) const
    {
        std::vector<uint32_t> pending = this->pending;
        if (leaving)
            pending.push_back(15);
        SceneFields scene;
        scene.level = "lvl";
        scene.currentCamera = 0;
        scene.cameraCount = 1;
        scene.global.clear();
        scene.pending = queued;
        scene.uids.clear();
        scene.region = 4;
        scene.streaming = 5;
        scene.replay = replay ? 10 : 0;
        scene.kind = kind;
        scene.withKind = withKind;
        Bytes root = Bytes().u32(1).indexed(h.Position("Game")).u32(3).u32(hero ? 11 : 0).u32(0);
        // Kind 8, then the scene 3 and its manager 6. After tiles and layers come the regions'
        // side 16, the step window 8 and the running totals 2 and 1, which the field test reads
        // back as filth and filth blocks.
        Bytes streaming = Bytes().u32(8).u32(3).u32(6).u32(tiles).u32(layers).u32(16).u32(8).i32(2).i32(1).i32(0);
        // A stream width of 1, the window's side and one centre, then the ids of the cells with no
        // count of their own; a reader has to work out their number from the side.
        streaming.u32(1).u32(windowSide).i32(1).i32(centre.first).i32(centre.second);
        for (uint32_t id : cells)
            streaming.u32(id);
        // An empty queue leaves no trace in the record, not even a count of 0, and the byte
        // comparisons hold our writer to that.
        if (!pending.empty()) {
            streaming.u32(uint32_t(pending.size()));
            for (uint32_t id : pending)
                streaming.u32(id);
        }
        // Two hashes of 8 bytes, current then original. Each is read as two little-endian 32-bit
        // numbers: 1, 2, 3, 4 becomes 04030201, so the first hash prints as 0403020108070605.
        Bytes manager = Bytes().u32(7).u32(3).raw({1, 2, 3, 4, 5, 6, 7, 8}).raw({0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                                                                  0x17, 0x18});
        manager.u32(managerSide).u16(uint16_t(backdropWindow));
        // One diff entry: key 1, a blob of 5 bytes led by its length, and 0 for no expanded
        // region.
        if (diff)
            manager.i32(1).u32(1).u32(5).raw({5, 0, 0, 0, 9}).u32(0);
        else
            manager.i32(0);
        manager.i32(int32_t(bases.size()));
        for (const auto& b : bases)
            manager.u32(b.first).u32(b.second);
        Bytes region = Bytes().u32(6).u32(3).u16(0).u16(0).u32(regionSide).u32(regionCells).u8(1).u32(backdrop)
                           .u32(kNone);
        // Cells run along x first, so index 1 is the segment at (1, 0): its blob has 6 bytes, the
        // others have none. The second loop gives each cell the id of its loaded segment, 0 where
        // there is none; this is the region's side of a link that must agree with the window.
        for (unsigned i = 0; i < regionCells; ++i)
            i == 1 ? region.u32(6).raw({6, 0, 0, 0, 'x', 'y'}) : region.u32(kNone);
        for (unsigned i = 0; i < regionCells; ++i)
            region.u32(i == loaded.first ? loaded.second : 0);
        Bytes back = Bytes().u32(5).i32(0).i32(0).u32(1).u32(2).u16(0).u16(0).u16(0).u16(0).u32(1).u8(0).u32(0)
                         .u32(0).u32(0).u32(3);
        Bytes segment = Bytes().u32(5).add(
            SegmentFixture::Record(0, 0, 3, SegmentFixture::kLayers, SegmentFixture::kSide, filed));
        std::vector<std::pair<uint32_t, Bytes>> records = {{1, RootRecord(2)},
                                                           {2, root},
                                                           {3, scene.Record(h.Position("lm_scene"))},
                                                           {4, Bytes().u32(2).i32(0)},
                                                           {5, streaming},
                                                           {6, manager},
                                                           {8, region},
                                                           {9, back},
                                                           {7, segment}};
        // Players, level name, recording, user name, uid map, frames and
        // format; no channels or states for no players; no entity slots.
        if (replay)
            records.push_back({10, Bytes().u32(4).i32(0).str("").u8(0).str("").i32(0).u32(0).u32(0).i32(0).u32(0)});
        if (hero) {
            records.push_back({11, Bytes().u32(1).indexed(h.Position("entity")).u32(12).u32(9).f32(100).f32(100)
                                       .f32(0).i32(1).i32(2).i32(3).u8(1)});
            records.push_back({12, entity.Record(h.Position("lm_entity"))});
        }
        if (leaving)
            records.push_back({15, Bytes().u32(5).add(SegmentFixture::Record(1, 0, 3, SegmentFixture::kLayers,
                                                                             SegmentFixture::kSide, leavingFiled))});
        // The second scene has no level and no link from the root: it is reached through entity 12
        // when that names 13. Its region 14 is needed, since a scene without a collision region is
        // refused.
        if (otherScene) {
            SceneFields other;
            other.currentCamera = 0;
            other.cameraCount = 1;
            other.global = otherGlobal;
            other.uids.clear();
            other.region = 14;
            records.push_back({13, other.Record(h.Position("lm_scene"))});
            records.push_back({14, Bytes().u32(2).i32(0)});
        }
        // The id must be among the records, so asking for the replay, 10, needs replay set. The
        // record is copied before the erase, which invalidates iterators from that point on, and
        // the scene is looked up again afterwards.
        if (behindScene) {
            auto at = std::find_if(records.begin(), records.end(), [this](const auto& r) { return r.first == behindScene; });
            std::pair<uint32_t, Bytes> moved = *at;
            records.erase(at);
            auto scenePlace = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.first == 3; });
            records.insert(scenePlace + 1, moved);
        }
        if (sceneLast) {
            auto scenePlace = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.first == 3; });
            std::pair<uint32_t, Bytes> moved = *scenePlace;
            records.erase(scenePlace);
            records.push_back(moved);
        }
        return StateInOrder(records);
    }
};

template <typename T>
T* Held(asIScriptObject* root, asUINT property)
{
    return *static_cast<T**>(root->GetAddressOfProperty(property));
}

} // namespace

class SceneStates : public SceneStateHost {};

// Goes from bytes to objects, to script, and back to bytes. The order matters: the script check
// has to run before the save, as it fills the per-query lists that the save is expected to empty.
TEST_F(SceneStates, ALevelLessSceneWithAnEntityAndAShapeReadsFieldByField)
{
    const std::string state = FlatFixture().State(*this);
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;

    lmScene* scene = Held<lmScene>(root, 0);
    auto* hero = Held<asIScriptObject>(root, 1);
    lmCollisionShape* shape = Held<lmCollisionShape>(root, 2);
    ASSERT_TRUE(scene && hero && shape);
    EXPECT_EQ("", scene->GetLevelName());
    EXPECT_EQ(13u, scene->nextEntityUid);
    EXPECT_EQ(111u, scene->nextPropUid);
    EXPECT_EQ(2.5f, scene->GetPropTimer());
    ASSERT_EQ(2, scene->GetCameraCount());
    EXPECT_EQ(1, scene->GetCurrentCamera());
    const lmCamera camera = scene->GetCamera(1);
    EXPECT_TRUE(camera.x == 300 && camera.y == -200 && camera.zoom == 0.5f && camera.rotation == 15);
    EXPECT_TRUE(camera.scale_x == 1 && camera.scale_y == 1) << "scales are not in the record";
    EXPECT_EQ(0u, scene->GetPreparedCount());
    EXPECT_EQ(77u, scene->GetStarSprite());
    EXPECT_EQ(-1, scene->scalePropsOverride);
    EXPECT_EQ(19u, scene->GetDefaultCollisionLayer());
    EXPECT_EQ(555u, scene->GetTileSprite(1, 3));
    EXPECT_EQ(66u, scene->GetFilthSprite(2));
    EXPECT_EQ(67u, scene->GetFilthSprite(10));
    EXPECT_EQ(8u, scene->GetPropSet(5));
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{1u << 24 | 2u << 12 | 3u, 99}}), scene->GetPropLookupTable());
    EXPECT_EQ(nullptr, scene->GetReplay());
    EXPECT_EQ(nullptr, scene->GetStreaming());
    EXPECT_EQ(nullptr, scene->GetWind());
    EXPECT_EQ(nullptr, scene->GetParticleEngine());
    EXPECT_EQ(0, scene->locationKind);

    ASSERT_EQ(1u, scene->GetGlobalEntities().size());
    lmEntity* entity = scene->GetGlobalEntities()[0];
    EXPECT_TRUE(scene->GetPendingEntities().empty());
    EXPECT_EQ((std::map<uint32_t, lmEntity*>{{12, entity}}), scene->GetUidMap());
    EXPECT_EQ(12u, entity->GetUid());
    EXPECT_TRUE(entity->global);
    EXPECT_EQ(0, entity->streamState);
    EXPECT_TRUE(entity->GetInitialised() && !entity->GetStreamStep() && !entity->GetStreamOut() &&
                entity->GetStreamPersist());
    EXPECT_EQ(scene, entity->scene);
    EXPECT_EQ(nullptr, entity->segment);
    EXPECT_EQ(hero, entity->GetScriptObject());
    EXPECT_EQ(lmVector2(100, -50), entity->GetPosition()) << "the property pointers point into the hero";
    EXPECT_TRUE(entity->GetInt(0) == 1 && entity->GetInt(2) == 3 && entity->GetFlag());

    lmCollisionRegion* region = scene->GetCollisionRegion();
    ASSERT_NE(nullptr, region);
    EXPECT_EQ(scene, region->GetScene());
    // Both directions are compared: the region holds the shape in its slot, and the shape points
    // to the region. The state stores the two separately.
    EXPECT_EQ(std::vector<lmCollisionShape*>{shape}, region->Slots());
    EXPECT_EQ(region, shape->region);
    EXPECT_EQ(4u, shape->GetCollisionType());
    const lmRectangle<float> r = shape->GetCollisionRect();
    EXPECT_TRUE(r.top == -10 && r.left == -5 && r.bottom == 10 && r.right == 5);
    EXPECT_EQ(1, shape->freeze);
    EXPECT_EQ(entity, shape->GetEntityObject());
    // check_flat queries a rectangle and calls prepare_all, so one collision and one prepared
    // element are left behind for the counts below.
    EXPECT_EQ("", Check(root, "check_flat")) << "the scene answers queries with what it read";

    // Saving empties the per-query lists: a result read before is gone.
    EXPECT_EQ(1u, scene->GetCollisionCount());
    EXPECT_EQ(1u, scene->GetPreparedCount());
    // Compared as hex so that a mismatch shows readable bytes; equality means that nothing was
    // lost, added or moved, including in fields not read above.
    EXPECT_EQ(Hex(state), Hex(Save(root))) << "our writer gives the fixture back";
    EXPECT_EQ(0u, scene->GetCollisionCount());
    EXPECT_EQ(0u, scene->GetPreparedCount());
    root->Release();
    CollectAll();
}

TEST_F(SceneStates, ALevelSceneWithItsStreamingReadsFieldByField)
{
    const std::string state = LevelFixture().State(*this);
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    lmScene* scene = Held<lmScene>(root, 0);
    lmSceneStreaming* streaming = scene->GetStreaming();
    ASSERT_NE(nullptr, streaming);
    EXPECT_EQ("lvl", scene->GetLevelName());
    EXPECT_EQ(20u, scene->GetLayerCount()) << "taken from the streaming state";
    EXPECT_EQ(8, streaming->GetStepWindow());
    EXPECT_EQ(2, scene->GetRunningFilthTotal());
    EXPECT_EQ(1, scene->GetRunningFilthBlockTotal());
    EXPECT_TRUE(streaming->GetPendingUnload().empty());

    lmSegmentMap& map = streaming->GetMap();
    EXPECT_EQ(1u, map.GetStreamWidth());
    EXPECT_EQ(1u, map.GetWindowSide());
    EXPECT_EQ((lmSegmentMap::Centres{{0, 0}}), map.GetCentres());
    EXPECT_EQ(streaming, map.owner);
    lmSceneSegment* segment = map.GetSegment(0, 0);
    ASSERT_NE(nullptr, segment);
    EXPECT_EQ(scene, segment->scene);
    EXPECT_EQ(7, segment->InternalGet()->version);
    // The expected tile has byte 13 at 0, whatever the fixture's tile holds there: the other bytes
    // are what a segment gives back.
    lmSceneTileData tile = SegmentFixture::Tile();
    tile.bytes[13] = 0;
    EXPECT_EQ(tile, scene->GetTileData(5, 4, 19));
    EXPECT_EQ(SegmentFixture::Filth().GetSides(), scene->GetTileFilth(5, 4).GetSides());

    lmSceneRegionManager* manager = streaming->GetRegionManager();
    EXPECT_EQ(scene, manager->scene);
    EXPECT_EQ("0403020108070605", manager->GetCurrentHash()) << "the hash bytes in memory order";
    EXPECT_EQ("1413121118171615", manager->GetOriginalHash());
    EXPECT_EQ(5, manager->backdropWindow);
    EXPECT_TRUE(manager->Diffs().empty());
    ASSERT_EQ(1u, manager->Regions().size());
    lmSceneRegion* region = manager->Regions().at(0);
    EXPECT_TRUE(region->x == 0 && region->y == 0 && region->dirty && region->cellCount == 256);
    // Cell 0 of the region and the window must give one and the same segment, since a second copy
    // would split later changes between them.
    EXPECT_EQ(segment, region->LoadedSegments()[0]);
    ASSERT_NE(nullptr, region->GetSegmentBlob(1, 0));
    EXPECT_EQ(6u, region->GetSegmentBlob(1, 0)->GetSize());
    EXPECT_EQ(nullptr, region->GetBackdropBlob());
    EXPECT_EQ(2u, region->GetBackdropSegment()->side);

    EXPECT_EQ(Hex(state), Hex(Save(root))) << "our writer gives the fixture back";
    root->Release();
    CollectAll();
}

// A scene record may end after its emitter tables, without the location
// kind: its level is then a shipped one. Whatever record follows it, the
// kind is read only from the scene's own bytes; a record that holds it
// loads with it.
TEST_F(SceneStates, TheLocationKindIsReadOnlyFromTheScenesOwnRecord)
{
    struct Follower {
        const char* what;
        uint32_t id;  // 0: the scene's record is the last
    };
    // Wherever the scene's record ends, the bytes behind it belong to another. With the collision
    // region, id 4, that next record starts with the number 2, the very kind a present field would
    // give, so a reader that ran over the end would report 2 where 0 is expected.
    const Follower followers[] = {{"the root record", 1},       {"a script value", 2},
                                  {"the collision region", 4},  {"the streaming state", 5},
                                  {"the region manager", 6},    {"a segment", 7},
                                  {"a region", 8},              {"a backdrop segment", 9},
                                  {"the replay", 10},           {"nothing", 0}};
    for (bool withKind : {false, true}) {
        for (const Follower& follower : followers) {
            SCOPED_TRACE(std::string(follower.what) + (withKind ? ", with the kind" : ", without the kind"));
            LevelFixture fixture;
            fixture.replay = true;
            fixture.withKind = withKind;
            fixture.kind = 2;
            fixture.behindScene = follower.id;
            fixture.sceneLast = follower.id == 0;
            std::string printed;
            asIScriptObject* root = Load(fixture.State(*this), &printed);
            ASSERT_NE(nullptr, root) << printed;
            lmScene* scene = Held<lmScene>(root, 0);
            EXPECT_EQ(withKind ? 2 : 0, scene->locationKind);
            EXPECT_EQ("lvl", scene->GetLevelName());
            EXPECT_NE(nullptr, scene->GetReplay());
            EXPECT_NE(nullptr, scene->GetStreaming());
            root->Release();
            CollectAll();
        }
    }
}

// A diff region not expanded since its last snapshot writes its blob and no
// region, and comes back so, to be expanded on first use.
TEST_F(SceneStates, ADiffRegionKeptAsItsBlobComesBackSo)
{
    LevelFixture fixture;
    fixture.diff = true;
    const std::string state = fixture.State(*this);
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    const auto& diffs = Held<lmScene>(root, 0)->GetStreaming()->GetRegionManager()->Diffs();
    // Key 1 is the fixture's diff region. The 5 bytes of the blob are kept as they are, with no
    // region built from them, and the save writes the same bytes again.
    ASSERT_EQ(1u, diffs.count(1));
    EXPECT_EQ(nullptr, diffs.at(1).expanded);
    ASSERT_NE(nullptr, diffs.at(1).compressed);
    EXPECT_EQ(5u, diffs.at(1).compressed->GetSize());
    EXPECT_EQ(Hex(state), Hex(Save(root)));
    root->Release();
    CollectAll();
}

// A segment queued for unloading when the state was saved: carried after the
// windows, owned by the restored streaming state, and written to its diff
// region when the queue is processed, so that its changes come back.
TEST_F(SceneStates, ASegmentQueuedForUnloadingComesBackWithItsChanges)
{
    LevelFixture fixture;
    // The four settings go together: the centre (5, 5) puts the window away from the segment at
    // (0, 0), its one cell is empty, the queue holds 7, and the region names no loaded segment.
    // Leaving 7 in the window as well would be refused, since a segment has one holder.
    fixture.centre = {5, 5};
    fixture.cells = {0};
    fixture.pending = {7};
    fixture.loaded = {0, 0};
    const std::string state = fixture.State(*this);
    std::string printed;
    asIScriptObject* root = Load(state, &printed);
    ASSERT_NE(nullptr, root) << printed;
    lmScene* scene = Held<lmScene>(root, 0);
    lmSceneStreaming* streaming = scene->GetStreaming();
    ASSERT_EQ(1u, streaming->GetPendingUnload().size());
    EXPECT_EQ(lmSceneTileData(), scene->GetTileData(5, 4, 19)) << "in no window";
    EXPECT_EQ(Hex(state), Hex(Save(root)));

    // Processing the queue turns the segment into a diff entry. It has to come before the camera
    // moves back, so that the tile read at the end has been rebuilt from that diff.
    scene->ProcessPending();
    EXPECT_TRUE(streaming->GetPendingUnload().empty());
    EXPECT_EQ(1u, streaming->GetRegionManager()->Diffs().size()) << "its diff was written";
    // A window of one segment covers the one after its centre's.
    lmCamera camera;
    camera.x = camera.y = -700;
    scene->SetCamera(0, camera);
    scene->Update();
    lmSceneTileData tile = SegmentFixture::Tile();
    tile.bytes[13] = 0;
    EXPECT_EQ(tile, scene->GetTileData(5, 4, 19)) << "back from its diff";
    root->Release();
    CollectAll();
}

// A table of states, most of them a working fixture with a few values changed, and the text that
// each load must print. The two plain fixtures and some changed ones load, which shows that the
// rules do not refuse too much.
TEST_F(SceneStates, ScenesThatCannotBeAreRefusedAndLeaveNothing)
{
    // Each refusal says its line, then the step of the load that stopped.
    auto inflating = [](const std::string& line) { return "Save state refused: " + line + "\ninflation of object failed\n"; };
    // Inflation takes the records one at a time, so it finds what a record shows by itself or in
    // the objects it names. Rules that need both ends of a link, such as a shape and its region,
    // are judged in the final step, whose name is spelled as the load prints it.
    auto finishing = [](const std::string& line) { return "Save state refused: " + line + "\nfinlization failed\n"; };
    auto outside = [&](const std::string& path) {
        return inflating("a scene's level path " + path + " lies outside the level folders");
    };
    // Two different lines for an entity that its holder does not list: in the rows below the first
    // comes up in stream state 1, the second in states 0 and 3, where the scene's global list is
    // what counts.
    const std::string kNotHeld = finishing("an entity names a scene or segment that does not hold it");
    const std::string kNotInItsList =
        finishing("an entity that is not streamed names a scene whose global list does not hold it");
    const std::string kSceneRecord = "object 3 (lm_scene): ";
    const std::string kEntityRecord = "object 6 (lm_entity): ";
    struct Row {
        const char* what;
        std::string state;
        std::string printed;  // "": it loads
    };
    // Starts from a fresh fixture for each row, so changes do not add up, and turns it into bytes
    // at once; the fixture itself is gone when the row is loaded.
    auto flat = [&](const std::function<void(FlatFixture&)>& change) {
        FlatFixture f;
        change(f);
        return f.State(*this);
    };
    auto level = [&](const std::function<void(LevelFixture&)>& change) {
        LevelFixture f;
        change(f);
        return f.State(*this);
    };
    // Some rows change more than one value to keep other rules satisfied: with no camera the
    // current one is set to 0 too, and a window of side 2 gets four cells. In {0, 7, 0, 0} segment
    // 7, which lies at (0, 0), stands in the second cell. Keys 1 and 0 in that order descend, and
    // it is the order that is reported, not the region missing under 0.
    const std::vector<Row> rows = {
        {"the flat fixture", flat([](FlatFixture&) {}), ""},
        {"no camera", flat([](FlatFixture& f) { f.scene.cameraCount = 0; f.scene.currentCamera = 0; }),
         inflating("a scene with 0 cameras; a scene keeps 1 to 16")},
        {"a current camera beyond the list", flat([](FlatFixture& f) { f.scene.currentCamera = 2; }),
         inflating("a scene whose current camera 2 is not one of its 2")},
        {"more cameras than bytes", flat([](FlatFixture& f) { f.scene.cameraCount = 0x7FFFFFFF; }),
         inflating("a scene with 2147483647 cameras; a scene keeps 1 to 16")},
        {"prepared elements", flat([](FlatFixture& f) { f.scene.prepared = 1; }),
         inflating("a scene with 1 prepared elements; saving empties the list")},
        {"a location kind of no folder", flat([](FlatFixture& f) { f.scene.kind = 4; }),
         inflating("a scene's level of location kind 4, which names no level folder")},
        {"a level name that leaves its folder", flat([](FlatFixture& f) { f.scene.level = "../lvl"; }),
         inflating("a scene's level name ../lvl is not a level's name in its folder")},
        {"a level path outside the level folders",
         flat([](FlatFixture& f) { f.scene.kind = 5; f.scene.level = twtest::Root() + "/elsewhere"; }),
         outside(twtest::Root() + "/elsewhere")},
        {"a level path inside the level folders",
         flat([](FlatFixture& f) { f.scene.kind = 5; f.scene.level = LmGetUserDirectory() + "user/level_src/lvl"; }),
         ""},
        {"a level path that climbs out of a level folder",
         flat([](FlatFixture& f) { f.scene.kind = 5; f.scene.level = LmGetUserDirectory() + "user/level_src/../x"; }),
         outside(LmGetUserDirectory() + "user/level_src/../x")},
        {"a global entity that is a shape", flat([](FlatFixture& f) { f.scene.global = {5}; }),
         inflating(kSceneRecord + "it names object 5, which is no lm_entity")},
        {"a null global entity", flat([](FlatFixture& f) { f.scene.global = {0}; }),
         inflating("a scene lists a null entity")},
        {"an entity naming a scene that does not hold it", flat([](FlatFixture& f) {
             // Both the global list and the uid map let go of entity 6, yet the state still
             // reaches it through shape 5, so it comes in with a scene that does not list it.
             f.scene.global.clear();
             f.scene.uids.clear();
         }),
         kNotInItsList},
        {"more mapped uids than bytes", flat([](FlatFixture& f) { f.scene.uidCount = 0x7FFFFFFF; }),
         inflating(kSceneRecord + "its record ends before its fields do")},
        {"a replay that is the collision region", flat([](FlatFixture& f) { f.scene.replay = 7; }),
         inflating(kSceneRecord + "it names object 7, which is no replay")},
        {"a stream state of five", flat([](FlatFixture& f) { f.entity.streamState = 5; }),
         inflating("an entity in stream state 5; the states are 0 to 3")},
        {"an entity whose script object is the scene", flat([](FlatFixture& f) { f.entity.object = 3; }),
         inflating(kEntityRecord + "it names object 3, which is no script object")},
        {"an entity whose scene is its script object", flat([](FlatFixture& f) { f.entity.scene = 4; }),
         inflating(kEntityRecord + "it names object 4, which is no lm_scene")},
        {"a shape in no slot of the region it names", flat([](FlatFixture& f) { f.slots = {}; }),
         finishing("a collision shape names a region that holds it in no slot")},
        {"a region slot whose shape names no region", flat([](FlatFixture& f) { f.shapeRegion = 0; }),
         finishing("a collision region's slot holds a shape of another region or of none")},
        {"a scene without its collision region", flat([](FlatFixture& f) { f.scene.region = 0; }),
         inflating("a scene without its collision region")},
        {"a collision region no scene owns",
         flat([](FlatFixture& f) { f.strayRegion = true; f.shapeRegion = 8; f.slots = {}; }),
         finishing("a collision region that nothing holds")},

        {"the level fixture", level([](LevelFixture&) {}), ""},
        {"segments of 8 tiles", level([](LevelFixture& f) { f.tiles = 8; }),
         inflating("a streaming state of segments of 8 tiles and regions of 16 segments a side; a level's are 16 "
                   "and 16")},
        {"regions of 15 segments a side", level([](LevelFixture& f) { f.regionSide = 15; }),
         inflating("a region of 15 segments a side and 256 cells; a level's regions are 16 and 256")},
        {"regions of 255 cells", level([](LevelFixture& f) { f.regionCells = 255; }),
         inflating("a region of 16 segments a side and 255 cells; a level's regions are 16 and 256")},
        {"a manager of 8 segments a side", level([](LevelFixture& f) { f.managerSide = 8; }),
         inflating("a region manager of 8 segments a side; a level's regions are 16")},
        {"a backdrop window of 100 regions", level([](LevelFixture& f) { f.backdropWindow = 100; }),
         inflating("a backdrop window of 100 regions; at most 16")},
        {"windows of no side", level([](LevelFixture& f) { f.windowSide = 0; f.cells = {}; }),
         inflating("segment windows of 1 and 0 segments a side; windows take 1 to 256")},
        {"a segment in another segment's window cell",
         level([](LevelFixture& f) { f.windowSide = 2; f.cells = {0, 7, 0, 0}; }),
         finishing("a segment in a window cell that is not its own")},
        {"a segment in its own window cell and in another",
         level([](LevelFixture& f) { f.windowSide = 2; f.cells = {7, 7, 0, 0}; }),
         finishing("a segment in a window cell that is not its own")},
        {"a region cell naming a segment of another cell", level([](LevelFixture& f) { f.loaded = {5, 7}; }),
         finishing("a region cell names a segment that is not the loaded segment of that cell")},
        {"a backdrop that is also in a window", level([](LevelFixture& f) { f.cells = {9}; }),
         inflating("object 8 (region): it takes object 9, which another record holds")},
        {"a segment both in a window and queued for unloading", level([](LevelFixture& f) { f.pending = {7}; }),
         inflating("object 5 (streaming state): it takes object 7, which another record holds")},
        {"a segment nothing owns", level([](LevelFixture& f) { f.cells = {0}; }),
         finishing("a region cell names a segment that is not the loaded segment of that cell")},
        {"segments of other layers than the level's", level([](LevelFixture& f) { f.layers = 19; }),
         finishing("a streaming state holds a segment of another scene, side or layer count than its level's")},
        {"a base region of no region", level([](LevelFixture& f) { f.bases = {{0, 0}}; }),
         inflating("a base region key names no region")},
        {"a region under two keys", level([](LevelFixture& f) { f.bases = {{0, 8}, {1, 8}}; }),
         inflating("object 6 (region manager): it takes object 8, which another record holds")},
        {"base keys out of order", level([](LevelFixture& f) { f.bases = {{1, 8}, {0, 0}}; }),
         inflating("a region manager's region keys are not in ascending order, each once")},
        {"a backdrop of no segment", level([](LevelFixture& f) { f.backdrop = 0; }),
         inflating("a region without its backdrop segment")},
        {"an entity filed in a segment of its scene",
         level([](LevelFixture& f) { f.hero = true; f.filed = {12}; }), ""},
        {"an entity naming a segment of its scene that does not list it",
         level([](LevelFixture& f) { f.hero = true; }), kNotHeld},
        {"an entity added to another scene while filed",
         level([](LevelFixture& f) {
             // Segment 7 of scene 3 still lists the entity and scene 3 has it queued, while the
             // entity, in state 3, already names scene 13. This loads because 13 has it in its
             // global list; the next row drops that list entry alone and is refused.
             f.hero = true;
             f.filed = {12};
             f.entity = {3, 13, 7, 11};
             f.queued = {12};
             f.otherScene = true;
             f.otherGlobal = {12};
         }),
         ""},
        {"an entity naming a scene that does not hold it, filed in another scene's segment",
         level([](LevelFixture& f) {
             f.hero = true;
             f.filed = {12};
             f.entity = {3, 13, 7, 11};
             f.queued = {12};
             f.otherScene = true;
         }),
         kNotInItsList},
        {"an entity listed twice by its segment",
         level([](LevelFixture& f) { f.hero = true; f.filed = {12, 12}; }),
         finishing("an entity is listed twice by its segment")},
        {"an entity listed by a segment it is not filed in, as well as by its own",
         level([](LevelFixture& f) {
             // Entity 12 names segment 7, which lists it; segment 15 lists it too. The second
             // listing is what gets refused, because an entity is filed in one segment.
             f.hero = true;
             f.filed = {12};
             f.leaving = true;
             f.leavingFiled = {12};
         }),
         finishing("an entity is listed by a segment it is not filed in")},
    };
    // Two passes over the table, with blocks compared in the second, so what the first load of a
    // row makes once and keeps is not counted.
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            const long before = LiveScriptBlocks();
            std::string printed;
            asIScriptObject* root = Load(row.state, &printed);
            if (row.printed.empty()) {
                EXPECT_NE(nullptr, root) << printed;
            } else {
                // A refused load gives no root, and the whole printed text must match, so an extra
                // line fails as well.
                EXPECT_EQ(nullptr, root);
                EXPECT_EQ(row.printed, printed);
            }
            if (root)
                root->Release();
            // Runs after refused loads too: objects made before the refusal may refer to each
            // other and stay until the collector runs, which would upset the next row's count.
            CollectAll();
            if (round == 1) {
                EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
            }
        }
    }
}

// What a state makes is known to the script engine's collector, as what
// scripts make is: a cycle through a scene, an entity or a shape that the
// collector did not know would never be freed.
TEST_F(SceneStates, RestoredSceneObjectsAreKnownToTheCollector)
{
    asIScriptObject* root = Load(FlatFixture().State(*this));
    ASSERT_NE(nullptr, root);
    // The collector's objects by address. A script handle to a scene, entity or shape is the C++
    // pointer itself, so those can be looked up directly.
    std::set<void*> known;
    asUINT size = 0;
    engine->GetGCStatistics(&size);
    for (asUINT i = 0; i < size; ++i) {
        void* object = nullptr;
        if (engine->GetObjectInGC(i, nullptr, &object, nullptr) >= 0)
            known.insert(object);
    }
    lmScene* scene = Held<lmScene>(root, 0);
    EXPECT_TRUE(known.count(scene));
    EXPECT_TRUE(known.count(scene->GetGlobalEntities().at(0)));
    EXPECT_TRUE(known.count(Held<lmCollisionShape>(root, 2)));
    root->Release();
    CollectAll();
}
