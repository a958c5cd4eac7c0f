// A replay downloaded into a scene whose replay holds long tracks: the
// frame whose "check_level_requests" call ends the read frees no more than a
// step's worth of what the scene held; the replaced replay goes to the
// process's give-back, which the frames after give back a step's worth at a
// time, as the engine does, also once the scene has gone.
#include "core/lmGiveBack.h"
#include "online/lmHttpRequest.h"
#include "online/lmMapServerInterface.h"
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayReader.h"
#include "scene/lmScene.h"
#include "scriptapi/lmScriptInterface.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/replay/HostileRecords.h"
#include "tests/replay/StepWork.h"
#include "tests/support/TestEnvironment.h"

#include <filesystem>
#include <functional>

using namespace twonline;
using M = lmMapServerInterface;

namespace {

class ReplayGiveBackDownload : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (!server)
            return;
        M::ResetForTests();
        M::_http = http;
        LmInstallScriptInterface();
        lmGiveBack::Shared().Clear();
    }
    void TearDown() override
    {
        if (server) {
            M::ResetForTests();
            M::_http = nullptr;
        }
        lmGiveBack::Shared().Clear();
        ServerTest::TearDown();
    }
};

// A run of 30 frames on the shipped level "cave", behind the wrapper.
std::string SmallReplay()
{
    lmSceneReplay replay;
    replay.StartRecording(1, "cave", 2);
    for (int f = 0; f < 30; ++f)
        replay.NextFrame();
    replay.FinishRecording();
    uint32_t size = 0;
    auto bytes = replay.SaveToBinary(&size);
    return std::string("TW_RPL2\0\0", 9) + std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

TEST_F(ReplayGiveBackDownload, TheFrameThatTakesADownloadedReplayFreesAStepOfWhatTheSceneAndItsReplyHeld)
{
    std::filesystem::create_directories("content/levels2");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/cave", "TW_LVL"));
    const std::string file = twtest::Root() + "/small.rpl";
    // The backend pads its reply after the record: the read reads the reply
    // in place, and what it holds goes back as what the scene held does.
    ASSERT_TRUE(twtest::WriteFile(file, SmallReplay() + std::string(size_t(16) << 20, '\0')));
    server->SetMode("/backend1/get_replay.php", "file", file);

    lmScene* scene = nullptr;
    const std::string longTracks = twreplay::LongTracksRecord(lmSceneReplay::kMaxRawSize / 4);
    DebugOf([&] {
        scene = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "level", nullptr);
        ASSERT_TRUE(scene->GetReplay()->LoadFromBinary(reinterpret_cast<const unsigned char*>(longTracks.data()),
                                                       uint32_t(longTracks.size())));
    });
    const uint64_t before = twreplay::HeldBy(*scene->GetReplay());
    ASSERT_GT(before, uint64_t(64) << 20);

    M::ProcessMessage("tidewisp://replay/7");
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));

    // Frames as the game runs them: the pump, the scripts' check, then what
    // the engine gives back at the end of the frame.
    lmGiveBack& giveBack = lmGiveBack::Shared();
    auto reply = [&] {
        const auto& active = M::GetActiveRequests();
        return active.empty() ? uint64_t(0) : uint64_t(active.front().request->GetResultSize());
    };
    auto held = [&] { return (scene ? twreplay::HeldBy(*scene->GetReplay()) : 0) + reply() + giveBack.Held(); };
    const uint64_t over = twreplay::GiveBackOvershoot();
    uint64_t most = 0, frames = 0, left = 0;
    unsigned status = 0;
    const std::string debug = DebugOf([&] {
        while ((!M::GetActiveRequests().empty() || !giveBack.IsEmpty()) && frames < 100000) {
            const uint64_t was = held();
            http->Update();
            M::CheckRequests(scene);
            if (scene && M::GetActiveRequests().empty()) {
                // Read and taken: the scene goes before what it held is back.
                status = M::GetFinishedRequest();
                left = giveBack.Held();
                most = std::max(most, was > held() ? was - held() : 0);
                scene->Release();
                scene = nullptr;
                continue;
            }
            giveBack.Step(lmGiveBack::kFrameBytes);
            const uint64_t now = held();
            most = std::max(most, was > now ? was - now : 0);
            ++frames;
        }
    });
    EXPECT_NE(std::string::npos, debug.find("Loaded replay successfully\n")) << debug;
    EXPECT_EQ(2u, status);
    EXPECT_EQ(nullptr, scene);
    EXPECT_LE(most, lmSceneReplayReader::kStepBytes + over) << "freed in one of " << frames << " frames";
    EXPECT_GE(left, before);
    EXPECT_TRUE(giveBack.IsEmpty());
    EXPECT_EQ(0u, giveBack.Held());
    EXPECT_GE(frames, left / (lmGiveBack::kFrameBytes + over));
    if (scene)
        scene->Release();
}

