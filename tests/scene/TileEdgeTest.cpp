// Writing tiles through the scene: the edge rules (which tile draws a shared
// edge, which sides are solid surfaces) and the end rules (caps and end
// angles), worked out by hand from the rules.
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <memory>
#include <random>

using namespace twscene;

namespace {

// The four edge values of a tile, top, bottom, left, right.
struct Edges {
    unsigned top, bottom, left, right;
};

Edges EdgesOf(const lmSceneTileData& d)
{
    return {d.GetEdgeTop(), d.GetEdgeBottom(), d.GetEdgeLeft(), d.GetEdgeRight()};
}

void ExpectEdges(const lmSceneTileData& d, Edges want, const char* what)
{
    const Edges got = EdgesOf(d);
    EXPECT_EQ(want.top, got.top) << what << " top";
    EXPECT_EQ(want.bottom, got.bottom) << what << " bottom";
    EXPECT_EQ(want.left, got.left) << what << " left";
    EXPECT_EQ(want.right, got.right) << what << " right";
}

// The eight end-angle bytes.
void ExpectEnds(const lmSceneTileData& d, std::initializer_list<int> want, const char* what)
{
    int i = 0;
    for (int w : want) {
        EXPECT_EQ(w, d.GetEndAngle(int8_t(i))) << what << " end " << i;
        ++i;
    }
}

TEST(TileEdges, ALoneSquareIsCappedAllRound)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 3, 4, 0);
    ExpectEdges(At(s.get(), 3, 4), {15, 15, 15, 15}, "square");
    ExpectEnds(At(s.get(), 3, 4), {0, 0, 0, 0, 0, 0, 0, 0}, "square");
}

TEST(TileEdges, EqualNeighboursShareNoEdgeWhereverTheSegmentBorderRuns)
{
    // Within a segment, and across the border between segments 0 and 1.
    for (int x : {3, 15}) {
        ScenePtr s(NewStreamedScene());
        Put(s.get(), x, 4, 0);
        Put(s.get(), x + 1, 4, 0);
        ExpectEdges(At(s.get(), x, 4), {11, 11, 15, 0}, "left tile");
        ExpectEdges(At(s.get(), x + 1, 4), {13, 13, 0, 15}, "right tile");
        ExpectEnds(At(s.get(), x, 4), {0, 0, 0, 0, 0, 0, 0, 0}, "left tile");
        ExpectEnds(At(s.get(), x + 1, 4), {0, 0, 0, 0, 0, 0, 0, 0}, "right tile");
    }
}

TEST(TileEdges, BetweenDifferentTilesTheLastWrittenDrawsTheSharedEdge)
{
    for (bool leftFirst : {true, false}) {
        ScenePtr s(NewStreamedScene());
        if (leftFirst) {
            Put(s.get(), 3, 4, 0, 1, 1);
            Put(s.get(), 4, 4, 0, 2, 1);
        } else {
            Put(s.get(), 4, 4, 0, 2, 1);
            Put(s.get(), 3, 4, 0, 1, 1);
        }
        // Drawn without collision (1), capped at both ends.
        EXPECT_EQ(leftFirst ? 0u : 7u, At(s.get(), 3, 4).GetEdgeRight());
        EXPECT_EQ(leftFirst ? 7u : 0u, At(s.get(), 4, 4).GetEdgeLeft());
    }
    // A tile without a sprite draws nothing: its neighbour draws the edge.
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 3, 4, 0, 1, 1);
    Put(s.get(), 4, 4, 0, 1, 0);
    EXPECT_EQ(7u, At(s.get(), 3, 4).GetEdgeRight());
    EXPECT_EQ(0u, At(s.get(), 4, 4).GetEdgeLeft());
}

