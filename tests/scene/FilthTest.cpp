// Filth on tile sides: the record, counting and the raw overwrite, the
// change list, the setters' rules, the ends and projection, on small
// hand-laid layouts of the filth layer.
#include "streaming/lmImmutableSceneSegment.h"
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace twscene;

namespace {

constexpr unsigned L = lmScene::kFilthLayer;

lmSceneTileFilth Rec(unsigned top, unsigned bottom, unsigned left, unsigned right)
{
    lmSceneTileFilth r;
    const unsigned word = top | bottom << 4 | left << 8 | right << 12;
    r.bytes[0] = uint8_t(word & 0xFF);
    r.bytes[1] = uint8_t(word >> 8);
    return r;
}

// A raw tile record: solid or not, shape 0, sprite (set, tile), the four
// edge values as given.
lmSceneTileData Tile(bool solid, unsigned edgeTop, unsigned edgeBottom, unsigned edgeLeft, unsigned edgeRight,
                     unsigned set = 1, unsigned tile = 1)
{
    lmSceneTileData d;
    d.SetSolid(solid);
    d.SetSpriteSet(uint8_t(set));
    d.SetSpriteTile(uint8_t(tile));
    d.SetEdgeTop(uint8_t(edgeTop));
    d.SetEdgeBottom(uint8_t(edgeBottom));
    d.SetEdgeLeft(uint8_t(edgeLeft));
    d.SetEdgeRight(uint8_t(edgeRight));
    return d;
}

std::vector<int> Changes(lmScene* s)
{
    std::vector<int> out;
    for (int i = 0; i < s->GetFilthChangeCount(); ++i)
        out.push_back(s->GetFilthChangeIndex(i));
    return out;
}

lmImmutableSceneSegment* StoreAt(lmScene* s, int x, int y)
{
    return s->GetStreaming()->GetSegmentAtTile(x, y, L)->GetSegment();
}

// One store update of the segment holding tile (x, y): commits and ages.
void UpdateStore(lmScene* s, int x, int y)
{
    s->GetStreaming()->GetSegmentAtTile(x, y, L)->Update(s->GetStreaming());
}

TEST(FilthRecord, TheBytesAreTheLayoutAndByte11IsCarried)
{
    lmSceneTileFilth r;
    const uint8_t bytes[12] = {0x03, 0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 0xA5, 0x5A};
    std::memcpy(r.bytes, bytes, 12);
    EXPECT_EQ(3, r.GetTop());
    EXPECT_EQ(0, r.GetBottom());
    EXPECT_EQ(0, r.GetLeft());
    EXPECT_EQ(12, r.GetRight());

    ScenePtr s(NewStreamedScene());
    s->SetTile(3, 4, L, lmSceneTile(Tile(true, 15, 15, 15, 15)), false);
    s->SetTileFilthData(3, 4, r);
    lmSceneTileFilth back = s->GetTileFilth(3, 4);
    EXPECT_EQ(0, std::memcmp(bytes, back.bytes, 12));
    // The setters write the side word and the ends, never byte 11.
    EXPECT_EQ(1u, s->SetTileFilth(3, 4, true, true, 2, 0, 0, 12));
    back = s->GetTileFilth(3, 4);
    EXPECT_EQ(2, back.GetTop());
    EXPECT_EQ(0x5A, back.bytes[11]);
    // Not loaded: the empty record, and writes go nowhere.
    s->SetTileFilthData(1000, 4, r);
    const lmSceneTileFilth none = s->GetTileFilth(1000, 4);
    EXPECT_EQ(0, std::memcmp(lmSceneTileFilth().bytes, none.bytes, 12));
}

TEST(FilthRecord, OnlyFilthOnSolidSurfacesOfSolidTilesCounts)
{
    struct Row {
        lmSceneTileData tile;
        lmSceneTileFilth filth;
        int counted;
    };
    const Row rows[] = {
        {Tile(true, 15, 15, 15, 15), Rec(2, 0, 9, 0), 1},   // spikes never count
        {Tile(true, 7, 15, 15, 15), Rec(2, 0, 9, 0), 0},    // top without bit 3
        {Tile(false, 15, 15, 15, 15), Rec(2, 2, 2, 2), 0},  // not solid
        {Tile(true, 15, 15, 15, 15), Rec(8, 1, 15, 9), 2},
    };
    for (const Row& row : rows) {
        ScenePtr s(NewStreamedScene());
        s->SetTileData(3, 4, L, row.tile);
        s->SetTileFilthData(3, 4, row.filth);
        EXPECT_EQ(row.counted, s->GetRunningFilthTotal());
        // The same bytes again: no change in the total, the store still
        // marked changed.
        lmImmutableSceneSegment* store = StoreAt(s.get(), 3, 4);
        store->filthChanged = store->tilesChanged = false;
        s->SetTileFilthData(3, 4, row.filth);
        EXPECT_EQ(row.counted, s->GetRunningFilthTotal());
        EXPECT_TRUE(StoreAt(s.get(), 3, 4)->filthChanged);
        EXPECT_TRUE(StoreAt(s.get(), 3, 4)->tilesChanged);
    }
}

TEST(FilthChangeList, HoldsTheFirst128AndEmptiesWhenAProjectionStarts)
{
    ScenePtr s(NewStreamedScene());
    for (int i = 1; i <= 129; ++i)
        s->AddFilthChange(i, float(i), float(-i));
    EXPECT_EQ(128, s->GetFilthChangeCount());
    EXPECT_EQ(128, s->GetFilthChangeIndex(127));
    EXPECT_EQ(0, s->GetFilthChangeIndex(128));
    EXPECT_EQ(0, s->GetFilthChangeIndex(-1));
    EXPECT_EQ(lmVector2(128, -128), s->GetFilthChangePosition(127));
    EXPECT_EQ(lmVector2(0, 0), s->GetFilthChangePosition(128));
    // A setter appends nothing to a full list; a projection empties it.
    s->SetTileData(3, 4, L, Tile(true, 15, 15, 15, 15));
    EXPECT_EQ(1u, s->SetTileFilth(3, 4, 2, false, false, true, false, false, false));
    EXPECT_EQ(128, s->GetFilthChangeCount());
    EXPECT_EQ(0u, s->ProjectTileFilth(5000, 5000, 0, 0, 1, 0, 10, 10, false, false));
    EXPECT_EQ(0, s->GetFilthChangeCount());
    EXPECT_TRUE(s->IsFilthBlock(1, 21));
    EXPECT_FALSE(s->IsFilthBlock(21, 1));
    EXPECT_FALSE(s->IsFilthBlock(6, 2));
}

TEST(FilthSetters, TheFourValueFormFollowsItsRulesInOrder)
{
    enum Kind { kSolid, kOpen, kBlock };
    struct Row {
        const char* what;
        lmSceneTileFilth old;
        uint8_t given[4];
        unsigned edgeRight;  // the other three edges are solid surfaces
        bool overwriteSpikes, replaceKind;
        Kind tile;
        lmSceneTileFilth want;
        unsigned reported;
        std::vector<int> ids;
    };
    const Row rows[] = {
        {"fill a clean tile", Rec(0, 0, 0, 0), {3, 3, 3, 3}, 15, false, false, kSolid, Rec(3, 3, 3, 3), 4,
         {3, 3, 3, 3}},
        {"spikes stay without overwrite", Rec(10, 0, 0, 0), {3, 3, 3, 3}, 15, false, false, kSolid, Rec(10, 3, 3, 3),
         3, {3, 3, 3}},
        {"overwrite without replace only cleans", Rec(10, 0, 0, 0), {3, 3, 3, 3}, 15, true, false, kSolid,
         Rec(10, 3, 3, 3), 3, {3, 3, 3}},
        {"overwrite and replace", Rec(10, 0, 0, 0), {3, 3, 3, 3}, 15, true, true, kSolid, Rec(3, 3, 3, 3), 4,
         {3, -10, 3, 3, 3}},
        {"cleaning keeps spikes", Rec(2, 4, 10, 0), {0, 0, 0, 0}, 15, false, false, kSolid, Rec(0, 0, 10, 0), 2,
         {-2, -4}},
        {"cleaning with overwrite removes spikes", Rec(2, 4, 10, 0), {0, 0, 0, 0}, 15, true, false, kSolid,
         Rec(0, 0, 0, 0), 3, {-2, -4, -10}},
        {"no replace keeps the kind", Rec(2, 0, 0, 0), {3, 0, 0, 0}, 15, false, false, kSolid, Rec(2, 0, 0, 0), 0, {}},
        {"replace changes the kind", Rec(2, 0, 0, 0), {3, 0, 0, 0}, 15, false, true, kSolid, Rec(3, 0, 0, 0), 1,
         {3, -2}},
        {"no surface, no filth", Rec(0, 0, 0, 2), {0, 0, 0, 3}, 7, false, true, kSolid, Rec(0, 0, 0, 0), 1, {-2}},
        {"open tiles carry none", Rec(2, 2, 0, 0), {2, 2, 2, 2}, 15, true, true, kOpen, Rec(0, 0, 0, 0), 2,
         {-2, -2}},
        {"filth blocks carry none", Rec(0, 0, 0, 0), {3, 3, 3, 3}, 15, true, true, kBlock, Rec(0, 0, 0, 0), 0, {}},
        // Only the low 4 bits are stored: 19 over 3 is no change at all.
        {"19 over 3", Rec(3, 0, 0, 0), {19, 0, 0, 0}, 15, true, true, kSolid, Rec(3, 0, 0, 0), 0, {}},
        {"25 is spikes 9", Rec(0, 0, 0, 0), {25, 0, 0, 0}, 15, false, false, kSolid, Rec(9, 0, 0, 0), 1, {9}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScenePtr s(NewStreamedScene());
        const bool block = row.tile == kBlock;
        s->SetTileData(3, 4, L, Tile(row.tile != kOpen, 15, 15, 15, row.edgeRight, block ? 1 : 2, block ? 21 : 1));
        s->SetTileFilthData(3, 4, row.old);
        s->BeginFilthChange();
        EXPECT_EQ(row.reported,
                  s->SetTileFilth(3, 4, row.overwriteSpikes, row.replaceKind, row.given[0], row.given[1],
                                  row.given[2], row.given[3]));
        const lmSceneTileFilth got = s->GetTileFilth(3, 4);
        EXPECT_EQ(row.want.GetSides(), got.GetSides());
        EXPECT_EQ(row.ids, Changes(s.get()));
        // The running total follows the counted sides.
        int counted = 0;
        for (unsigned i = 0; i < 4 && row.tile == kSolid; ++i) {
            const unsigned v = row.want.GetSide(i);
            counted += v >= 1 && v <= 8 && ((i == 3 ? row.edgeRight : 15u) & 8u);
        }
        EXPECT_EQ(counted, s->GetRunningFilthTotal());
        // The store has a pending change of the first old kind for every
        // changed side, and none for sides that stayed.
        const auto& pending = StoreAt(s.get(), 3, 4)->filthChanges;
        for (unsigned i = 0; i < 4; ++i) {
            const auto it = pending.find(lmSceneSegment::GetFilthId(3, 4, uint8_t(i)));
            EXPECT_EQ(row.old.GetSide(i) != row.want.GetSide(i), it != pending.end()) << "side " << i;
        }
    }
}

TEST(FilthSetters, TheOneKindFormSetsTheChosenSidesAndPassesTheOthersThrough)
{
    ScenePtr s(NewStreamedScene());
    s->SetTileData(3, 4, L, Tile(true, 15, 15, 15, 7));
    s->SetTileFilthData(3, 4, Rec(0, 0, 0, 2));
    // Only the top is chosen; the right side, lacking a surface, is cleaned
    // all the same. Kinds above 15 are cut to 4 bits.
    EXPECT_EQ(2u, s->SetTileFilth(3, 4, 0x13, false, false, true, false, false, false));
    EXPECT_EQ(Rec(3, 0, 0, 0).GetSides(), s->GetTileFilth(3, 4).GetSides());
    EXPECT_EQ(1, s->GetRunningFilthTotal());  // the right side was never counted
}

TEST(FilthSetters, ASideIsReportedOncePerUpdateWindowAndTheFirstOldKindIsKept)
{
    ScenePtr s(NewStreamedScene());
    s->SetTileData(3, 4, L, Tile(true, 15, 15, 15, 15));
    EXPECT_EQ(4u, s->SetTileFilth(3, 4, false, false, 3, 3, 3, 3));
    EXPECT_EQ(4, s->GetRunningFilthTotal());
    // Cleaned right away: the sides change, nothing is reported.
    s->BeginFilthChange();
    EXPECT_EQ(0u, s->SetTileFilth(3, 4, 0, false, false, true, true, true, true));
    EXPECT_EQ(0, s->GetFilthChangeCount());
    EXPECT_EQ(0, s->GetTileFilth(3, 4).GetSides());
    EXPECT_EQ(0, s->GetRunningFilthTotal());
    // Set again to another kind: the pending change keeps old kind 0.
    EXPECT_EQ(0u, s->SetTileFilth(3, 4, 5, false, false, true, false, false, false));
    const auto& pending = StoreAt(s.get(), 3, 4)->filthChanges;
    const auto top = pending.find(lmSceneSegment::GetFilthId(3, 4, 0));
    ASSERT_NE(pending.end(), top);
    EXPECT_EQ(0, top->second.oldKind);
    EXPECT_EQ(5, top->second.newKind);
    // Two store updates without a touch free the side again.
    UpdateStore(s.get(), 3, 4);
    EXPECT_TRUE(StoreAt(s.get(), 3, 4)->filthChanges.empty());
    EXPECT_EQ(0u, s->SetTileFilth(3, 4, 0, false, false, true, false, false, false));
    UpdateStore(s.get(), 3, 4);
    UpdateStore(s.get(), 3, 4);
    EXPECT_EQ(1u, s->SetTileFilth(3, 4, 6, false, false, true, false, false, false));
}

TEST(FilthSetters, AnUnreportedChangeStillRecomputesTheNeighboursEnds)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 3, 4, 0);
    Put(s.get(), 4, 4, 0);
    EXPECT_EQ(1u, s->SetTileFilth(3, 4, 2, false, false, true, false, false, false));
    EXPECT_EQ(1u, s->SetTileFilth(4, 4, 2, false, false, true, false, false, false));
    EXPECT_EQ(0, s->GetTileFilth(4, 4).bytes[10] & 1);  // joined on the left
    // The left tile is cleaned within the same window: not reported, but
    // the right tile's top is now capped on the left.
    EXPECT_EQ(0u, s->SetTileFilth(3, 4, 0, false, false, true, false, false, false));
    EXPECT_EQ(1, s->GetTileFilth(4, 4).bytes[10] & 1);
}