// A large replay downloaded into a scene, then reset by the scripts as the
// demo does when its playback ends (a new recording), or by clearing its
// entities, or by a replay file or a replay download read over it: no
// frame, the one that resets it included, frees more than a step's worth of
// what the scene, its reply and the give-back held, and the frames after
// give it all back.
TEST_F(ReplayGiveBackDownload, AScriptsResetOfADownloadedReplayFreesAStepOfItAFrame)
{
    std::filesystem::create_directories("content/levels2");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/demo", "TW_LVL"));
    const std::string file = twtest::Root() + "/long.rpl";
    ASSERT_TRUE(twtest::WriteFile(file, twreplay::LongTracksRecord(lmSceneReplay::kMaxRawSize / 4)));
    const std::string small = twtest::Root() + "/small.rpl";
    ASSERT_TRUE(twtest::WriteFile(small, SmallReplay()));
    server->SetMode("/backend1/get_replay.php", "file", file);
    const uint32_t tracks = twreplay::LongTracksIn(lmSceneReplay::kMaxRawSize / 4);
    // A download of the small replay, its reply in hand, as a script's
    // request of a replay has it.
    server->SetMode("/small_replay", "file", small);
    lmHttpRequest* download = nullptr;
    const struct Row {
        const char* what;
        std::function<void(lmScene*)> reset;
    } rows[] = {
        {"a new recording", [](lmScene* s) { s->ReplayStartRecording(1, "demo", 2); }},
        {"its entities cleared", [](lmScene* s) { s->ReplayClearEntities(); }},
        {"a replay file read over it", [&](lmScene* s) { EXPECT_EQ(1u, s->LoadReplayFromFile(small)); }},
        {"a replay download read over it", [&](lmScene* s) { EXPECT_EQ(1u, s->LoadReplayFromRequest(download)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmGiveBack& giveBack = lmGiveBack::Shared();
        lmScene* scene = nullptr;
        DebugOf([&] { scene = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "level", nullptr); });
        M::ResetForTests();
        M::_http = http;
        download = new lmHttpRequest(http);
        download->SetUrl(server->Base() + "/small_replay");
        download->Submit();
        ASSERT_TRUE(PumpUntil(*http, [&] { return download->GetState() == 1; }));
        M::ProcessMessage("tidewisp://replay/7");
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));

        auto reply = [&] {
            const auto& active = M::GetActiveRequests();
            return active.empty() ? uint64_t(0) : uint64_t(active.front().request->GetResultSize());
        };
        auto held = [&] { return twreplay::HeldBy(*scene->GetReplay()) + reply() + giveBack.Held(); };
        const uint64_t over = twreplay::GiveBackOvershoot();
        uint64_t most = 0, frames = 0, before = 0, left = 0;
        bool reset = false;
        // Frames as the game runs them: the pump, the scripts' check (and,
        // once the replay is taken, their reset), then what the engine gives
        // back at the end of the frame.
        const std::string debug = DebugOf([&] {
            while ((!reset || !giveBack.IsEmpty()) && frames < 100000) {
                const uint64_t was = held();
                http->Update();
                if (!M::GetActiveRequests().empty()) {
                    M::CheckRequests(scene);
                } else if (!reset) {
                    before = twreplay::HeldBy(*scene->GetReplay());
                    row.reset(scene);
                    reset = true;
                    left = giveBack.Held();
                }
                giveBack.Step(lmGiveBack::kFrameBytes);
                const uint64_t now = held();
                most = std::max(most, was > now ? was - now : 0);
                ++frames;
            }
        });
        EXPECT_NE(std::string::npos, debug.find("Loaded replay successfully\n")) << debug;
        EXPECT_EQ(2u, M::GetFinishedRequest());
        EXPECT_TRUE(reset);
        EXPECT_GT(before, uint64_t(64) << 20) << "the downloaded replay, " << tracks << " tracks";
        EXPECT_GE(left, before / 2) << "what the reset let go of waits in the give-back";
        EXPECT_LE(most, lmSceneReplayReader::kStepBytes + over) << "freed in one of " << frames << " frames";
        EXPECT_TRUE(giveBack.IsEmpty());
        EXPECT_EQ(0u, giveBack.Held());
        scene->Release();
        download->Release();
        download = nullptr;
    }
}

} // namespace
