// Regions and the region manager: the region blob fixture read and written
// again, storing blobs in cells, region blobs that are refused, diff regions
// and checkpoints, level statistics, merging diffs
// into the base, and the backdrop operations.
#include "core/lmImmutableRefBuffer.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegmentHeader.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/scene/SceneTestSupport.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace twscene;
using twlevel::Bytes;
using twlevel::Own;

namespace {

Bytes Stored(const lmImmutableRefBuffer* b)
{
    return b ? Bytes(b->GetData(), b->GetData() + b->GetSize()) : Bytes();
}

uint8_t* Copy(const Bytes& b)
{
    auto* p = static_cast<uint8_t*>(std::malloc(b.size()));
    std::memcpy(p, b.data(), b.size());
    return p;
}

// A region blob over raw data as given, with a head that says so.
Bytes RegionOf(const Bytes& raw, uint16_t count, bool backdrop, int16_t x = 0, int16_t y = 0)
{
    uLongf packed = compressBound(uLong(raw.size()));
    Bytes z(packed);
    compress2(z.data(), &packed, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    z.resize(packed);
    Bytes b;
    twlevel::Put32(b, uint32_t(17 + z.size()));
    twlevel::Put32(b, uint32_t(raw.size()));
    twlevel::Put16(b, uint16_t(x));
    twlevel::Put16(b, uint16_t(y));
    twlevel::Put16(b, 14);
    twlevel::Put16(b, count);
    b.push_back(backdrop ? 1 : 0);
    twlevel::Append(b, z);
    return b;
}

class RegionStore : public testing::Test {
protected:
    void SetUp() override
    {
        scene = NewStreamedScene();
        manager = scene->GetStreaming()->GetRegionManager();
    }
    void TearDown() override { scene->Release(); }
    lmScene* scene = nullptr;
    lmSceneRegionManager* manager = nullptr;
};

TEST_F(RegionStore, TheRegionBlobFixtureReadsCellByCellAndTheWriterWritesIt)
{
    const Bytes blob = twlevel::RegionBlob();
    lmSceneRegion region(scene, 16);
    region.dirty = true;
    ASSERT_TRUE(manager->LoadRegionFromBinary(&region, blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(-1, region.x);
    EXPECT_EQ(2, region.y);
    EXPECT_FALSE(region.dirty);
    // Placed by its own head: cell (3, 5).
    EXPECT_EQ(twlevel::OneTileBlob(), Stored(region.GetSegmentBlob(3, 5)));
    int stored = 0;
    for (int i = 0; i < 256; ++i)
        stored += region.GetSegmentBlob(i % 16, i / 16) ? 1 : 0;
    EXPECT_EQ(1, stored);
    EXPECT_EQ(twlevel::BackdropBlob(), Stored(region.GetBackdropBlob()));
    const lmSceneSegment* backdrop = region.GetBackdropSegment();
    EXPECT_EQ(-1, backdrop->x);
    ASSERT_EQ(1u, backdrop->Props().size());
    const lmSceneProp* p = backdrop->Props()[0];
    EXPECT_EQ(200u, p->uid);
    EXPECT_EQ(100.0f, p->x);
    EXPECT_EQ(-50.0f, p->y);
    EXPECT_EQ(3u, p->layerGroup);
    EXPECT_EQ(1u, p->layerSub);
    EXPECT_EQ(1.0f, p->scaleX);
    EXPECT_EQ(2u, p->propSet);
    EXPECT_EQ(5u, p->propGroup);
    EXPECT_EQ(6u, p->propIndex);
    EXPECT_EQ(1u, p->palette);
    EXPECT_EQ(-1, p->segmentX);

    EXPECT_EQ(blob, Own(region.GetCompressedBinary()));

    // The backdrop alone: no segment blob, the flag set, read back whole.
    lmSceneRegion only(scene, 16);
    only.UpdateBackdropSegment(Copy(twlevel::BackdropBlob()));
    const Bytes backdropOnly = Own(only.GetCompressedBinary());
    ASSERT_EQ(Bytes({0, 0}), Bytes(backdropOnly.begin() + 14, backdropOnly.begin() + 16));
    EXPECT_EQ(1, backdropOnly[16]);
    lmSceneRegion again(scene, 16);
    ASSERT_TRUE(manager->LoadRegionFromBinary(&again, backdropOnly.data(), uint32_t(backdropOnly.size())));
    EXPECT_EQ(1u, again.GetBackdropSegment()->Props().size());
    EXPECT_FALSE(again.HasBlobs() && again.GetSegmentBlob(3, 5));

    lmSceneRegion empty(scene, 16);
    EXPECT_EQ(nullptr, empty.GetCompressedBinary());
}

TEST_F(RegionStore, ARegionThatDoesNotCompressIsStillStored)
{
    // Tiles of random bytes on every layer of 16 segments, over a megabyte:
    // deflate makes them a few bytes longer for every 64 kB, and the region
    // must be stored all the same.
    lmSceneRegion region(scene, 16);
    uint32_t seed = 12345;
    auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 24); };
    for (int sx = 0; sx < 16; ++sx) {
        lmSceneSegment s(scene, sx, 0, 16, 20);
        for (unsigned layer = 0; layer < 20; ++layer) {
            for (int c = 0; c < 256; ++c) {
                lmSceneTileData t;
                for (int b = 0; b < 13; ++b)
                    t.bytes[b] = next();
                t.SetSolid(true);
                s.SetTileLocal(c % 16, c / 16, layer, t);
            }
        }
        region.UpdateSegment(s.SaveToBinary(uint8_t(sx), 0, nullptr, 0), sx, 0);
    }
    bool failed = true;
    const Bytes blob = Own(region.GetCompressedBinary(&failed));
    EXPECT_FALSE(failed);
    uint32_t raw = 0;
    std::memcpy(&raw, blob.data() + 4, 4);
    ASSERT_GT(blob.size(), 17u + raw + 64) << "the data was meant not to compress";
    lmSceneRegion back(scene, 16);
    ASSERT_TRUE(manager->LoadRegionFromBinary(&back, blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(Stored(region.GetSegmentBlob(7, 0)), Stored(back.GetSegmentBlob(7, 0)));
}

TEST_F(RegionStore, StoringABlobMarksTheRegionDirtyOnlyWhenItChanges)
{
    lmSceneRegion region(scene, 16);
    const Bytes blob = twlevel::OneTileBlob();
    struct Row {
        const char* what;
        uint8_t* blob;
        bool dirty;
    };
    Bytes other = blob;
    other[40] ^= 1;
    const Row rows[] = {{"null into an empty cell", nullptr, false},
                        {"a blob into an empty cell", Copy(blob), true},
                        {"the same bytes again", Copy(blob), false},
                        {"other bytes", Copy(other), true},
                        {"null over a blob", nullptr, true}};
    for (const Row& row : rows) {
        region.dirty = false;
        region.UpdateSegment(row.blob, 3, 5);
        EXPECT_EQ(row.dirty, region.dirty) << row.what;
    }
}

TEST_F(RegionStore, BadRegionBlobsLeaveTheRegionEmptyAndDirty)
{
    const Bytes good = twlevel::RegionBlob();
    Bytes oneTile = twlevel::OneTileBlob();
    Bytes outside = oneTile;
    outside[6] = 16;  // cell x 16 of a 16-wide region
    Bytes deepLayer = oneTile;
    deepLayer[26] = 20;
    Bytes longBlob = oneTile;
    longBlob[0] = 44;  // one byte more than the data holds
    Bytes corrupt = good;
    corrupt[20] ^= 0xFF;
    Bytes claims = good;
    claims[4] = 0xFF;
    claims[5] = 0xFF;
    claims[6] = 0xFF;  // 16 MB from some 70 bytes
    Bytes cut = good;
    cut[0] = uint8_t(good.size() + 1);
    Bytes backdropAsSegment = twlevel::BackdropBlob();
    Bytes trailing = oneTile;
    trailing.resize(trailing.size() + 4096);  // zeros past the one blob
    struct Row {
        const char* what;
        Bytes blob;
    };
    const Row rows[] = {
        {"shorter than its head", Bytes(good.begin(), good.begin() + 16)},
        {"a length past the data", cut},
        {"a length zlib cannot make of its bytes", claims},
        {"data that does not decompress", corrupt},
        {"a blob in cell x 16", RegionOf(outside, 1, false)},
        {"a blob past the layer count", RegionOf(deepLayer, 1, false)},
        {"a blob past the region's data", RegionOf(longBlob, 1, false)},
        {"more blobs than data", RegionOf(oneTile, 2, false)},
        {"data past its blobs", RegionOf(trailing, 1, false)},
        {"a backdrop blob as a segment", RegionOf(backdropAsSegment, 1, false)},
        {"a segment blob as the backdrop", RegionOf(oneTile, 0, true)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmSceneRegion region(scene, 16);
        const std::string out = CaptureDebug(
            [&] { EXPECT_FALSE(manager->LoadRegionFromBinary(&region, row.blob.data(), uint32_t(row.blob.size()))); });
        EXPECT_EQ(1, std::count(out.begin(), out.end(), '\n')) << out;
        EXPECT_TRUE(region.dirty);
        EXPECT_FALSE(region.HasBlobs());
        EXPECT_TRUE(region.GetBackdropSegment()->Props().empty());
    }
}

TEST_F(RegionStore, DiffRegionsExpandFromTheirBlobsAndCheckpointsSnapshotThem)
{
    manager->UnloadDiff();
    EXPECT_EQ(nullptr, manager->GetRegionDiff(4, 4, false));
    EXPECT_TRUE(manager->Diffs().empty());

    // An entry with only its blob expands on first use and keeps the blob.
    manager->UpdateRegionDiff(Copy(twlevel::RegionBlob()), -1, 2);
    lmSceneRegion* diff = manager->GetRegionDiff(-1, 2, false);
    ASSERT_NE(nullptr, diff);
    EXPECT_EQ(twlevel::OneTileBlob(), Stored(diff->GetSegmentBlob(3, 5)));
    EXPECT_NE(nullptr, manager->Diffs().at(lmSceneRegionManager::GetRegionIndex(-1, 2)).compressed);

    // A checkpoint, a change, and back: the state at the checkpoint.
    EXPECT_TRUE(manager->SaveCheckpoint());
    diff->UpdateSegment(nullptr, 3, 5);
    diff->UpdateSegment(Copy(twlevel::OneTileBlob()), 0, 0);
    manager->LoadCheckpoint();
    diff = manager->GetRegionDiff(-1, 2, false);
    EXPECT_EQ(twlevel::OneTileBlob(), Stored(diff->GetSegmentBlob(3, 5)));
    EXPECT_EQ(nullptr, diff->GetSegmentBlob(0, 0));

    // A checkpoint of a region that has become empty keeps no blob for it.
    diff->UpdateSegment(nullptr, 3, 5);
    diff->UpdateBackdropSegment(nullptr);
    EXPECT_TRUE(manager->SaveCheckpoint());
    EXPECT_EQ(nullptr, manager->Diffs().at(lmSceneRegionManager::GetRegionIndex(-1, 2)).compressed);
    manager->LoadCheckpoint();
    EXPECT_EQ(nullptr, manager->GetRegionDiff(-1, 2, false));

    // Unloading either kind leaves the other.
    manager->GetRegion(7, 7, true);
    manager->UpdateRegionDiff(Copy(twlevel::RegionBlob()), -1, 2);
    manager->UnloadAll();
    EXPECT_NE(nullptr, manager->GetRegionDiff(-1, 2, false));
    manager->GetRegion(7, 7, true);
    manager->UnloadDiff();
    EXPECT_NE(nullptr, manager->GetRegion(7, 7, false));
    EXPECT_TRUE(manager->Diffs().empty());
}

TEST_F(RegionStore, LevelStatisticsSumStoredHeadsAndDiffHeads)
{
    manager->UnloadAll();
    manager->UnloadDiff();
    // Base: two one-tile blobs (edges 4, blocks 1 each) and one of version
    // 5 (filth 2, enemies 1); a diff over the first region: filth 2, enemy 1.
    manager->GetRegion(0, 0, true)->UpdateSegment(Copy(twlevel::OneTileBlob()), 3, 5);
    manager->GetRegion(0, 0, true)->UpdateSegment(Copy(twlevel::OneTileBlobV5()), 4, 5);
    manager->GetRegion(-1, 0, true)->UpdateSegment(Copy(twlevel::OneTileBlob()), 3, 5);
    manager->GetRegionDiff(0, 0, true)->UpdateSegment(Copy(twlevel::OneTileBlobV5()), 1, 1);
    // A diff region without a base region is not counted.
    manager->GetRegionDiff(9, 9, true)->UpdateSegment(Copy(twlevel::OneTileBlobV5()), 1, 1);
    const lmSceneLevelStats s = manager->GetLevelStats(123);
    EXPECT_EQ(8, s.tile_edge_count);
    EXPECT_EQ(2, s.filth_blocks_total);
    EXPECT_EQ(2, s.filth_count_total);
    EXPECT_EQ(1, s.enemy_count_total);
    EXPECT_EQ(2, s.filth_count);
    EXPECT_EQ(1, s.enemy_count);
    EXPECT_EQ(0, s.filth_blocks);
}

TEST_F(RegionStore, ApplyDiffMergesIntoTheBaseButForLiveSegments)
{
    manager->UnloadDiff();
    // Segments -1..2 are loaded around (0, 0); region (1, 0) has none live.
    lmSceneSegment changed(scene, 16 + 4, 2, 16, 20);
    changed.SetTileLocal(1, 1, 19, lmSceneTileData());
    lmSceneTileData solid;
    solid.SetSolid(true);
    solid.SetSpriteTile(3);
    changed.SetTileLocal(2, 2, 19, solid);
    manager->UpdateSegmentDiff(changed.SaveToBinary(4, 2, nullptr, 0), 20, 2);
    manager->UpdateSegmentDiff(changed.SaveToBinary(1, 1, nullptr, 0), 1, 1);  // live
    manager->ApplyDiff(scene->GetStreaming(), 16, 20);
    lmSceneRegion* base = manager->GetRegion(1, 0, false);
    ASSERT_NE(nullptr, base);
    lmSceneSegment merged(scene, 20, 2, 16, 20);
    base->LoadSegment(20, 2, &merged);
    EXPECT_EQ(solid, merged.GetTileDataLocal(2, 2, 19));
    EXPECT_EQ(nullptr, manager->GetRegion(0, 0, false)->GetSegmentBlob(1, 1));
}

TEST_F(RegionStore, BackdropDiffsAreRecordedAppliedAndReloaded)
{
    manager->UnloadAll();
    manager->UnloadDiff();
    lmSceneRegion* region = manager->GetRegion(0, 0, true);
    auto* prop = new lmSceneProp();
    prop->uid = 300;
    prop->x = 10;
    prop->y = 10;
    prop->layerGroup = 2;
    region->GetBackdropSegment()->AddProp(prop);
    prop->Release();

    // Dropping the region keeps its backdrop props as a diff...
    manager->UnloadRegion(0, 0);
    EXPECT_EQ(nullptr, manager->GetRegion(0, 0, false));
    lmSceneRegion* diff = manager->GetRegionDiff(0, 0, false);
    ASSERT_NE(nullptr, diff);
    ASSERT_NE(nullptr, diff->GetBackdropBlob());
    // ...which a new base region there takes on.
    region = manager->GetRegion(0, 0, true);
    EXPECT_TRUE(region->GetBackdropSegment()->Props().empty());
    manager->LoadBackdropDiff(0, 0);
    ASSERT_EQ(1u, region->GetBackdropSegment()->Props().size());
    EXPECT_EQ(300u, region->GetBackdropSegment()->Props()[0]->uid);

    // Refiling around (0, 0) reaches the 5 x 5 regions from (-2, -2) to
    // (2, 2): a prop that has left region (2, 2) for (0, 0) moves there; one
    // in region (3, 0), outside the square, stays where it is.
    auto stray = [&](int16_t rx, int16_t ry, float x, uint32_t uid) {
        lmSceneRegion* r = manager->GetRegion(rx, ry, true);
        auto* p = new lmSceneProp();
        p->uid = uid;
        p->x = x;
        p->y = 100;
        p->layerGroup = 1;
        r->GetBackdropSegment()->AddProp(p);
        p->Release();
        return r;
    };
    lmSceneRegion* far = stray(2, 2, 50, 301);
    lmSceneRegion* outside = stray(3, 0, 60, 302);
    manager->Update(0, 0);
    EXPECT_TRUE(far->GetBackdropSegment()->Props().empty());
    EXPECT_EQ(1u, outside->GetBackdropSegment()->Props().size());
    ASSERT_EQ(2u, region->GetBackdropSegment()->Props().size());
    EXPECT_EQ(301u, region->GetBackdropSegment()->Props()[1]->uid);
    region->GetBackdropSegment()->RemoveProp(region->GetBackdropSegment()->Props()[1]);

    // Backdrops are written to their blobs and rebuilt from them.
    manager->UpdateDirtyBackdrops();
    region->GetBackdropSegment()->RemoveProp(region->GetBackdropSegment()->Props()[0]);
    manager->ReloadBackdrops();
    ASSERT_EQ(1u, manager->GetRegion(0, 0, false)->GetBackdropSegment()->Props().size());
}

} // namespace
