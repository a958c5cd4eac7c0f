// Levels in play: saving and reloading, checkpoints across segments that
// leave and come back, segments queued for unloading at saves and reloads,
// save games on disk and in a data cache, where levels and save games live,
// names that are refused, the scrambled level, backups, level statistics
// and writes that fail.
#include "core/LmUserDirectory.h"
#include "core/lmImmutableRefBuffer.h"
#include "script/lmDataCache.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneLevelLocations.h"
#include "streaming/lmSceneRegionManager.h"
#include "tests/scene/LevelHost.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>

using namespace twscene;
namespace L = lmSceneLevelLocations;

namespace {

// Plays levels through the scene's entry points and checks the tiles, script data and entities
// that result. A change passes from a loaded segment into a diff when the segment unloads; saves,
// checkpoints and backups gather such changes, and loads and reloads replace them. Segments and
// entities wait on queues until ProcessPending, so several tests save or leave a state while
// something is still queued. The script object and its number n are shared, and n is often changed
// before a load so that the value found must come from the stored state.
class Levels : public LevelHost {
protected:
    static void Look(lmScene* s, float x)
    {
        lmCamera c;
        c.x = x;
        s->SetCamera(0, c);
        s->Update();
    }
    // The camera far away and back: every segment of the window unloads
    // (writing its diff) and loads again.
    static void AwayAndBack(lmScene* s)
    {
        Look(s, 40 * 768);
        // Carries out the queued unloads. Without it the segments could still be waiting in memory
        // when the camera returns, and would not have to be read back from their diffs.
        s->ProcessPending();
        Look(s, 0);
    }
    static void Put(lmScene* s, int x, int y, int tile) { twscene::Put(s, x, y, 0, 1, tile); }
    static int TileAt(lmScene* s, int x, int y)
    {
        const lmSceneTileData t = At(s, x, y);
        return t.IsSolid() ? int(t.GetSpriteTile()) : 0;
    }
    // A level "lvl" whose file holds tile 1 at (3, 3) and n = 7.
    lmScene* Stored()
    {
        lmScene* s = Level("lvl");
        Put(s, 3, 3, 1);
        SetN(7);
        s->SaveLevel(object);
        // Clears n after the save, so that a 7 found later comes from the load in the next line.
        // The first scene stays alive until TearDown.
        SetN(0);
        return Level("lvl");
    }
};

TEST_F(Levels, SavedChangesComeBackAndUnsavedOnesGoWithAReload)
{
    lmScene* s = Stored();
    EXPECT_TRUE(twtest::FileExists("content/levels2/lvl"));
    EXPECT_EQ(1, TileAt(s, 3, 3));
    EXPECT_EQ(7u, N());
    Put(s, 5, 5, 2);
    AwayAndBack(s);
    EXPECT_EQ(2, TileAt(s, 5, 5)) << "kept in its diff while the level plays";
    s->ReloadLevel(object);
    s->Update();
    EXPECT_EQ(0, TileAt(s, 5, 5));
    EXPECT_EQ(1, TileAt(s, 3, 3));
}

TEST_F(Levels, CheckpointsHoldAcrossSegmentsThatLeaveAndComeBack)
{
    lmScene* s = Stored();
    lmSceneRegionManager* manager = s->GetStreaming()->GetRegionManager();
    Put(s, 3, 3, 2);
    SetN(2);
    s->SaveCheckpoint(false, "", object, nullptr);
    // Tiles 3 and 4 both reach the diff through an unload after the checkpoint was taken. Loading
    // the checkpoint therefore has to replace the newer diff with the one holding tile 2; reading
    // the segment in again would not be enough.
    Put(s, 3, 3, 3);
    SetN(3);
    AwayAndBack(s);
    EXPECT_EQ(3, TileAt(s, 3, 3));
    Put(s, 3, 3, 4);
    AwayAndBack(s);
    s->SetDefaultCollisionLayer(4);
    s->LoadCheckpoint(object);
    s->Update();
    EXPECT_EQ(2, TileAt(s, 3, 3));
    EXPECT_EQ(2u, N());
    EXPECT_EQ(4u, s->GetDefaultCollisionLayer()) << "a checkpoint keeps what the script set";
    s->LoadCheckpoint(object);
    s->Update();
    EXPECT_EQ(2, TileAt(s, 3, 3));

    // Two checkpoints without a change in between: the same blobs.
    auto snapshots = [&] {
        std::vector<std::string> out;
        for (const auto& entry : manager->Diffs()) {
            const lmImmutableRefBuffer* b = entry.second.compressed;
            // A diff without a blob gives an empty string instead of being skipped, so the lists
            // stay comparable entry by entry. The last check then rules out two lists of empty
            // strings.
            out.emplace_back(b ? std::string(reinterpret_cast<const char*>(b->GetData()), b->GetSize()) : "");
        }
        return out;
    };
    s->SaveCheckpoint(false, "", object, nullptr);
    const std::vector<std::string> first = snapshots();
    s->SaveCheckpoint(false, "", object, nullptr);
    EXPECT_EQ(first, snapshots());
    EXPECT_NE(first.end(), std::find_if(first.begin(), first.end(), [](const std::string& b) { return !b.empty(); }));
}

TEST_F(Levels, QueuedSegmentsAreWrittenBySavesAndDroppedByReloads)
{
    lmScene* s = Stored();
    // Queued for unloading, not yet unloaded, when the level is saved.
    Put(s, 3, 3, 2);
    // No ProcessPending follows, so segment (0, 0) is outside the window while its tile 2 has not
    // been unloaded into a diff. SaveLevel has to take it from the queued segment.
    Look(s, 40 * 768);
    ASSERT_FALSE(s->GetStreaming()->GetPendingUnload().empty());
    s->SaveLevel(object);
    EXPECT_EQ(2, TileAt(Level("lvl"), 3, 3));

    // Queued when the level returns to a checkpoint: its change is not
    // written over the state returned to.
    lmScene* t = Level("lvl");
    t->SaveCheckpoint(false, "", object, nullptr);
    Put(t, 3, 3, 5);
    Look(t, 40 * 768);
    t->LoadCheckpoint(object);
    EXPECT_TRUE(t->GetStreaming()->GetPendingUnload().empty());
    // This would write tile 5 into the diffs if the load had left its segment on the queue, and
    // the 2 expected below would be lost.
    t->ProcessPending();
    Look(t, 0);
    EXPECT_EQ(2, TileAt(t, 3, 3));
}

TEST_F(Levels, SaveGamesOnDiskAndInADataCache)
{
    lmScene* s = Stored();
    Put(s, 4, 4, 6);
    SetN(6);
    s->SaveCheckpoint(true, "first", object, nullptr);
    const std::string saves = LmGetUserDirectory() + "user/save/";
    EXPECT_TRUE(twtest::FileExists(saves + "first_lvl"));

    Put(s, 4, 4, 8);
    SetN(8);
    EXPECT_TRUE(s->LoadSaveGame("first", object, nullptr));
    s->Update();
    EXPECT_EQ(6, TileAt(s, 4, 4));
    EXPECT_EQ(6u, N());

    // An unknown save game: false, and the level at its base state.
    EXPECT_FALSE(s->LoadSaveGame("never", object, nullptr));
    // A failed load still has an effect: tile 6 is gone, the file's tile 1 is back and no diff
    // remains. A caller that gets false has already lost the state in play.
    s->Update();
    EXPECT_EQ(0, TileAt(s, 4, 4));
    EXPECT_EQ(1, TileAt(s, 3, 3));
    EXPECT_TRUE(s->GetStreaming()->GetRegionManager()->Diffs().empty());

    // In a cache: no file; an empty cache finds nothing even with one on disk.
    auto* cache = new lmDataCache();
    Put(s, 4, 4, 9);
    s->SaveCheckpoint(true, "second", object, cache);
    EXPECT_FALSE(twtest::FileExists(saves + "second_lvl"));
    EXPECT_TRUE(cache->HasKey("second_lvl"));
    Put(s, 4, 4, 10);
    EXPECT_TRUE(s->LoadSaveGame("second", object, cache));
    s->Update();
    EXPECT_EQ(9, TileAt(s, 4, 4));
    auto* empty = new lmDataCache();
    // At this point first_lvl exists on disk, so false shows that a given cache is not backed up
    // by the files.
    EXPECT_FALSE(s->LoadSaveGame("first", object, empty));
    cache->Release();
    empty->Release();

    // A level not loaded as a shipped level keys its save games by its hash.
    lmScene* byPath = Level("lvl");
    // The file is the same lvl as before, but opening it by path changes the key from first_lvl to
    // first_ and the hash, so the two ways of loading use different save games.
    byPath->LoadLevelFullPath("content/levels2/lvl", object);
    byPath->Update();
    byPath->SaveCheckpoint(true, "first", object, nullptr);
    EXPECT_TRUE(twtest::FileExists(saves + "first_" + byPath->GetOriginalHash()));
}

// Level "gems" holds one persistent gem in segment (0, 0). A scene made on
// it has streamed that segment in, and the gem waits on the scene's queue to
// be filed. Each row does something with the level before process_pending;
// once the queue is processed after the next update, the gem is filed as
// many times as the state reached holds it.
TEST_F(Levels, EntitiesAroundTheQueueAreSavedOnceAndLeaveWithTheirState)
{
    lmScene* maker = Level("gems");
    lmEntity* made = NewEntity(100, 100, "gem");
    maker->AddEntityStreaming(made, true);
    maker->ProcessPending();
    maker->SaveLevel(object);
    made->Release();
    Level("other")->SaveLevel(object);
    lmScene* start = Level("gems");
    start->ProcessPending();
    start->SaveCheckpoint(true, "start", object, nullptr);
    // Kept because the row that saves the level writes over this file; each row starts again from
    // these bytes.
    const std::string stored = twtest::ReadFile("content/levels2/gems");

    auto settle = [](lmScene* s) {
        s->Update();
        s->ProcessPending();
    };
    auto entities = [](lmScene* s, int state) {
        std::vector<lmEntity*> out;
        for (lmSceneSegment* segment : s->GetStreaming()->GetMap().Order(false, true))
            for (lmEntity* e : segment->Entities())
                if (e->streamState == state)
                    out.push_back(e);
        // The scene's queue is searched only for kQueuedAdd. A gem in that state both in a segment
        // and on the queue is counted twice, which fails the check for exactly one.
        for (lmEntity* e : s->GetPendingEntities())
            if (e->streamState == state && state == lmEntity::kQueuedAdd)
                out.push_back(e);
        return out;
    };
    struct Row {
        const char* what;
        std::function<void(lmScene*)> act;
        size_t gems;
    };
    const Row rows[] = {
        {"checkpoint, then back to it",
         [&](lmScene* s) {
             // The gem is still queued at this save and is filed by settle afterwards. If the load
             // brought in the saved gem without dropping the filed one, the count would be 2
             // instead of 1.
             s->SaveCheckpoint(false, "", object, nullptr);
             settle(s);
             s->LoadCheckpoint(object);
         },
         1},
        {"save game, then loaded",
         [&](lmScene* s) {
             s->SaveCheckpoint(true, "kept", object, nullptr);
             settle(s);
             s->LoadSaveGame("kept", object, nullptr);
         },
         1},
        {"level saved, then reloaded",
         [&](lmScene* s) {
             s->SaveLevel(object);
             settle(s);
             s->ReloadLevel(object);
         },
         1},
        {"reload", [&](lmScene* s) { s->ReloadLevel(object); }, 1},
        {"back to a checkpoint", [&](lmScene* s) { s->LoadCheckpoint(object); }, 1},
        {"a save game loaded", [&](lmScene* s) { s->LoadSaveGame("start", object, nullptr); }, 1},
        {"a backup loaded", [&](lmScene* s) { s->LoadBackup(object); }, 1},
        {"another level loaded", [&](lmScene* s) { s->LoadLevel("other", object); }, 0},
        {"removed while its segment waits to unload",
         [&](lmScene* s) {
             settle(s);
             const std::vector<lmEntity*> filed = entities(s, lmEntity::kFiled);
             // Inside a lambda a failed ASSERT leaves only the lambda, so the loop's checks after
             // the action still run.
             ASSERT_EQ(1u, filed.size());
             Look(s, 40 * 768);
             ASSERT_FALSE(s->GetStreaming()->GetPendingUnload().empty());
             // The segment has left the window but still holds the gem. The ProcessPending below
             // unloads it, and its diff must record the removal, or the gem would return with the
             // segment.
             EXPECT_TRUE(s->RemoveEntity(filed[0]));
             s->ProcessPending();
             Look(s, 0);
         },
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(twtest::WriteFile("content/levels2/gems", stored));
        lmScene* s = Level("gems");
        EXPECT_EQ(1u, entities(s, lmEntity::kQueuedAdd).size());
        r.act(s);
        settle(s);
        EXPECT_EQ(r.gems, entities(s, lmEntity::kFiled).size());
        EXPECT_TRUE(entities(s, lmEntity::kQueuedAdd).empty());
    }
}

// A bear (enemy weight 9) filed in its segment and queued again before the
// level is saved: the level holds one bear.
TEST_F(Levels, AnEntityQueuedAgainWhileFiledIsSavedOnce)
{
    lmScene* s = Level("bears");
    lmEntity* bear = NewEntity(100, 100, "enemy_bear");
    s->AddEntityStreaming(bear, true);
    s->ProcessPending();
    // The bear is now both in its segment and on the queue. Storing it from each place would make
    // the total 18 instead of 9.
    s->AddEntityStreaming(bear, true);
    s->SaveLevel(object);
    bear->Release();
    EXPECT_EQ(9, Level("bears")->GetLevelStats(0).enemy_count_total);
}

TEST(LevelLocations, KindsPathsAndSaveGameKeys)
{
    const std::string user = LmGetUserDirectory();
    struct Row {
        int kind;
        std::string path;
    };
    // Kinds 4 and -7 show the fallback: they give the same path as kind 0. Kind 5, checked below,
    // uses the name itself as the path.
    const Row rows[] = {{0, "content/levels2/a"},        {1, user + "user/levels/a"},
                        {2, user + "user/level_src/a"},  {3, "content/levels3/a"},
                        {4, "content/levels2/a"},        {-7, "content/levels2/a"}};
    for (const Row& row : rows)
        EXPECT_EQ(row.path, L::LevelPath(row.kind, "a")) << row.kind;
    EXPECT_EQ("maps/a.lvl", L::LevelPath(5, "maps/a.lvl"));
    EXPECT_EQ("first_downhill", L::SaveGameKey("first", 0, "downhill", "0123456789abcdef"));
    EXPECT_EQ("first_0123456789abcdef", L::SaveGameKey("first", 2, "downhill", "0123456789abcdef"));
    EXPECT_EQ(user + "user/save/first_downhill", L::SaveGamePath("first_downhill"));

    struct Name {
        int kind;
        std::string name;
        bool allowed;
    };
    // Two dots are refused as a whole name or as a step to another folder, but not inside a name
    // such as a..b. The name with a zero byte needs its length given, or the string would end at
    // a. Kind 5 takes a path, so slashes and .. pass.
    const Name names[] = {{0, "downhill", true},      {0, "a..b", true},        {0, "", false},
                          {0, ".", false},            {0, "..", false},         {1, "../x", false},
                          {2, "a/b", false},          {3, std::string("a\0b", 3), false},
                          {5, "maps/a.lvl", true},    {5, "../up", true},       {5, "", false}};
    for (const Name& n : names)
        EXPECT_EQ(n.allowed, L::IsNameAllowed(n.kind, n.name)) << n.kind << " " << n.name;
}

TEST_F(Levels, RefusedNamesAndFilesThatAreNotLevelsLeaveAnEmptyLevel)
{
    lmScene* s = Stored();
    struct Row {
        std::string name;
        bool logged;
    };
    // Opening a FIFO for reading normally waits until something opens it for writing, which
    // nothing does here. The load has to give up on it without waiting, hence the time check.
    ASSERT_EQ(0, mkfifo("content/levels2/fifo", 0600));
    // The three refused names are logged, while the FIFO and the missing file give an empty level
    // silently. The name ../levels2/lvl leads to a real level with tile 1 at (3, 3), so the 0
    // found there shows that it was not loaded.
    const Row rows[] = {{"..", true}, {"../levels2/lvl", true}, {"", true}, {"fifo", false}, {"missing", false}};
    for (const Row& row : rows) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = CaptureDebug([&] { s->LoadLevel(row.name, object); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.name;
        EXPECT_EQ(row.logged, !out.empty()) << row.name << ": " << out;
        s->Update();
        EXPECT_EQ(0, TileAt(s, 3, 3)) << row.name;
    }
    // A refused save-game name writes nothing.
    s->LoadLevel("lvl", object);
    const std::string out = CaptureDebug([&] { s->SaveCheckpoint(true, "../../escape", object, nullptr); });
    EXPECT_NE(std::string::npos, out.find("refused")) << out;
    // Two steps up from user/save/ end in the user directory, so a file written under this name
    // would appear here, with _lvl added.
    EXPECT_FALSE(twtest::FileExists(LmGetUserDirectory() + "escape_lvl"));
    EXPECT_FALSE(s->LoadSaveGame("a/b", object, nullptr));
}

TEST_F(Levels, TheScrambledLevelIsWrittenBesideItsSourceAndReadUnderItsOwnName)
{
    ASSERT_EQ(0, mkdir("content/sprites", 0700));
    lmScene* s = Level("quarrelsomebank");
    Put(s, 2, 2, 4);
    s->SaveLevel(object);
    const std::string plain = twtest::ReadFile("content/levels2/quarrelsomebank");
    std::string scrambled = twtest::ReadFile("content/sprites/tile6");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), scrambled.size());
    EXPECT_NE(plain, scrambled);
    L::SimpleDecrypt(reinterpret_cast<uint8_t*>(&scrambled[0]), uint32_t(scrambled.size()));
    EXPECT_EQ(plain, scrambled);

    lmScene* t = Level("other");
    // Although asked for as a user level, this name is served as kind 0, and its tiles arrive
    // already unscrambled.
    t->LoadLevelUser(L::kScrambledLevel, object);
    t->Update();
    EXPECT_EQ(0, t->locationKind);
    EXPECT_EQ(4, TileAt(t, 2, 2));
}

TEST_F(Levels, BackupsRestoreTheSameStateAnyNumberOfTimes)
{
    lmScene* s = Stored();
    Put(s, 6, 6, 3);
    SetN(3);
    s->SaveBackup(object);
    // The second round loads the same backup again, which fails if the first load used it up or if
    // later changes reached into it.
    for (int i = 0; i < 2; ++i) {
        Put(s, 6, 6, 9);
        SetN(9);
        s->SetDefaultCollisionLayer(4);
        s->LoadBackup(object);
        s->Update();
        EXPECT_EQ(3, TileAt(s, 6, 6));
        EXPECT_EQ(3u, N());
        // A checkpoint leaves the script's layer 4 in place, but a backup brings back the one in
        // use when it was made: 19, the last of the scene's 20 layers.
        EXPECT_EQ(19u, s->GetDefaultCollisionLayer());
    }
    // Nothing was written to disk by the backup.
    EXPECT_EQ(0, TileAt(Level("lvl"), 6, 6));
}

TEST_F(Levels, FilthCountsGoNegativeOnceCleanedFilthIsRecorded)
{
    lmScene* s = Level("dirty");
    Put(s, 3, 3, 1);
    lmSceneTileFilth filth;
    filth.bytes[0] = 0x21;  // top 1, bottom 2
    lmSceneSegment* segment = s->GetStreaming()->GetSegment(0, 0);
    segment->SetTileFilthDataLocal(3, 3, filth);
    s->SaveLevel(object);

    lmScene* t = Level("dirty");
    lmSceneLevelStats stats = t->GetLevelStats(0);
    EXPECT_EQ(2, stats.filth_count_total);
    EXPECT_EQ(0, stats.filth_count);
    t->GetStreaming()->GetSegment(0, 0)->SetTileFilthDataLocal(3, 3, lmSceneTileFilth());
    t->SaveCheckpoint(false, "", object, nullptr);
    stats = t->GetLevelStats(0);
    // The count is relative to the stored level: 0 after loading, then -2 once the checkpoint has
    // recorded the cleaned tile. The total still describes the level as stored, so it stays 2.
    EXPECT_EQ(-2, stats.filth_count);
    EXPECT_EQ(2, stats.filth_count_total);
    EXPECT_EQ(0, t->GetRunningFilthTotal()) << "a checkpoint resets the running totals";
}

TEST_F(Levels, AFailedWriteIsLoggedAndLeavesWhatWasThere)
{
    lmScene* s = Level("blocked");
    Put(s, 1, 1, 1);
    // A directory in the place of the level file makes the write fail, and the file inside it
    // shows whether its content was touched.
    ASSERT_EQ(0, mkdir("content/levels2/blocked", 0700));
    ASSERT_TRUE(twtest::WriteFile("content/levels2/blocked/inside", "kept"));
    const std::string out = CaptureDebug([&] { s->SaveLevel(object); });
    EXPECT_NE(std::string::npos, out.find("not written")) << out;
    EXPECT_EQ("kept", twtest::ReadFile("content/levels2/blocked/inside"));
    // No temporary file is left behind.
    DIR* dir = opendir("content/levels2");
    ASSERT_NE(nullptr, dir);
    int temporaries = 0;
    while (dirent* e = readdir(dir))
        temporaries += std::string(e->d_name).find(".tw-write") == 0;
    closedir(dir);
    EXPECT_EQ(0, temporaries);
}

TEST_F(Levels, ASceneWithoutALevelIgnoresTheEntryPoints)
{
    // Built directly and not through Level(), so TearDown does not know of this scene and the last
    // line has to release it.
    auto* s = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "", nullptr);
    const std::string out = CaptureDebug([&] {
        s->LoadLevel("unmade", object);
        s->SaveLevel(object);
        s->SaveCheckpoint(true, "x", object, nullptr);
        EXPECT_FALSE(s->LoadSaveGame("x", object, nullptr));
    });
    EXPECT_EQ(4, std::count(out.begin(), out.end(), '\n')) << out;
    EXPECT_FALSE(twtest::FileExists("content/levels2/unmade"));
    EXPECT_EQ("0000000000000000", s->GetOriginalHash());
    s->Release();
}

} // namespace