TEST(TileEdges, TwoTileSlopeHasFixedEndsTowardItsPartner)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 3, 4, 1);  // 26, first half
    Put(s.get(), 4, 4, 2);  // 26, second half
    // Shape 1: cap only at its left end; shape 2: cap only at its right end.
    EXPECT_EQ(11u, At(s.get(), 3, 4).GetEdgeTop());
    EXPECT_EQ(13u, At(s.get(), 4, 4).GetEdgeTop());
    ExpectEnds(At(s.get(), 3, 4), {0, 0}, "shape 1");
    ExpectEnds(At(s.get(), 4, 4), {0, 0}, "shape 2");
    // The slope's sides toward each other have no edge (one has zero length).
    EXPECT_EQ(0u, At(s.get(), 3, 4).GetEdgeRight());
    EXPECT_EQ(0u, At(s.get(), 4, 4).GetEdgeLeft());

    // The mirrored pair: -26 half left of -26.
    ScenePtr m(NewStreamedScene());
    Put(m.get(), 3, 4, 10);
    Put(m.get(), 4, 4, 9);
    EXPECT_EQ(11u, At(m.get(), 3, 4).GetEdgeTop());
    EXPECT_EQ(13u, At(m.get(), 4, 4).GetEdgeTop());
}

TEST(TileEdges, ARampBetweenTwoFloorsBendsTheEndsByHalfTheAngle)
{
    // Upper floor (0, 0), 45-degree ramp (1, 0) falling right, lower floor
    // (2, 1), with ground under them.
    ScenePtr s(NewStreamedScene());
    for (int x = 0; x <= 2; ++x)
        Put(s.get(), x, 1, 0);
    Put(s.get(), 0, 0, 0);
    Put(s.get(), 1, 0, 17);
    const lmSceneTileData upper = At(s.get(), 0, 0), ramp = At(s.get(), 1, 0), lower = At(s.get(), 2, 1);
    // (0 - 45) / 2 and (0 - 45) / 2 on the ramp, truncated toward zero;
    // (45 - 0) / 2 on the floors where they meet it.
    EXPECT_EQ(9u, ramp.GetEdgeTop());
    ExpectEnds(ramp, {-22, -22}, "ramp");
    EXPECT_EQ(11u, upper.GetEdgeTop());
    ExpectEnds(upper, {0, 22}, "upper floor");
    EXPECT_EQ(13u, lower.GetEdgeTop());
    ExpectEnds(lower, {22, 0}, "lower floor");
    // The ground under the ramp has no top edge.
    EXPECT_EQ(0u, At(s.get(), 1, 1).GetEdgeTop());
}

TEST(TileEdges, CeilingEndsMeetAcrossTheHalfTurn)
{
    // A -135 ceiling slope left of a square: at their meeting the angles are
    // -135 and 180, a difference of 315 that wraps to -45.
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 3, 4, 19);
    Put(s.get(), 4, 4, 0);
    const lmSceneTileData slope = At(s.get(), 3, 4), square = At(s.get(), 4, 4);
    EXPECT_EQ(11u, slope.GetEdgeBottom());
    EXPECT_EQ(0, slope.GetEndAngle(2));
    EXPECT_EQ(-22, slope.GetEndAngle(3));
    EXPECT_EQ(13u, square.GetEdgeBottom());
    EXPECT_EQ(22, square.GetEndAngle(2));
    EXPECT_EQ(0, square.GetEndAngle(3));
}

TEST(TileEdges, WritesWithoutUpdateAndOutsideTheLoadedAreaChangeNothingElse)
{
    ScenePtr s(NewStreamedScene());
    s->SetTile(3, 4, lmScene::kFilthLayer, true, 0, 1, 1, 0, 5, 6, 7, 8, false);
    ExpectEdges(At(s.get(), 3, 4), {5, 6, 7, 8}, "stored as given");

    // Segment 5 is outside the 4 x 4 window: the write drops, reads are empty.
    Put(s.get(), 5 * 16, 0, 0);
    const lmSceneTile far = s->GetTile(5 * 16, 0, lmScene::kFilthLayer);
    EXPECT_FALSE(far.IsSolid());
    EXPECT_EQ(0, far.GetLookupIndex());

    // A tile at the edge of the loaded area sees open space beyond it.
    Put(s.get(), 47, 4, 0);
    EXPECT_EQ(15u, At(s.get(), 47, 4).GetEdgeRight());
}

