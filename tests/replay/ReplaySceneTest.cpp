// The scene's replay: replay files (only regular files under the size cap),
// and what a score request gets from it.
#include "online/lmHttpRequest.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmScene.h"
#include "tests/replay/ReplayTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

using namespace twreplay;

namespace {

lmScene* NewScene(const char* level)
{
    return new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, level, nullptr);
}

// A saved run of 30 frames: x 1 throughout, one sample of uid 11.
std::string RunRecord(const std::string& level = "cave")
{
    lmSceneReplay replay;
    replay.StartRecording(1, level, 2);
    lmSceneReplayIntentState s;
    s.x_intent = 1;
    lmSceneReplayEntityFrame sample;
    sample.x = 42;
    replay.AddEntityFrame(replay.GetEntityUid(11), sample);
    for (int f = 0; f < 30; ++f) {
        replay.SetState(0, s);
        replay.NextFrame();
    }
    replay.FinishRecording();
    uint32_t size = 0;
    auto bytes = replay.SaveToBinary(&size);
    return std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

TEST(ReplayFiles, OnlyRegularFilesUnderTheCapAreRead)
{
    ASSERT_TRUE(twtest::WriteFile("run.rpl", Wrapped(RunRecord(), "me")));
    ASSERT_TRUE(twtest::WriteFile("empty.rpl", ""));
    ASSERT_TRUE(twtest::WriteFile("bare.rpl", RunRecord()));  // no wrapper
    ASSERT_EQ(0, mkfifo("fifo.rpl", 0600));
    ASSERT_EQ(0, mkdir("folder.rpl", 0700));
    ASSERT_TRUE(twtest::WriteFile("huge.rpl", "TW_RPL"));
    ASSERT_EQ(0, truncate("huge.rpl", off_t(lmSceneReplay::kMaxFileSize) + 1));

    const std::string loading = "Loading replay from binary\n";
    const std::string loaded = "Loaded replay from binary\n";
    struct Row {
        const char* path;
        unsigned result;
        std::string lines;
    } rows[] = {
        {"run.rpl", 1, loading + "Loaded replay successfully\n" + loaded},
        {"bare.rpl", 0, loading + "Replay data invalid!\n" + loaded},
        {"missing.rpl", 0, "Failed to open replay file\n"},
        {"fifo.rpl", 0, "Failed to open replay file\n"},  // a FIFO without a writer would block
        {"folder.rpl", 0, "Failed to open replay file\n"},
        {"empty.rpl", 0, "Failed to read replay data\n"},
        {"huge.rpl", 0, "Failed to read replay data\n"},
    };
    lmScene* scene = NewScene("cave");
    for (const Row& row : rows) {
        unsigned result = 9;
        EXPECT_EQ(row.lines, DebugOf([&] { result = scene->LoadReplayFromFile(row.path); })) << row.path;
        EXPECT_EQ(row.result, result) << row.path;
        // What the good file gave stays through every refusal.
        EXPECT_EQ("me", scene->ReplayGetUserName()) << row.path;
        EXPECT_EQ(31u, scene->GetReplay()->GetFrameCount()) << row.path;
    }
    scene->Release();

    lmScene* levelless = NewScene("");
    const std::string out = DebugOf([&] { EXPECT_EQ(0u, levelless->LoadReplayFromFile("run.rpl")); });
    EXPECT_EQ("Replay file not loaded: a scene without a level has no replay\n", out);
    levelless->Release();
}

// A run recorded on a level of the player's keeps the level's name as its
// file has it: recorded on levels named in ASCII, UTF-8 and Latin-1 (as an
// older download or a copy by hand leaves a name), saved to a file and read
// back, each plays the frames it recorded and names its level.
TEST(ReplayFiles, RunsOnLevelsNamedInAnyEncodingPlayBackTheirFrames)
{
    struct Row {
        const char* what;
        std::string level;
    } rows[] = {{"ASCII", "cafe-1"}, {"UTF-8", "caf\xc3\xa9-2"}, {"Latin-1", "caf\xe9-3"}};
    constexpr int kFrames = 300;
    // Intents that change at their own paces, the mouse beyond 8 bits, and a
    // hero sampled as he moves.
    auto intents = [](int f) {
        lmSceneReplayIntentState s;
        s.x_intent = (f / 7) % 4 - 1;
        s.jump_intent = (f / 13) % 4;
        s.light_intent = (f / 29) % 16;
        s.mouse_x = f * 3 - 400;
        s.mouse_state = (f / 5) % 256;
        return s;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmScene* recorder = NewScene(row.level.c_str());
        recorder->ReplayStartRecording(1, recorder->GetLevelName(), 2);
        const unsigned hero = recorder->ReplayGetUid(7);
        for (int f = 0; f < kFrames; ++f) {
            recorder->ReplaySetState(0, intents(f));
            lmSceneReplayEntityFrame sample;
            sample.x = f / 3;
            sample.y = -f;
            recorder->ReplayAddFrame(hero, sample);
            recorder->ReplayNextFrame();
        }
        recorder->ReplayFinishRecording();
        uint32_t size = 0;
        auto record = recorder->GetReplay()->SaveToBinary(&size);
        ASSERT_NE(nullptr, record);
        recorder->Release();
        const std::string path = std::string("run-") + row.what + ".rpl";
        ASSERT_TRUE(twtest::WriteFile(path, Wrapped(std::string(reinterpret_cast<const char*>(record.get()), size),
                                                    "me")));

        lmScene* player = NewScene(row.level.c_str());
        const std::string out = DebugOf([&] { EXPECT_EQ(1u, player->LoadReplayFromFile(path)); });
        EXPECT_NE(std::string::npos, out.find("Loaded replay successfully\n")) << testing::PrintToString(out);
        EXPECT_EQ(row.level, player->ReplayGetLevelName());
        EXPECT_EQ(uint32_t(kFrames + 1), player->GetReplay()->GetFrameCount());
        player->ReplayStartPlayback();
        int differing = 0;
        for (int f = 0; f < kFrames; ++f) {
            const lmSceneReplayIntentState want = intents(f);
            const lmSceneReplayIntentState got = player->ReplayGetState(0);
            for (unsigned c = 0; c < lmSceneReplayIntentState::kChannels; ++c)
                differing += got.Channel(c) != want.Channel(c);
            if (f % 8 == 0) {
                const lmSceneReplayEntityFrame sample = player->ReplayGetFrame(hero);
                differing += sample.is_valid != 1 || sample.frame != uint32_t(f) || sample.x != f / 3 ||
                             sample.y != -f;
            }
            player->ReplayNextFrame();
        }
        EXPECT_EQ(0, differing);
        player->Release();
    }
}

// A download is read only once its request has finished: a reply that is
// still arriving is never taken for a replay.
TEST(ReplayDownloads, OnlyAFinishedRequestIsRead)
{
    lmScene* scene = NewScene("cave");
    lmHttpRequest* request = new lmHttpRequest(nullptr);
    request->SetResultString(Wrapped(RunRecord(), "them"));
    ASSERT_EQ(0, request->GetState());
    EXPECT_EQ("", DebugOf([&] { EXPECT_EQ(0u, scene->LoadReplayFromRequest(request)); }));
    EXPECT_EQ(0u, scene->ReplayGetNumPlayers());
    EXPECT_EQ(0u, scene->LoadReplayFromRequest(nullptr));
    request->Release();
    scene->Release();
}

TEST(ReplayScoreRequests, TheRequestCarriesTheSavedRecordOrNoneWhenItCannotBeSaved)
{
    lmScene* scene = NewScene("cave");
    scene->ReplayStartRecording(1, "cave", 2);
    scene->ReplayNextFrame();
    scene->ReplayFinishRecording();
    lmHttpRequest* request = new lmHttpRequest(nullptr);
    request->AddPostVar("level", "cave");
    DebugOf([&] { scene->InitialiseScoreRequest(request); });
    const auto& vars = request->GetPostVars();
    ASSERT_TRUE(vars.count("replay"));
    uint32_t size = 0;
    auto record = scene->GetReplay()->SaveToBinary(&size);
    const lmHttpPostData& replay = vars.at("replay");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.get()), size),
              std::string(reinterpret_cast<const char*>(replay.data), replay.size));
    EXPECT_TRUE(vars.count("v0") && vars.count("v1"));
    request->Release();

    // A record that will not compress is still posted whole.
    std::mt19937 random(3);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = char(random());
    std::string section = U32(uint32_t(noise.size())) + noise;
    for (int c = 1; c < 7; ++c)
        section += U32(1) + Bytes({0xFF});
    const std::string raw = U32(uint32_t(section.size())) + section + U32(0);
    const std::string noisy = "TW_RPL1" + U16(1) + U32(uint32_t(raw.size())) + U32(1) + U8(0) + U8(4) + "cave" +
                              Deflate(raw);
    ASSERT_TRUE(twtest::WriteFile("noisy.rpl", Wrapped(noisy)));
    DebugOf([&] { ASSERT_EQ(1u, scene->LoadReplayFromFile("noisy.rpl")); });
    request = new lmHttpRequest(nullptr);
    DebugOf([&] { scene->InitialiseScoreRequest(request); });
    ASSERT_TRUE(request->GetPostVars().count("replay"));
    EXPECT_GT(request->GetPostVars().at("replay").size, uint32_t(noise.size()));
    request->Release();

    // A replay that cannot be saved posts none; the verification still goes.
    scene->ReplayStartRecording(1, std::string(300, 'n'), 2);
    scene->ReplayFinishRecording();
    request = new lmHttpRequest(nullptr);
    const std::string out = DebugOf([&] { scene->InitialiseScoreRequest(request); });
    EXPECT_FALSE(request->GetPostVars().count("replay"));
    EXPECT_TRUE(request->GetPostVars().count("v0"));
    EXPECT_NE(std::string::npos, out.find("Score request posts no replay")) << out;
    request->Release();
    scene->Release();
}

} // namespace
