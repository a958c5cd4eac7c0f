// Levels and save games about as large as the level reader takes: what the
// reader would refuse (regions that state more than 64 MiB uncompressed
// together) is not written, and the file or save game stored before it stays;
// what it takes is written and loads back with its tiles. Files of megabytes
// are compared as a whole, never printed.
#include "core/LmUserDirectory.h"
#include "core/lmImmutableRefBuffer.h"
#include "script/lmDataCache.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/scene/LevelHost.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace twscene;

namespace {

// What the level reader takes of the regions' stated lengths together.
constexpr uint64_t kLimit = 64u << 20;

// The level is built fast: one segment with every tile of its 20 layers set,
// its blob copied into the cells of regions from (10, 0) on, far from the
// window that the scenes keep loaded around segment (0, 0).
class LevelLimits : public LevelHost {
protected:
    void SetUp() override
    {
        LevelHost::SetUp();
        lmScene* scratch = Level("scratch");
        for (unsigned layer = 0; layer < 20; ++layer) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x)
                    scratch->SetTile(x, y, layer, true, 0, 1, uint8_t(TileOf(x, y, layer)), 0);
            }
        }
        blob = twlevel::Own(scratch->GetStreaming()->GetSegment(0, 0)->SaveToBinary(0, 0, nullptr, 0));
        ASSERT_GT(blob.size(), 16u * 16 * 20 * 13);
        under = unsigned(kLimit / blob.size());
    }
    static int TileOf(int x, int y, unsigned layer) { return 1 + (x + 3 * y + int(layer)) % 40; }
    // Copy k of the blob is segment k % 256 of region (10 + k / 256, 0), in
    // row-major order; its head names its cell (bytes 6 and 7).
    static int SegmentX(unsigned k) { return (10 + int(k / 256)) * 16 + int(k % 16); }
    static int SegmentY(unsigned k) { return int(k % 256 / 16); }
    uint8_t* Copy(unsigned k) const
    {
        auto* copy = static_cast<uint8_t*>(std::malloc(blob.size()));
        std::memcpy(copy, blob.data(), blob.size());
        copy[6] = uint8_t(k % 16);
        copy[7] = uint8_t(k % 256 / 16);
        return copy;
    }
    // A save game of every segment the reader takes ("near_played"), with N
    // at 6: its bytes, or none when it was not stored without a word.
    std::string SaveJustUnder(lmScene* s)
    {
        lmSceneRegionManager* manager = s->GetStreaming()->GetRegionManager();
        for (unsigned k = 0; k < under; ++k)
            manager->UpdateSegmentDiff(Copy(k), SegmentX(k), SegmentY(k));
        SetN(6);
        EXPECT_EQ("", CaptureDebug([&] { s->SaveCheckpoint(true, "near", object, nullptr); }));
        return twtest::ReadFile(LmGetUserDirectory() + "user/save/near_played");
    }
    // Segment k, streamed in around the camera, holds the blob's tiles (or
    // none at all).
    void ExpectTiles(lmScene* s, unsigned k, bool held)
    {
        SCOPED_TRACE("segment " + std::to_string(k));
        lmCamera c;
        c.x = float(SegmentX(k) * 768 + 384);
        c.y = float(SegmentY(k) * 768 + 384);
        s->SetCamera(0, c);
        s->Update();
        ASSERT_NE(nullptr, s->GetStreaming()->GetSegment(SegmentX(k), SegmentY(k)));
        for (int at : {0, 7, 255}) {
            const int x = at % 16, y = at / 16;
            const lmSceneTileData t = At(s, SegmentX(k) * 16 + x, SegmentY(k) * 16 + y);
            EXPECT_EQ(held, t.IsSolid()) << at;
            if (held) {
                EXPECT_EQ(TileOf(x, y, lmScene::kFilthLayer), int(t.GetSpriteTile())) << at;
            }
        }
    }
    static void ExpectNoTemporaries(const std::string& folder)
    {
        for (const auto& e : std::filesystem::directory_iterator(folder))
            EXPECT_NE(0u, e.path().filename().string().find(".tw-write")) << e.path();
    }
    std::string Line(const char* start, uint64_t stated, const char* end) const
    {
        return std::string(start) + ": its regions hold " + std::to_string(stated) + " bytes uncompressed, " +
               std::to_string(stated - kLimit) + " more than a level may hold (67108864); " + end + "\n";
    }

    twlevel::Bytes blob;
    unsigned under = 0;  // copies of the blob that the reader takes, one more it refuses
};

