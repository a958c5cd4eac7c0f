// Segment blobs: the one-tile fixture read field by field and written again
// by the writer, older heads, the scale steps of props, full blobs that
// restore a segment, diffs that hold only what changed, the prop layouts
// under the scale-props override, entity records, and blobs that are refused.
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmScenePropRecord.h"
#include "streaming/lmSceneSegmentHeader.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace twscene;
using twlevel::Bytes;
using twlevel::Own;

namespace {

// Copies the 13 bytes of a stored tile record straight into a tile, so the record must hold at
// least that many.
lmSceneTileData Tile(const Bytes& record)
{
    lmSceneTileData t;
    std::memcpy(t.bytes, record.data(), 13);
    return t;
}

// A solid tile with only its top edge set. On the collision layer it therefore adds one to the
// edge count, which the filth test below relies on.
lmSceneTileData Solid(int shape, int set, int tile)
{
    lmSceneTileData t;
    t.SetSolid(true);
    t.SetLookupIndex(short(shape));
    t.SetSpriteSet(uint8_t(set));
    t.SetSpriteTile(uint8_t(tile));
    t.SetEdge(lmSceneTileData::kTop, 9);
    return t;
}

// The caller owns the returned reference. The tests hand the prop to a segment with AddProp and
// then release their own reference, which leaves the segment to keep it alive.
lmSceneProp* NewProp(uint32_t uid, float x, float y)
{
    auto* p = new lmSceneProp();
    p->uid = uid;
    p->x = x;
    p->y = y;
    p->layerGroup = 12;
    return p;
}

// The scene is made before each test and released in TearDown, after the segments local to the
// test body are gone, so no segment outlives the scene it was built on.
class SegmentBlob : public testing::Test {
protected:
    void SetUp() override { scene = NewStreamedScene(); }
    void TearDown() override { scene->Release(); }
    // A segment as the streaming layer leaves it after loading it from a
    // base blob: its changed flags clear.
    std::unique_ptr<lmSceneSegment> Loaded(const Bytes& base)
    {
        auto s = std::make_unique<lmSceneSegment>(scene, 3, 5, 16, 20);
        // An empty base stands for a segment that was never stored, so nothing is loaded and the
        // segment stays blank.
        if (!base.empty()) {
            EXPECT_TRUE(s->LoadFromBinary(base.data(), uint32_t(base.size())));
        }
        // Cleared after the load, so that only what a test does from here on can mark the segment
        // as changed when a diff is made.
        s->EditSegment()->tilesChanged = false;
        s->EditSegment()->filthChanged = false;
        return s;
    }
    lmScene* scene = nullptr;
};

// Reads a known 43-byte blob through the head alone, then through a segment, and finally rebuilds
// it from a single SetTileLocal call. The last step must match byte for byte, which pins the
// writer's layout as well as the reader's.
TEST_F(SegmentBlob, TheOneTileBlobReadsFieldByFieldAndTheWriterWritesIt)
{
    const Bytes blob = twlevel::OneTileBlob();
    ASSERT_EQ(43u, blob.size());
    lmSceneSegmentHeader head;
    ASSERT_TRUE(head.LoadFromBinary(blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(43u, head.size);
    EXPECT_EQ(25u, head.headerLength);
    EXPECT_EQ(8, head.version);
    EXPECT_EQ(3, head.x);
    EXPECT_EQ(5, head.y);
    EXPECT_EQ(16, head.side);
    EXPECT_EQ(0, head.filthCount);
    EXPECT_EQ(0, head.enemyCount);
    EXPECT_EQ(4, head.tileEdgeCount);
    EXPECT_EQ(1, head.filthBlockCount);
    EXPECT_EQ(lmSceneSegmentHeader::kTiles, head.flags);

    lmSceneSegment read(scene, 3, 5, 16, 20);
    ASSERT_TRUE(read.LoadFromBinary(blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(Tile(twlevel::TileRecord()), read.GetTileDataLocal(2, 7, 19));
    // The neighbouring cell stays empty and layer 18 is not created, as loading makes only what
    // the blob names.
    EXPECT_FALSE(read.GetTileDataLocal(3, 7, 19).IsSolid());
    EXPECT_FALSE(read.HasLayer(18));
    EXPECT_EQ(8, read.GetSegment()->version);
    EXPECT_EQ(4, read.tileEdgeCount);
    EXPECT_EQ(1, read.filthBlockCount);
    // Loading never changes the running filth-block total.
    EXPECT_EQ(0, scene->GetRunningFilthBlockTotal());

    // With a null base the save writes a full blob. It also works out the edge and filth-block
    // counts, which is why they are checked after the save.
    lmSceneSegment written(scene, 3, 5, 16, 20);
    written.SetTileLocal(2, 7, 19, Tile(twlevel::TileRecord()));
    EXPECT_EQ(blob, Own(written.SaveToBinary(3, 5, nullptr, 0)));
    EXPECT_EQ(4, written.tileEdgeCount);
    EXPECT_EQ(1, written.filthBlockCount);

    // A segment without content saves to null, not to a blob with a bare head.
    lmSceneSegment empty(scene, 3, 5, 16, 20);
    EXPECT_EQ(nullptr, empty.SaveToBinary(3, 5, nullptr, 0));
}

// Heads of 25, 21 and 13 bytes carry different sets of counts, and a count that a head lacks must
// read 0. The tile behind the head must come out the same, so the reader has to find its parts by
// the head's own length.
TEST_F(SegmentBlob, OlderHeadsReadTheSameTileAndTheCountsTheyHave)
{
    struct Row {
        Bytes blob;
        uint32_t headLength;
        int filth, enemies, edges, blocks;
    };
    const Row rows[] = {{twlevel::OneTileBlob(), 25, 0, 0, 4, 1},
                        {twlevel::OneTileBlobV5(), 21, 2, 1, 0, 0},
                        {twlevel::OneTileBlobV4(), 13, 0, 0, 0, 0}};
    for (const Row& row : rows) {
        lmSceneSegmentHeader head;
        ASSERT_TRUE(head.LoadFromBinary(row.blob.data(), uint32_t(row.blob.size())));
        EXPECT_EQ(row.headLength, head.headerLength);
        EXPECT_EQ(row.filth, head.filthCount);
        EXPECT_EQ(row.enemies, head.enemyCount);
        EXPECT_EQ(row.edges, head.tileEdgeCount);
        EXPECT_EQ(row.blocks, head.filthBlockCount);
        // Only the tile part is present in each blob. The filth count of 2 in the second row
        // therefore comes from the head and is not counted from filth records.
        EXPECT_EQ(1u, head.flags);
        // The segment sits at (0, 0) while the first blob's head says (3, 5). Loading does not
        // demand that the two agree.
        lmSceneSegment s(scene, 0, 0, 16, 20);
        ASSERT_TRUE(s.LoadFromBinary(row.blob.data(), uint32_t(row.blob.size()))) << row.headLength;
        EXPECT_EQ(Tile(twlevel::TileRecord()), s.GetTileDataLocal(2, 7, 19));
        EXPECT_EQ(row.filth, s.filthCount);
        EXPECT_EQ(row.blocks, s.filthBlockCount);
    }
}

// Steps run from 0 to 55 on a geometric scale with step 32 as scale 1, each step about 1.177 times
// the one before. Scale 2 lands on step 36, which stands for about 1.92, so stored scales are
// approximate.
TEST(PropRecord, ScaleStepsAndTheirMagnitudes)
{
    struct Row {
        float scale;
        int step;
    };
    // The step drops the sign, so 1 and -1 share step 32. Values outside the range end at step 0
    // or 55, infinity goes to 55, and NaN must give 0 and not an undefined index.
    const Row rows[] = {{0.0f, 0}, {0.001f, 0}, {-0.001f, 0}, {1.0f, 32}, {-1.0f, 32}, {100.0f, 55},
                        {50.0f, 55}, {2.0f, 36}, {NAN, 0}, {INFINITY, 55}};
    for (const Row& row : rows)
        EXPECT_EQ(row.step, lmScenePropRecord::ScaleStep(row.scale)) << row.scale;
    EXPECT_FLOAT_EQ(1.0f, lmScenePropRecord::StepScale(32));
    EXPECT_NEAR(0.00543, lmScenePropRecord::StepScale(0), 0.00001);
    EXPECT_NEAR(42.48, lmScenePropRecord::StepScale(55), 0.01);
    EXPECT_NEAR(1.177, lmScenePropRecord::StepScale(33), 0.001);
}

// Writes tiles, filth and props in one full blob and loads it into a fresh segment, comparing
// exactly what is stored exactly and within a step what is rounded.
TEST_F(SegmentBlob, AFullBlobRestoresTilesFilthAndProps)
{
    lmSceneSegment a(scene, -2, 4, 16, 20);
    a.SetTileLocal(0, 0, 0, Solid(3, 2, 5));
    a.SetTileLocal(15, 15, 7, Solid(20, 4, 9));
    a.SetTileLocal(4, 4, 19, Solid(0, 1, 1));
    // Cell (5, 4) is left empty on purpose, to give the second filth write below nothing to sit
    // on.
    a.SetTileLocal(5, 4, 19, lmSceneTileData());
    lmSceneTileFilth filth;
    filth.bytes[0] = 0x21;  // top 1, bottom 2
    filth.bytes[1] = 0x09;  // left spikes
    filth.bytes[5] = 0x7F;
    a.SetTileFilthDataLocal(4, 4, filth);
    a.SetTileFilthDataLocal(5, 4, filth);  // on an empty cell: never stored
    struct PropRow {
        float x, y, rotation, scaleX, scaleY;
    };
    // The rows cover negative coordinates, a half that must round away from zero (-2900.5 becomes
    // -2901), a rotation just short of a full turn, and scales of either sign.
    const PropRow propRows[] = {{-1536.4f, -2900.5f, 0, 1, 1}, {-1000.6f, 3100.2f, 90.5f, 2.0f, -2.0f},
                                {-800, 3300, 359.99f, -0.3f, 0.3f}};
    uint32_t uid = 500;
    for (const PropRow& row : propRows) {
        lmSceneProp* p = NewProp(uid++, row.x, row.y);
        p->rotation = row.rotation;
        p->scaleX = row.scaleX;
        p->scaleY = row.scaleY;
        // 63 and 4095 have all their low 6 and 12 bits set, so a field packed too narrow or
        // shifted by a bit would change them on the way back.
        p->propSet = 63;
        p->propGroup = 4095;
        p->propIndex = 17;
        p->palette = 200;
        a.AddProp(p);
        p->Release();
    }
    // Saved under x 14 although the segment is at x -2. The props must still come back with
    // segmentX -2, the loading segment's own position.
    const Bytes blob = Own(a.SaveToBinary(14, 4, nullptr, 0));
    ASSERT_FALSE(blob.empty());
    // The collision tile's one solid edge, less its one spike side.
    EXPECT_EQ(0, a.tileEdgeCount);
    // Top 1 and bottom 2 count as filth. The left side's 9 is a spike and counts against the edges
    // instead.
    EXPECT_EQ(2, a.filthCount);

    lmSceneSegment b(scene, -2, 4, 16, 20);
    ASSERT_TRUE(b.LoadFromBinary(blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(a.GetTileDataLocal(0, 0, 0), b.GetTileDataLocal(0, 0, 0));
    EXPECT_EQ(a.GetTileDataLocal(15, 15, 7), b.GetTileDataLocal(15, 15, 7));
    EXPECT_EQ(a.GetTileDataLocal(4, 4, 19), b.GetTileDataLocal(4, 4, 19));
    EXPECT_EQ(0, std::memcmp(filth.bytes, b.GetTileFilthLocal(4, 4).bytes, 12));
    EXPECT_EQ(0, b.GetTileFilthLocal(5, 4).bytes[0]);
    EXPECT_EQ(2, b.filthCount);  // the sides of values 1 to 7
    ASSERT_EQ(3u, b.Props().size());
    for (size_t i = 0; i < 3; ++i) {
        const lmSceneProp* p = b.Props()[i];
        const PropRow& row = propRows[i];
        EXPECT_EQ(500 + i, p->uid);
        EXPECT_EQ(std::round(row.x), p->x);
        EXPECT_EQ(std::round(row.y), p->y);
        // Rotation is kept in steps of a 65536th of a turn, about 0.0055 degrees, so it is
        // compared within one step.
        EXPECT_NEAR(std::fmod(row.rotation, 360.0f), p->rotation, 360.0f / 65536);
        // Only the step's magnitude survives, so -0.3 is compared with the scale of its step, and
        // the signs of both axes are checked apart from it below.
        EXPECT_FLOAT_EQ(lmScenePropRecord::StepScale(lmScenePropRecord::ScaleStep(row.scaleX)),
                        std::fabs(p->scaleX));
        EXPECT_EQ(row.scaleX > 0, p->scaleX > 0);
        EXPECT_EQ(row.scaleY > 0, p->scaleY > 0);
        EXPECT_EQ(63u, p->propSet);
        EXPECT_EQ(4095u, p->propGroup);
        EXPECT_EQ(17u, p->propIndex);
        EXPECT_EQ(200u, p->palette);
        EXPECT_EQ(12u, p->layerGroup);
        EXPECT_EQ(-2, p->segmentX);
    }
}

// Each case starts from the same base, makes one change and saves against that base. The diff must
// name just the part that changed, and base plus diff must show the change.
TEST_F(SegmentBlob, DiffsHoldOnlyWhatChanged)
{
    lmSceneSegment source(scene, 3, 5, 16, 20);
    source.SetTileLocal(1, 1, 19, Solid(0, 1, 1));
    source.SetTileLocal(2, 1, 19, Solid(0, 1, 1));
    for (uint32_t uid : {700u, 701u}) {
        lmSceneProp* p = NewProp(uid, 3 * 768 + 100.0f, 5 * 768 + 100.0f);
        source.AddProp(p);
        p->Release();
    }
    const Bytes base = Own(source.SaveToBinary(3, 5, nullptr, 0));
    ASSERT_FALSE(base.empty());
    // Passing the base makes the save write only the differences. When there are none, the result
    // is empty.
    auto diffOf = [&](lmSceneSegment& s) { return Own(s.SaveToBinary(3, 5, base.data(), uint32_t(base.size()))); };
    // A diff is not complete in itself: the base is loaded first and the diff is laid over it in
    // the same segment.
    auto replay = [&](const Bytes& diff) {
        auto s = Loaded(base);
        if (!diff.empty()) {
            EXPECT_TRUE(s->LoadFromBinary(diff.data(), uint32_t(diff.size())));
        }
        return s;
    };

    // Loaded from its base and not changed: no diff.
    EXPECT_TRUE(diffOf(*Loaded(base)).empty());

    struct Case {
        const char* what;
        std::function<void(lmSceneSegment&)> change;
        uint32_t flags;                                  // part flags of the diff, 0 for none
        std::function<void(lmSceneSegment&)> check;      // on base + diff
    };
    // Changes are judged by what would be stored. Moving a prop from 2404 to 2404.3 still rounds
    // to 2404 and gives no diff, while scale 1 to 2 moves from step 32 to 36 and does. Rewriting
    // an equal tile also gives none, though the write took place.
    const Case cases[] = {
        {"a prop removed", [](lmSceneSegment& s) { s.RemoveProp(s.GetPropByUid(700)); },
         lmSceneSegmentHeader::kProps,
         [](lmSceneSegment& s) {
             EXPECT_EQ(nullptr, s.GetPropByUid(700));
             EXPECT_NE(nullptr, s.GetPropByUid(701));
         }},
        {"a prop's scale from 1 to 2", [](lmSceneSegment& s) { s.GetPropByUid(701)->scaleX = 2.0f; },
         lmSceneSegmentHeader::kProps,
         [](lmSceneSegment& s) { EXPECT_NEAR(2.0f, s.GetPropByUid(701)->scaleX, 0.2f); }},
        {"a prop moved by 0.3", [](lmSceneSegment& s) { s.GetPropByUid(701)->x += 0.3f; }, 0, nullptr},
        {"a solid tile emptied",
         [](lmSceneSegment& s) { s.SetTileLocal(2, 1, 19, lmSceneTileData()); }, lmSceneSegmentHeader::kTiles,
         [](lmSceneSegment& s) {
             EXPECT_FALSE(s.GetTileDataLocal(2, 1, 19).IsSolid());
             EXPECT_TRUE(s.GetTileDataLocal(1, 1, 19).IsSolid());
         }},
        {"a tile written with what it held", [](lmSceneSegment& s) { s.SetTileLocal(1, 1, 19, Solid(0, 1, 1)); }, 0,
         nullptr},
        {"filth on an empty cell",
         [](lmSceneSegment& s) {
             lmSceneTileFilth f;
             f.bytes[0] = 0x11;
             s.SetTileFilthDataLocal(9, 9, f);
         },
         0, nullptr},
        {"filth on a solid cell",
         [](lmSceneSegment& s) {
             lmSceneTileFilth f;
             f.bytes[0] = 0x11;
             s.SetTileFilthDataLocal(1, 1, f);
         },
         lmSceneSegmentHeader::kFilth,
         [](lmSceneSegment& s) { EXPECT_EQ(0x11, s.GetTileFilthLocal(1, 1).bytes[0]); }},
        {"a tile on a new layer", [](lmSceneSegment& s) { s.SetTileLocal(0, 15, 4, Solid(1, 2, 3)); },
         lmSceneSegmentHeader::kTiles,
         [](lmSceneSegment& s) { EXPECT_EQ(Solid(1, 2, 3), s.GetTileDataLocal(0, 15, 4)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Loaded(base);
        c.change(*s);
        const Bytes diff = diffOf(*s);
        // These rows have no check function and no head to read, so an empty diff ends the case.
        if (!c.flags) {
            EXPECT_TRUE(diff.empty());
            continue;
        }
        lmSceneSegmentHeader head;
        ASSERT_TRUE(head.LoadFromBinary(diff.data(), uint32_t(diff.size())));
        // Equality, not a bit test: a tile change must not drag the props or the filth along.
        EXPECT_EQ(c.flags, head.flags);
        c.check(*replay(diff));
    }

    // The removal is exactly one record naming the prop.
    auto s = Loaded(base);
    s->RemoveProp(s->GetPropByUid(700));
    const Bytes diff = diffOf(*s);
    // The 25-byte head, a 2-byte record count and one 4-byte record make 31 bytes. A removal needs
    // no position or scale, so its record ends after the uid.
    ASSERT_EQ(25u + 2 + 4, diff.size());
    EXPECT_EQ(1, diff[25]);
    uint32_t record = 0;
    // Copied out because offset 27 is not aligned for a 32-bit read. The top bit marks the record
    // as a removal and the other bits hold uid 700.
    std::memcpy(&record, diff.data() + 27, 4);
    EXPECT_EQ(700u | 0x80000000u, record);
}

// Checks two counts at the edge of their width: a layer count that wraps and a prop count that is
// cut off.
TEST_F(SegmentBlob, CountsPastTheirFieldsAreKeptWhole)
{
    // 256 layers with a tile each: the 8-bit layer count reads 0 for 256.
    lmSceneSegment wide(scene, 0, 0, 16, 256);
    // Each layer gets its tile in a cell of its own, such as (3, 1) for layer 19, so layers mixed
    // up on loading would show.
    for (unsigned l = 0; l < 256; ++l)
        wide.SetTileLocal(int(l % 16), int(l / 16), l, Solid(0, 1, int(l % 200) + 1));
    const Bytes blob = Own(wide.SaveToBinary(0, 0, nullptr, 0));
    EXPECT_EQ(0, blob[25]);
    lmSceneSegment back(scene, 0, 0, 16, 256);
    ASSERT_TRUE(back.LoadFromBinary(blob.data(), uint32_t(blob.size())));
    // Steps of 51 sample layers 0, 51, 102, 153, 204 and 255, which takes in both the first and
    // the last.
    for (unsigned l = 0; l < 256; l += 51)
        EXPECT_EQ(wide.GetTileDataLocal(l % 16, l / 16, l), back.GetTileDataLocal(l % 16, l / 16, l)) << l;

    // More props than a 16-bit count holds: the first 65535 are stored and
    // the blob stays readable.
    lmSceneSegment crowded(scene, 0, 0, 16, 20);
    // 65536 is one more than 16 bits can count. Written unchecked the count would wrap to 0, and
    // the records behind it would no longer match it.
    for (uint32_t uid = 1; uid <= 65536; ++uid) {
        lmSceneProp* p = NewProp(uid, 10, 10);
        crowded.AddProp(p);
        p->Release();
    }
    Bytes props;
    const std::string out = CaptureDebug([&] { props = Own(crowded.SaveToBinary(0, 0, nullptr, 0)); });
    // The dropped prop is reported in a single line of output, not silently.
    EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
    lmSceneSegment read(scene, 0, 0, 16, 20);
    ASSERT_TRUE(read.LoadFromBinary(props.data(), uint32_t(props.size())));
    EXPECT_EQ(65535u, read.Props().size());
}

// Override 0 lets the blob's version decide, with 7 read as scaled and 6 as plain. Override 1
// forces the scaled layout and 2 the plain one, whatever the version.
TEST_F(SegmentBlob, PropLayoutsFollowTheScalePropsOverride)
{
    // A prop of scale 100 (step 55: nibbles 3 and 2): read scaled it is 42.5
    // at x 100; read plain the nibble is a fraction of x and the scale 1.
    lmSceneSegment s(scene, 0, 0, 16, 20);
    lmSceneProp* p = NewProp(9, 100, 100);
    p->scaleX = 100.0f;
    s.AddProp(p);
    p->Release();
    Bytes blob = Own(s.SaveToBinary(0, 0, nullptr, 0));
    struct Row {
        int override_;
        uint16_t version;
        bool scaled;
    };
    const Row rows[] = {{0, 6, false}, {0, 7, true}, {1, 6, true}, {1, 7, true}, {2, 6, false}, {2, 7, false}};
    for (const Row& row : rows) {
        // Byte 4 holds the version. Patching it lets identical prop bytes be read as either
        // version, so any difference comes from the reader's choice of layout.
        blob[4] = uint8_t(row.version);
        // The override lives in the scene and is consulted while loading, so it has to be set
        // before LoadFromBinary.
        scene->SetScalePropsOverride(row.override_);
        lmSceneSegment read(scene, 0, 0, 16, 20);
        ASSERT_TRUE(read.LoadFromBinary(blob.data(), uint32_t(blob.size())));
        ASSERT_EQ(1u, read.Props().size());
        const lmSceneProp* q = read.Props()[0];
        SCOPED_TRACE(testing::Message() << "override " << row.override_ << ", version " << row.version);
        if (row.scaled) {
            EXPECT_NEAR(42.48f, q->scaleX, 0.01f);
            EXPECT_EQ(100.0f, q->x);
        } else {
            EXPECT_EQ(1.0f, q->scaleX);
            // In the plain layout the scale nibble shifts x by less than one unit, so x is near
            // 100 but must not equal it.
            EXPECT_NE(100.0f, q->x);
            EXPECT_NEAR(100.0f, q->x, 1.0f);
        }
    }
}

// Each row breaks one rule of the format. The blob must fail both CheckBinary and the load, and a
// refused load must leave the segment as it was.
TEST_F(SegmentBlob, BadBlobsAreRefusedAndChangeNothing)
{
    const Bytes good = twlevel::OneTileBlob();
    // Works on a copy of the good blob, so each patched row differs from a valid blob only in the
    // bytes given.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        size_t i = at;
        for (uint8_t v : bytes)
            b[i++] = v;
        return b;
    };
    Bytes entities = good;  // part flags 4, no records, a class-name stream longer than the blob
    entities[21] = 4;
    entities.resize(25);
    twlevel::Append(entities, {0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});
    // The size field is brought in line with the new length. Otherwise the size check would refuse
    // the blob before the fault under test is reached. One byte is enough, as these blobs stay
    // below 256 bytes.
    entities[0] = uint8_t(entities.size());
    Bytes props = good;  // part flags 8 and 3 records of which one fits
    props[21] = 8;
    props.resize(25);
    // After the count of 3 comes one complete removal record for uid 5. The record for uid 6 lacks
    // the removal bit, so it needs more than the 4 bytes that are left.
    twlevel::Append(props, {0x03, 0x00, 0x05, 0x00, 0x00, 0x80, 0x06, 0x00, 0x00, 0x00});
    props[0] = uint8_t(props.size());
    // Room past the parts: a zero byte after the tile part, and one between
    // an empty entity part and its class-name stream's length.
    Bytes padded = good;
    padded.push_back(0);
    padded[0] = uint8_t(padded.size());
    Bytes noEntities = good;
    noEntities[21] = 4;
    noEntities.resize(25);
    twlevel::Append(noEntities, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    noEntities[0] = uint8_t(noEntities.size());
    // The unpadded form must pass first. That shows that the single byte inserted below is the
    // reason for the refusal.
    ASSERT_TRUE(lmSceneSegment::CheckBinary(noEntities.data(), uint32_t(noEntities.size()), 20, 16, nullptr));
    Bytes paddedEntities = noEntities;
    // Offset 27 is just behind the 2-byte record count. The zero byte moves the stream's length
    // along by one, and the parts no longer fill the blob exactly.
    paddedEntities.insert(paddedEntities.begin() + 27, 0);
    paddedEntities[0] = uint8_t(paddedEntities.size());
    struct Row {
        const char* what;
        Bytes blob;
        uint32_t length;
    };
    // The length is given apart from the blob so that a row can claim fewer bytes than it has, as
    // with 42 for a head that says 43. Layers run from 0 to 19 and cells from 0 to 15, so layer 20
    // and x 18 are both outside.
    const Row rows[] = {
        {"shorter than a head", Bytes(good.begin(), good.begin() + 5), 5},
        {"size below its head", patched(0, {20}), 43},
        {"size past the length", good, 42},
        {"another side", patched(8, {8}), 43},
        {"layer 20 of 20", patched(26, {20}), 43},
        {"tile x 18", patched(28, {0xC8}), 43},  // x = 18, y = 7 as before
        {"more tiles than bits", patched(27, {0x05}), 43},
        {"two layer entries, one present", patched(25, {2}), 43},
        {"a class-name stream longer than its part", entities, uint32_t(entities.size())},
        {"prop records past the end", props, uint32_t(props.size())},
        {"a byte past its parts", padded, uint32_t(padded.size())},
        {"a byte inside its entity part", paddedEntities, uint32_t(paddedEntities.size())},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const char* fault = nullptr;
        EXPECT_FALSE(lmSceneSegment::CheckBinary(row.blob.data(), row.length, 20, 16, &fault));
        EXPECT_NE(nullptr, fault);
        lmSceneSegment s(scene, 0, 0, 16, 20);
        // The tile sits in the very cell the good blob would write, with another sprite, so even a
        // load that stopped halfway would be seen to have overwritten it.
        s.SetTileLocal(2, 7, 19, Solid(0, 2, 2));
        const std::string out = CaptureDebug([&] { EXPECT_FALSE(s.LoadFromBinary(row.blob.data(), row.length)); });
        // One refusal prints one line, so a loader that reported the same fault twice would fail
        // here.
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
        EXPECT_EQ(Solid(0, 2, 2), s.GetTileDataLocal(2, 7, 19));
        EXPECT_TRUE(s.Props().empty());
    }
    // A blob past the layer count of a backdrop segment (1 layer, side 2).
    EXPECT_FALSE(lmSceneSegment::CheckBinary(good.data(), 43, 1, 16, nullptr));
    EXPECT_TRUE(lmSceneSegment::CheckBinary(twlevel::BackdropBlob().data(), 49, 1, 2, nullptr));
}

// ---- entity records ----------------------------------------------------------------

class SegmentEntities : public SceneHost {
protected:
    void SetUp() override
    {
        SceneHost::SetUp();
        scene = NewStreamedScene(host);
    }
    void TearDown() override
    {
        scene->Release();
        SceneHost::TearDown();
    }
    // Takes over the reference that NewEntity gave the caller: the segment gets the entity and the
    // local reference is dropped. The uid and the persist flag are set before filing.
    void File(lmSceneSegment& s, lmEntity* e, uint32_t uid, bool persist = true)
    {
        e->uid = uid;
        e->SetStreamPersist(persist);
        s.AddEntity(e);
        e->Release();
    }
    lmScene* scene = nullptr;
};

// The weight needs both the "enemy_" prefix and an integer property named exactly life_max. The
// moth's is a float, the rat's has a longer name, the wolf has none and the bear lacks the prefix,
// so all of them weigh 0.
TEST_F(SegmentEntities, EnemyWeightIsLifeMaxOfEnemyClassesOnlyFromAnInteger)
{
    struct Row {
        const char* className;
        uint32_t weight;
    };
    const Row rows[] = {{"enemy_bear", 9}, {"enemy_wolf", 0}, {"enemy_moth", 0},
                        {"enemy_rat", 0},  {"bear", 0},       {"gem", 0}};
    for (const Row& row : rows) {
        lmEntity* e = NewEntity(0, 0, row.className);
        ASSERT_NE(nullptr, e) << row.className;
        EXPECT_EQ(row.weight, host->IsEntityEnemy(e)) << row.className;
        e->Release();
    }
}

// Follows entities through a full save, a load, a diff against the base and a removal, with one
// non-persistent entity that must never reach the blob.
TEST_F(SegmentEntities, PersistentEntitiesRoundTripAndDiffByRecord)
{
    lmSceneSegment a(scene, 0, 0, 16, 20);
    File(a, NewEntity(100, 100, "gem"), 21);
    File(a, NewEntity(200, 100, "enemy_bear"), 22);
    File(a, NewEntity(300, 100, "z_marker"), 23);
    File(a, NewEntity(400, 100, "gem"), 24, false);
    const Bytes base = Own(a.SaveToBinary(0, 0, nullptr, 0));
    ASSERT_FALSE(base.empty());
    // The enemy count is a sum of weights, not a number of entities: the single bear brings its
    // life_max of 9.
    EXPECT_EQ(9, a.enemyCount);
    lmSceneSegmentHeader head;
    ASSERT_TRUE(head.LoadFromBinary(base.data(), uint32_t(base.size())));
    EXPECT_EQ(lmSceneSegmentHeader::kEntities, head.flags);

    lmSceneSegment b(scene, 0, 0, 16, 20);
    ASSERT_TRUE(b.LoadFromBinary(base.data(), uint32_t(base.size())));
    // Three of the four come back, in the order they were filed. Uid 24 was not persistent and is
    // absent.
    ASSERT_EQ(3u, b.Entities().size());
    const char* classes[] = {"gem", "enemy_bear", "z_marker"};
    for (size_t i = 0; i < 3; ++i) {
        lmEntity* e = b.Entities()[i];
        EXPECT_EQ(21 + i, e->uid);
        EXPECT_STREQ(classes[i], e->GetScriptObject()->GetObjectType()->GetName());
        EXPECT_TRUE(e->GetStreamPersist());
        // Loading creates the script object but does not initialise the entity. It is only filed
        // in the segment.
        EXPECT_FALSE(e->GetInitialised());
        EXPECT_EQ(lmEntity::kFiled, e->streamState);
    }
    EXPECT_EQ(9, b.enemyCount);

    // Against its base: the "z_" entity (its class travels in the name
    // stream only in full records) is all that differs.
    b.EditSegment()->tilesChanged = false;
    Bytes diff = Own(b.SaveToBinary(0, 0, base.data(), uint32_t(base.size())));
    ASSERT_FALSE(diff.empty());
    lmSceneSegmentHeader diffHead;
    ASSERT_TRUE(diffHead.LoadFromBinary(diff.data(), uint32_t(diff.size())));
    EXPECT_EQ(1, diff[25]);
    // In a diff this field holds the change against the base, here 9 - 9 = 0. That is why it is
    // signed.
    EXPECT_EQ(0, diffHead.enemyCount);

    // Removing the enemy: a removal record, and the stored life of its kind
    // taken off.
    b.RemoveEntity(b.GetEntityByUid(22));
    diff = Own(b.SaveToBinary(0, 0, base.data(), uint32_t(base.size())));
    ASSERT_TRUE(diffHead.LoadFromBinary(diff.data(), uint32_t(diff.size())));
    // The "z_" record is still there and the removal of uid 22 joins it. The total weight falls
    // from 9 to 0, so the head says -9.
    EXPECT_EQ(2, diff[25]);
    EXPECT_EQ(-9, diffHead.enemyCount);
    lmSceneSegment c(scene, 0, 0, 16, 20);
    ASSERT_TRUE(c.LoadFromBinary(base.data(), uint32_t(base.size())));
    // The diff goes on top of the base. Its "z_" record names an entity that is already there and
    // must not add a second one, which leaves the gem and the marker.
    ASSERT_TRUE(c.LoadFromBinary(diff.data(), uint32_t(diff.size())));
    EXPECT_EQ(nullptr, c.GetEntityByUid(22));
    EXPECT_EQ(2u, c.Entities().size());

    // Only non-persistent entities: no entity part at all.
    lmSceneSegment d(scene, 0, 0, 16, 20);
    File(d, NewEntity(100, 100, "gem"), 30, false);
    EXPECT_EQ(nullptr, d.SaveToBinary(0, 0, nullptr, 0));
}

// A region's backdrop holds props alone: a backdrop blob with entity records
// (which no save makes: a backdrop never lists an entity) is refused whole,
// as an entity there would sit in no window, never streamed in.
TEST_F(SegmentEntities, ABackdropBlobWithEntitiesIsRefused)
{
    // Filing and saving do not look at the kind of segment, so a blob with an entity record can be
    // made here for the reader to refuse.
    lmSceneSegment written(scene, 0, 0, lmSceneSegment::kBackdropSide, 1);
    File(written, NewEntity(10, 10, "gem"), 21);
    const Bytes blob = Own(written.SaveToBinary(0, 0, nullptr, 0));
    ASSERT_FALSE(blob.empty());
    const char* fault = nullptr;
    // The side and layer count passed in are what tell the check that this is a backdrop.
    EXPECT_FALSE(lmSceneSegment::CheckBinary(blob.data(), uint32_t(blob.size()), 1, lmSceneSegment::kBackdropSide,
                                             &fault));
    EXPECT_STREQ("a backdrop segment holds no entities", fault);
    lmSceneSegment backdrop(scene, 0, 0, lmSceneSegment::kBackdropSide, 1);
    const std::string out =
        CaptureDebug([&] { EXPECT_FALSE(backdrop.LoadFromBinary(blob.data(), uint32_t(blob.size()))); });
    // The load reports the same fault text as the check, with the segment's position in front, and
    // creates no entity.
    EXPECT_EQ("Segment 0,0: stored blob refused (a backdrop segment holds no entities)\n", out);
    EXPECT_TRUE(backdrop.Entities().empty());
}

} // namespace
