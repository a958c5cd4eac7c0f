// The copy-on-write tile and filth store of a segment: clamped local
// coordinates, sharing with a fork, the running filth and filth-block
// totals, the filth count of a cell and the aging of the recent-change map.
#include "streaming/lmImmutableSceneSegment.h"
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <memory>

using namespace twscene;

namespace {

lmSceneTileData Tile(int shape, int set, int spriteTile, bool solid = true)
{
    lmSceneTileData d;
    d.SetSolid(solid);
    d.SetLookupIndex(short(shape));
    d.SetSpriteSet(uint8_t(set));
    d.SetSpriteTile(uint8_t(spriteTile));
    return d;
}

class SegmentStore : public testing::Test {
protected:
    void SetUp() override
    {
        scene.reset(NewStreamedScene());
        segment = scene->GetStreaming()->GetSegment(0, 0);
        ASSERT_NE(nullptr, segment);
    }
    ScenePtr scene;
    lmSceneSegment* segment = nullptr;
};

TEST_F(SegmentStore, ReadsNeverAllocateAndLocalCoordinatesClamp)
{
    EXPECT_FALSE(segment->GetTileDataLocal(3, 3, 7).IsSolid());
    EXPECT_FALSE(segment->HasLayer(7));
    EXPECT_FALSE(segment->HasLayer(segment->GetLayerCount()));
    EXPECT_TRUE(segment->IsEmpty());

    // Writes clamp each coordinate into 0..15.
    segment->SetTileLocal(-1, 3, 7, Tile(1, 1, 1));
    segment->SetTileLocal(20, 3, 7, Tile(2, 1, 1));
    EXPECT_EQ(1u, segment->GetTileDataLocal(0, 3, 7).GetLookupIndex());
    EXPECT_EQ(2u, segment->GetTileDataLocal(15, 3, 7).GetLookupIndex());
    // Reads clamp with an unsigned comparison: -1 reads the last cell.
    EXPECT_EQ(2u, segment->GetTileDataLocal(20, 3, 7).GetLookupIndex());
    EXPECT_EQ(2u, segment->GetTileData(-1, 3, 7).GetLookupIndex());
    EXPECT_TRUE(segment->HasLayer(7));
    EXPECT_FALSE(segment->IsEmpty());
}

TEST_F(SegmentStore, AWriteIntoASharedStoreClonesIt)
{
    segment->SetTileLocal(2, 2, 4, Tile(3, 1, 1));
    lmImmutableSceneSegment* shared = segment->GetSegment();
    shared->AddRef();  // a fork holds the same store
    shared->recentChanges[5] = 1;
    shared->filthChanges[7].newKind = 3;
    segment->SetTileLocal(2, 2, 4, Tile(4, 1, 1));

    lmImmutableSceneSegment* mine = segment->GetSegment();
    EXPECT_NE(shared, mine);
    EXPECT_EQ(3u, shared->Layer(4)[2 + 16 * 2].GetLookupIndex());
    EXPECT_EQ(4u, mine->Layer(4)[2 + 16 * 2].GetLookupIndex());
    // The clone takes the pending entries with it, and the other holder
    // keeps its own: a segment clones just before it commits them, so a
    // clone that started empty would drop them on whichever side wrote
    // first, and the two sides would place different filth emitters.
    EXPECT_EQ(shared->recentChanges, mine->recentChanges);
    EXPECT_EQ(1u, shared->recentChanges.size());
    ASSERT_EQ(1u, mine->filthChanges.count(7));
    EXPECT_EQ(3, mine->filthChanges.at(7).newKind);
    EXPECT_EQ(1u, shared->filthChanges.size());
    EXPECT_EQ(1, shared->GetRefCount());
    // Writing again touches only the private store.
    segment->SetTileLocal(2, 2, 4, Tile(5, 1, 1));
    EXPECT_EQ(mine, segment->GetSegment());
    shared->Release();
}

TEST_F(SegmentStore, FilthBlocksKeepTheRunningTotal)
{
    // The filth-block tile of tile set 1 is sprite tile 21.
    segment->SetTileLocal(1, 1, lmScene::kFilthLayer, Tile(0, 1, 21));
    EXPECT_EQ(1, scene->GetRunningFilthBlockTotal());
    segment->SetTileLocal(1, 1, lmScene::kFilthLayer, Tile(0, 1, 21));
    EXPECT_EQ(1, scene->GetRunningFilthBlockTotal());
    segment->SetTileLocal(1, 1, lmScene::kFilthLayer, lmSceneTileData());
    EXPECT_EQ(0, scene->GetRunningFilthBlockTotal());

    struct Row {
        unsigned set, tile;
        bool block;
    };
    for (const Row& r : {Row{1, 21, true}, Row{2, 13, true}, Row{3, 6, true}, Row{4, 9, true}, Row{5, 2, true},
                         Row{21, 1, false}, Row{6, 2, false}, Row{1, 13, false}})
        EXPECT_EQ(r.block, lmScene::IsFilthBlock(r.set, r.tile)) << r.set << " " << r.tile;
}

TEST_F(SegmentStore, CountsFilthOnSolidSurfacesOnly)
{
    // Top filth 2, left spikes 9: the top counts when its edge is a solid
    // surface; spikes never count; a tile that is not solid counts nothing.
    lmSceneTileData solid = Tile(0, 1, 1);
    solid.SetEdgeTop(9);
    solid.SetEdgeLeft(9);
    segment->SetTileLocal(4, 4, lmScene::kFilthLayer, solid);
    EXPECT_EQ(0, segment->CountTileFilth(4, 4));  // no filth array yet
    segment->AllocateFilth();
    lmSceneTileFilth& record = segment->EditSegment()->filth[4 + 16 * 4];
    record.bytes[0] = 0x02;  // top 2
    record.bytes[1] = 0x09;  // left 9
    EXPECT_EQ(1, segment->CountTileFilth(4, 4));

    const int before = scene->GetRunningFilthTotal();
    solid.SetEdgeTop(1);  // drawn, no longer a solid surface
    segment->SetTileLocal(4, 4, lmScene::kFilthLayer, solid);
    EXPECT_EQ(0, segment->CountTileFilth(4, 4));
    EXPECT_EQ(before - 1, scene->GetRunningFilthTotal());

    solid.SetEdgeTop(9);
    solid.SetSolid(false);
    segment->SetTileLocal(4, 4, lmScene::kFilthLayer, solid);
    EXPECT_EQ(0, segment->CountTileFilth(4, 4));
    EXPECT_TRUE(segment->GetSegment()->tilesChanged);
    EXPECT_TRUE(segment->GetSegment()->filthChanged);
    // A store with only a filth array is empty.
    ScenePtr other(NewStreamedScene());
    lmSceneSegment* fresh = other->GetStreaming()->GetSegment(1, 1);
    fresh->AllocateFilth();
    EXPECT_TRUE(fresh->IsEmpty());
}

TEST_F(SegmentStore, RecentChangesLiveUntilTheSecondUpdate)
{
    lmImmutableSceneSegment* store = segment->EditSegment();
    store->recentChanges[1] = 3u << 16 | 1u;  // fresh
    store->recentChanges[2] = 4u << 16;       // not fresh
    EXPECT_TRUE(store->HasUpdate());
    scene->Update();
    EXPECT_EQ(1u, store->recentChanges.size());
    EXPECT_EQ(3u << 16, store->recentChanges[1]);
    scene->Update();
    EXPECT_TRUE(store->recentChanges.empty());
    EXPECT_FALSE(store->HasUpdate());
}

} // namespace