// ---- ends ------------------------------------------------------------------------

struct EndsFixture {
    ScenePtr s{NewStreamedScene()};
    void Tile(int x, int y, int shape, lmSceneTileFilth filth)
    {
        Put(s.get(), x, y, shape);
        s->SetTileFilthData(x, y, filth);
    }
    // Bytes 2 to 10 of the record after the 3 x 3 sweep around it.
    std::vector<int> Ends(int x, int y)
    {
        s->UpdateFilthEnds(x, y);
        const lmSceneTileFilth r = s->GetTileFilth(x, y);
        std::vector<int> out;
        for (int i = 2; i <= 9; ++i)
            out.push_back(int8_t(r.bytes[i]));
        out.push_back(r.bytes[10]);
        return out;
    }
};

TEST(FilthEnds, FlatRowsJoinAndCapWhereTheFilthEnds)
{
    EndsFixture f;
    for (int x = 2; x <= 4; ++x)
        f.Tile(x, 4, 0, Rec(2, 0, 0, 0));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1}), f.Ends(2, 4));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}), f.Ends(3, 4));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 2}), f.Ends(4, 4));
    f.s->SetTileFilthData(4, 4, Rec(3, 0, 0, 0));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 2}), f.Ends(3, 4));
}

TEST(FilthEnds, SlopesBendTheEndsByHalfTheirDifference)
{
    {
        SCOPED_TRACE("a 45 floor to the east");
        EndsFixture f;
        f.Tile(3, 4, 0, Rec(2, 0, 0, 0));
        f.Tile(4, 4, 17, Rec(2, 0, 0, 0));
        EXPECT_EQ((std::vector<int>{0, 22, 0, 0, 0, 0, 0, 0, 1}), f.Ends(3, 4));
    }
    {
        SCOPED_TRACE("a -45 floor to the west: -45 / 2 truncates to -22");
        EndsFixture f;
        f.Tile(2, 4, 20, Rec(2, 0, 0, 0));
        f.Tile(3, 4, 0, Rec(2, 0, 0, 0));
        EXPECT_EQ((std::vector<int>{-22, 0, 0, 0, 0, 0, 0, 0, 2}), f.Ends(3, 4));
    }
    {
        SCOPED_TRACE("the same floor one row lower");
        EndsFixture f;
        f.Tile(3, 4, 0, Rec(2, 0, 0, 0));
        f.Tile(4, 5, 17, Rec(2, 0, 0, 0));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 3}), f.Ends(3, 4));
    }
    {
        SCOPED_TRACE("the two halves of a 26 slope");
        EndsFixture f;
        f.Tile(3, 4, 1, Rec(2, 0, 0, 0));
        f.Tile(4, 4, 2, Rec(2, 0, 0, 0));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1}), f.Ends(3, 4));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 2}), f.Ends(4, 4));
        // 45 floors up-left and down-right bend the free ends ((45 - 26) / 2
        // = 9); the ends inside the slope stay at its angle.
        f.Tile(5, 5, 17, Rec(2, 0, 0, 0));
        f.Tile(2, 3, 17, Rec(2, 0, 0, 0));
        EXPECT_EQ((std::vector<int>{9, 0, 0, 0, 0, 0, 0, 0, 0}), f.Ends(3, 4));
        EXPECT_EQ((std::vector<int>{0, 9, 0, 0, 0, 0, 0, 0, 0}), f.Ends(4, 4));
    }
    {
        SCOPED_TRACE("flat bottoms, then a -154 ceiling below to the east");
        EndsFixture f;
        f.Tile(3, 4, 0, Rec(0, 2, 0, 0));
        f.Tile(4, 4, 0, Rec(0, 2, 0, 0));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 4}), f.Ends(3, 4));
        EndsFixture g;
        g.Tile(3, 4, 0, Rec(0, 2, 0, 0));
        g.Tile(4, 5, 5, Rec(0, 2, 0, 0));
        // -154 - 180 wraps to 26 before halving.
        EXPECT_EQ((std::vector<int>{0, 0, 0, 13, 0, 0, 0, 0, 4}), g.Ends(3, 4));
    }
}