TEST_F(LevelLimits, ALevelOverWhatItsReaderTakesIsNotSavedAndTheFileBeforeItStays)
{
    lmScene* s = Level("large");
    lmSceneRegionManager* manager = s->GetStreaming()->GetRegionManager();
    for (unsigned k = 0; k < under; ++k)
        manager->UpdateSegment(Copy(k), SegmentX(k), SegmentY(k));
    SetN(4);
    EXPECT_EQ("", CaptureDebug([&] { s->SaveLevel(object); }));
    const std::string path = "content/levels2/large";
    const std::string saved = twtest::ReadFile(path);
    ASSERT_FALSE(saved.empty());

    // One segment more states more than the reader takes, by less than a
    // segment: nothing is written, and the call says so.
    manager->UpdateSegment(Copy(under), SegmentX(under), SegmentY(under));
    SetN(5);
    const std::string line =
        Line("Error saving level large", uint64_t(under + 1) * blob.size(), "the file there is left as it was");
    EXPECT_EQ(line, CaptureDebug([&] { s->SaveLevel(object); }));
    bool written = true;
    EXPECT_EQ(line, CaptureDebug([&] { written = s->GetStreaming()->CompileLevel(object); }));
    EXPECT_FALSE(written);
    EXPECT_TRUE(saved == twtest::ReadFile(path)) << "the file before it, byte for byte";
    ExpectNoTemporaries("content/levels2");

    // What was saved loads back whole.
    SetN(0);
    lmScene* back = nullptr;
    EXPECT_EQ("", CaptureDebug([&] { back = Level("large"); }));
    EXPECT_EQ(4u, N());
    lmSceneRegionManager* loaded = back->GetStreaming()->GetRegionManager();
    for (unsigned k = 0; k <= under; ++k) {
        const lmSceneRegion* region = loaded->GetRegionAtSegment(SegmentX(k), SegmentY(k), false);
        ASSERT_NE(nullptr, region) << k;
        const lmImmutableRefBuffer* stored = region->GetSegmentBlob(SegmentX(k), SegmentY(k));
        if (k == under) {
            EXPECT_EQ(nullptr, stored);
            continue;
        }
        ASSERT_NE(nullptr, stored) << k;
        const twlevel::Bytes expected = twlevel::Own(Copy(k));
        ASSERT_TRUE(expected == twlevel::Bytes(stored->GetData(), stored->GetData() + stored->GetSize())) << k;
    }
    ExpectTiles(back, 0, true);
    ExpectTiles(back, under - 1, true);
    ExpectTiles(back, under, false);
}

TEST_F(LevelLimits, ASaveGameOverWhatItsReaderTakesIsNotStoredAndTheOneBeforeItStays)
{
    lmScene* s = Level("played");
    lmSceneRegionManager* manager = s->GetStreaming()->GetRegionManager();
    const std::string path = LmGetUserDirectory() + "user/save/near_played";
    const std::string saved = SaveJustUnder(s);
    ASSERT_FALSE(saved.empty());
    // The same save game in a data cache, as a save into it stores it.
    auto* cache = new lmDataCache();
    cache->Set("near_played", saved);

    // One segment more: neither the file nor the cache's value changes. (The
    // save into the cache is made alone: a checkpoint compresses every diff
    // region first, which takes a while at this size.)
    manager->UpdateSegmentDiff(Copy(under), SegmentX(under), SegmentY(under));
    SetN(7);
    const std::string line = Line("Error saving diff played", uint64_t(under + 1) * blob.size(),
                                  "the save game near_played is left as it was");
    bool stored = true;
    EXPECT_EQ(line + line, CaptureDebug([&] {
        s->SaveCheckpoint(true, "near", object, nullptr);
        stored = manager->SaveDiffToFile("near", object, cache);
    }));
    EXPECT_FALSE(stored);
    EXPECT_TRUE(saved == twtest::ReadFile(path)) << "the save game before it, byte for byte";
    EXPECT_TRUE(saved == cache->Get("near_played"));
    ExpectNoTemporaries(LmGetUserDirectory() + "user/save");

    // What was stored loads back with its tiles, from the file and from the
    // cache alike.
    for (lmDataCache* from : {static_cast<lmDataCache*>(nullptr), cache}) {
        SCOPED_TRACE(from ? "from the cache" : "from the file");
        SetN(0);
        EXPECT_TRUE(s->LoadSaveGame("near", object, from));
        EXPECT_EQ(6u, N());
        ExpectTiles(s, 0, true);
        ExpectTiles(s, under - 1, true);
        ExpectTiles(s, under, false);
    }
    cache->Release();
}

// A game that loads its checkpoint and plays on: the diff regions are then
// held only as the checkpoint's blobs, but for the one region that a new
// segment expands again. Their stated lengths count as the expanded one's
// do: one segment more than the reader takes is not stored.
TEST_F(LevelLimits, ASaveGameOfRegionsHeldAsCheckpointBlobsIsHeldToWhatItsReaderTakes)
{
    lmScene* s = Level("played");
    lmSceneRegionManager* manager = s->GetStreaming()->GetRegionManager();
    const std::string path = LmGetUserDirectory() + "user/save/near_played";
    const std::string saved = SaveJustUnder(s);
    ASSERT_FALSE(saved.empty());

    EXPECT_EQ("", CaptureDebug([&] { s->LoadCheckpoint(object); }));
    unsigned blobsOnly = 0;
    for (const auto& entry : manager->Diffs()) {
        EXPECT_EQ(nullptr, entry.second.expanded) << entry.first;
        blobsOnly += entry.second.compressed ? 1 : 0;
    }
    ASSERT_GT(blobsOnly, 1u);
    manager->UpdateSegmentDiff(Copy(under), SegmentX(under), SegmentY(under));
    unsigned expanded = 0;
    for (const auto& entry : manager->Diffs())
        expanded += entry.second.expanded ? 1 : 0;
    ASSERT_EQ(1u, expanded) << "the others held only as blobs";

    SetN(7);
    const std::string line = Line("Error saving diff played", uint64_t(under + 1) * blob.size(),
                                  "the save game near_played is left as it was");
    EXPECT_EQ(line, CaptureDebug([&] { s->SaveCheckpoint(true, "near", object, nullptr); }));
    EXPECT_TRUE(saved == twtest::ReadFile(path)) << "the save game before it, byte for byte";
    ExpectNoTemporaries(LmGetUserDirectory() + "user/save");
}

} // namespace