TEST(TileEdges, LayersBeyondTheCountHoldNothing)
{
    ScenePtr s(NewStreamedScene());
    const std::string out = CaptureDebug([&] {
        s->SetTile(3, 4, 20, true, 0, 1, 1, 0);
        s->SetTile(3, 4, 99, true, 0, 1, 1, 0);
    });
    EXPECT_FALSE(s->GetTile(3, 4, 20).IsSolid());
    EXPECT_FALSE(s->GetTile(3, 4, 4000000000u).IsSolid());
    EXPECT_EQ("Tile write to layer 20 dropped: the scene has 20 layers\n", out);
    lmSceneSegment* segment = s->GetStreaming()->GetSegment(0, 0);
    ASSERT_NE(nullptr, segment);
    EXPECT_FALSE(segment->HasLayer(20));
    EXPECT_EQ(0, segment->SetTileLocal(0, 0, 25, lmSceneTileData()));
}

TEST(TileEdges, ASceneWithoutLevelReadsEmptyAndWritesNothing)
{
    ScenePtr s(new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "", nullptr));
    Put(s.get(), 3, 4, 0);
    EXPECT_FALSE(At(s.get(), 3, 4).IsSolid());
    EXPECT_EQ(0, s->GetRunningFilthTotal());
    EXPECT_FALSE(s->GetTileRayCast(0, -100, 200, 300).is_solid);
}

TEST(TileEdges, OneWriteUpdatesLikeEveryRuleStoredInTurn)
{
    // The same random writes, once through set_tile and once as a raw store
    // followed by every edge and end update of the rules in their order,
    // each storing its cell: the records must come out the same, border
    // cells of the loaded area and tiles without sprite included.
    ScenePtr fast(NewStreamedScene());
    ScenePtr slow(NewStreamedScene());
    std::mt19937 random(5);
    const unsigned layer = lmScene::kFilthLayer;
    for (int n = 0; n < 3000; ++n) {
        const int x = 38 + int(random() % 12), y = -20 + int(random() % 12);  // the area crosses x = 47 | 48
        lmSceneTileData d;
        d.SetSolid(random() % 4 != 0);
        d.SetLookupIndex(short(random() % 24));
        d.SetSpriteSet(uint8_t(1 + random() % 2));
        d.SetSpriteTile(uint8_t(random() % 3));
        fast->SetTile(x, y, layer, lmSceneTile(d), true);
        slow->SetTile(x, y, layer, lmSceneTile(d), false);
        if (x > 47 || y < -16)
            continue;  // a write that dropped updates nothing
        const bool draw = d.GetSpriteTile() != 0 && !lmScene::IsFilthBlock(d.GetSpriteSet(), d.GetSpriteTile());
        slow->UpdateTileEdgeTop(x, y, layer, draw);
        slow->UpdateTileEdgeBottom(x, y, layer, draw);
        slow->UpdateTileEdgeLeft(x, y, layer, draw);
        slow->UpdateTileEdgeRight(x, y, layer, draw);
        slow->UpdateTileEdgeBottom(x, y - 1, layer, !draw);
        slow->UpdateTileEdgeTop(x, y + 1, layer, !draw);
        slow->UpdateTileEdgeRight(x - 1, y, layer, !draw);
        slow->UpdateTileEdgeLeft(x + 1, y, layer, !draw);
        for (int cx = x - 1; cx <= x + 1; ++cx) {
            for (int cy = y - 1; cy <= y + 1; ++cy) {
                slow->UpdateTileEndsTop(cx, cy, layer);
                slow->UpdateTileEndsBottom(cx, cy, layer);
                slow->UpdateTileEndsLeft(cx, cy, layer);
                slow->UpdateTileEndsRight(cx, cy, layer);
            }
        }
    }
    int differing = 0;
    for (int x = 36; x < 52; ++x)
        for (int y = -22; y < -6; ++y)
            differing += At(fast.get(), x, y) != At(slow.get(), x, y);
    EXPECT_EQ(0, differing);
    EXPECT_EQ(fast->GetRunningFilthBlockTotal(), slow->GetRunningFilthBlockTotal());
}

} // namespace

