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