TEST(FilthEnds, WallsJoinUpAndDownAndCleanSidesAreLeftAlone)
{
    EndsFixture f;
    f.Tile(3, 4, 0, Rec(0, 0, 2, 2));
    f.Tile(3, 5, 0, Rec(0, 0, 2, 2));
    // Left: capped on top for the upper tile, below for the lower; right the
    // same in bits 6 and 7.
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0x10 | 0x40}), f.Ends(3, 4));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0x20 | 0x80}), f.Ends(3, 5));
    // A clean side keeps whatever stale bytes it has.
    lmSceneTileFilth stale = Rec(0, 0, 0, 0);
    stale.bytes[2] = 0x55;
    stale.bytes[10] = 0x03;
    f.s->SetTileFilthData(3, 4, stale);
    const std::vector<int> ends = f.Ends(3, 4);
    EXPECT_EQ(0x55, ends[0]);
    EXPECT_EQ(0x03, ends[8]);
}

// ---- projection ------------------------------------------------------------------

// A floor of ten tiles at row 10 (tops at y 480), an optional block at
// (5, 8) between the floor and the projection point (240, 300).
struct Room {
    ScenePtr s{NewStreamedScene()};
    explicit Room(bool block)
    {
        for (int x = 0; x < 10; ++x)
            Put(s.get(), x, 10, 0);
        if (block)
            Put(s.get(), 5, 8, 0);
    }
    // Sides of kind 1 in a row.
    int Sides(int row)
    {
        int n = 0;
        for (int x = -2; x < 12; ++x) {
            const lmSceneTileFilth f = s->GetTileFilth(x, row);
            n += (f.GetTop() == 1) + (f.GetBottom() == 1) + (f.GetLeft() == 1) + (f.GetRight() == 1);
        }
        return n;
    }
    int Tops(int row)
    {
        int n = 0;
        for (int x = -2; x < 12; ++x)
            n += s->GetTileFilth(x, row).GetTop() == 1;
        return n;
    }
};