namespace {

// The draw flag of a write of d.
bool DrawFlag(const lmSceneTileData& d)
{
    return d.GetSpriteTile() != 0 && !lmScene::IsFilthBlock(d.GetSpriteSet(), d.GetSpriteTile());
}

// A write with upkeep the slow way: a raw store, then every edge and end
// update of the rules in their order, each storing its cell.
void WriteRuleByRule(lmScene* s, int x, int y, const lmSceneTileData& d)
{
    const unsigned layer = lmScene::kFilthLayer;
    s->SetTile(x, y, layer, lmSceneTile(d), false);
    if (!s->GetStreaming()->GetSegmentAtTile(x, y, layer))
        return;  // a write that dropped updates nothing
    const bool draw = DrawFlag(d);
    s->UpdateTileEdgeTop(x, y, layer, draw);
    s->UpdateTileEdgeBottom(x, y, layer, draw);
    s->UpdateTileEdgeLeft(x, y, layer, draw);
    s->UpdateTileEdgeRight(x, y, layer, draw);
    s->UpdateTileEdgeBottom(x, y - 1, layer, !draw);
    s->UpdateTileEdgeTop(x, y + 1, layer, !draw);
    s->UpdateTileEdgeRight(x - 1, y, layer, !draw);
    s->UpdateTileEdgeLeft(x + 1, y, layer, !draw);
    for (int cx = x - 1; cx <= x + 1; ++cx) {
        for (int cy = y - 1; cy <= y + 1; ++cy) {
            s->UpdateTileEndsTop(cx, cy, layer);
            s->UpdateTileEndsBottom(cx, cy, layer);
            s->UpdateTileEndsLeft(cx, cy, layer);
            s->UpdateTileEndsRight(cx, cy, layer);
        }
    }
}

int Differing(lmScene* a, lmScene* b)
{
    int differing = 0;
    for (int x = 36; x < 52; ++x)
        for (int y = -22; y < -6; ++y)
            differing += At(a, x, y) != At(b, x, y);
    return differing;
}

} // namespace

TEST(TileEdges, UpkeepSetsRightWhatWritesWithoutItLeft)
{
    // Writes with upkeep mixed with writes without it (of tiles, of records
    // with any edge values and end angles), with writes of the record a
    // cell already holds and with writes of the same tile again: every write
    // with upkeep must leave what running every rule leaves, however the
    // cells around it came to hold what they hold. Checked all along.
    ScenePtr fast(NewStreamedScene());
    ScenePtr slow(NewStreamedScene());
    std::mt19937 random(11);
    const unsigned layer = lmScene::kFilthLayer;
    auto anyTile = [&] {
        lmSceneTileData d;
        d.SetSolid(random() % 4 != 0);
        d.SetLookupIndex(short(random() % 24));
        d.SetSpriteSet(uint8_t(1 + random() % 2));
        d.SetSpriteTile(uint8_t(random() % 3));
        return d;
    };
    int writes = 0, firstDifference = -1;
    for (int n = 0; n < 6000; ++n) {
        const int x = 38 + int(random() % 12), y = -20 + int(random() % 12);
        lmSceneTileData d = anyTile();
        switch (random() % 8) {
        case 0:  // no upkeep
            fast->SetTile(x, y, layer, lmSceneTile(d), false);
            slow->SetTile(x, y, layer, lmSceneTile(d), false);
            break;
        case 1:  // a raw record: any edge values and end angles
            for (int b = 1; b <= 10; ++b)
                d.bytes[b] = uint8_t(random());
            fast->SetTileData(x, y, layer, d);
            slow->SetTileData(x, y, layer, d);
            break;
        case 2:  // the record the cell holds, with upkeep
            d = At(fast.get(), x, y);
            fast->SetTile(x, y, layer, lmSceneTile(d), true);
            WriteRuleByRule(slow.get(), x, y, d);
            break;
        case 3:  // the same tile again, with upkeep
            d = At(fast.get(), x, y);
            for (int b = 1; b <= 10; ++b)
                d.bytes[b] = 0;
            fast->SetTile(x, y, layer, lmSceneTile(d), true);
            WriteRuleByRule(slow.get(), x, y, d);
            break;
        default:
            fast->SetTile(x, y, layer, lmSceneTile(d), true);
            WriteRuleByRule(slow.get(), x, y, d);
            break;
        }
        ++writes;
        if (n % 50 == 0 && firstDifference < 0 && Differing(fast.get(), slow.get()) != 0)
            firstDifference = n;
    }
    EXPECT_EQ(-1, firstDifference);
    EXPECT_EQ(0, Differing(fast.get(), slow.get()));
    EXPECT_EQ(fast->GetRunningFilthBlockTotal(), slow->GetRunningFilthBlockTotal());
    EXPECT_EQ(6000, writes);
}