TEST(FilthProjection, HitsTheSidesThatTheConeAndTheRaysReach)
{
    struct Row {
        const char* what;
        bool block;
        float width, direction, range, spread;
        bool top;
        unsigned changed;
        int floorTops;
    };
    const Row rows[] = {
        // Direction 0 points up, 180 down.
        {"down, 90 degrees", false, 0, 180, 480, 90, true, 8, 8},
        {"down, a thin cone hits within a tile of its axis", false, 0, 180, 480, 0, true, 2, 2},
        {"up", false, 0, 0, 480, 90, true, 0, 0},
        {"short of the floor", false, 0, 180, 100, 90, true, 0, 0},
        {"tops not wanted", false, 0, 180, 480, 90, false, 0, 0},
        {"a row of samples", false, 480, 180, 480, 0, true, 10, 10},
        {"the block hides the floor behind it", true, 0, 180, 480, 0, true, 2, 1},
        {"a range without end", false, 0, 180, 1e9f, 90, true, 8, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Room room(row.block);
        EXPECT_EQ(row.changed, room.s->ProjectTileFilth(240, 300, row.width, 0, 1, row.direction, row.range,
                                                        row.spread, false, false, row.top, true, true, true));
        EXPECT_EQ(row.floorTops, room.Tops(10));
        EXPECT_EQ(int(row.changed), room.s->GetFilthChangeCount());
        EXPECT_EQ(int(row.changed), room.s->GetRunningFilthTotal());
    }
}

TEST(FilthProjection, CleansWhatItReachesAndNeverHangsOnHugeOrBadSizes)
{
    // Filled, then cleaned (kind 0) from the same point: every side set is
    // reported as lost.
    Room room(false);
    EXPECT_EQ(8u, room.s->ProjectTileFilth(240, 300, 0, 0, 1, 180, 480, 90, false, false));
    for (int x = 0; x < 10; ++x) {
        for (int u = 0; u < 2; ++u)
            UpdateStore(room.s.get(), x, 10);
    }
    EXPECT_EQ(8u, room.s->ProjectTileFilth(240, 300, 0, 0, 0, 180, 480, 90, false, false));
    EXPECT_EQ(0, room.Tops(10));
    EXPECT_EQ(-1, room.s->GetFilthChangeIndex(0));
    EXPECT_EQ(0, room.s->GetRunningFilthTotal());

    // A rectangle a billion units wide walks only the samples that can
    // reach a loaded tile.
    Room wide(false);
    const unsigned n = wide.s->ProjectTileFilth(240, 300, 1e9f, 0, 1, 180, 480, 0, false, false);
    EXPECT_EQ(int(n), wide.Sides(10));
    EXPECT_GE(n, 8u);

    // Not a number anywhere: nothing happens.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 7; ++i) {
        Room bad(false);
        float a[7] = {240, 300, 0, 0, 180, 480, 90};
        a[i] = i == 2 ? inf : nan;
        EXPECT_EQ(0u, bad.s->ProjectTileFilth(a[0], a[1], a[2], a[3], 1, a[4], a[5], a[6], false, false)) << i;
        EXPECT_EQ(0, bad.Tops(10)) << i;
    }
}

TEST(FilthProjection, RangeZeroStillPassesNearbyTilesThroughTheSetter)
{
    Room room(false);
    // A tile right under the point whose left side is no surface (its
    // neighbour shares it) but carries filth: it is cleaned.
    Put(room.s.get(), 4, 7, 0);
    Put(room.s.get(), 5, 7, 0);
    room.s->SetTileFilthData(5, 7, Rec(0, 0, 2, 0));
    EXPECT_EQ(1u, room.s->ProjectTileFilth(240, 300, 0, 0, 1, 180, 0, 90, false, false));
    EXPECT_EQ(0, room.s->GetTileFilth(5, 7).GetSides());
    EXPECT_EQ(-2, room.s->GetFilthChangeIndex(0));
}

} // namespace
