// The shipped game takes large downloaded replays one after another, as a
// player following links would: each is read a step per frame, played (a
// hostile record has no players, so its playback ends at once) and let go
// of when the demo starts its next recording. What each held comes back to
// the system as the game runs, the engine giving back a frame's worth each
// frame: after each replay the game's resident memory is back near what it
// was before the first (after a small replay, which plays as they do).
// Outside the sanitizers, whose allocators keep what is freed.
#include "tests/online/OnlineTestSupport.h"
#include "tests/replay/HostileRecords.h"
#include "tests/support/PeakResident.h"
#include "tests/support/TestEnvironment.h"

#include <signal.h>

#include <string>

using namespace twonline;

namespace {

using twtest::WaitFor;

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

TEST(ReplayGiveBackGame, TheGameGivesBackWhatEachLargeDownloadedReplayHeldAsItRuns)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    if (!twtest::PeakResident::Applies())
        GTEST_SKIP() << "resident memory means nothing under the sanitizers' allocators";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    server->Clear();
    // Tracks as long as a track keeps filling a quarter of the largest
    // block: 64 MiB inflated, about 80 MB of samples once read. Two small
    // replays of the same kind go first, so that what the game keeps of
    // playing a replay at all (the level restarted, the lines drawn) and of
    // its first frames is there before the replays are measured against it.
    const std::string smallFile = twtest::Root() + "/small.reply";
    ASSERT_TRUE(twtest::WriteFile(smallFile, twreplay::TracksRecord(1, 1)));
    const std::string replayFile = twtest::Root() + "/long-tracks.reply";
    ASSERT_TRUE(twtest::WriteFile(replayFile, twreplay::LongTracksRecord(lmSceneReplay::kMaxRawSize / 4)));

    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> env = GameAimedAt(server->Base());
    ASSERT_FALSE(env.empty());
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    twtest::KillAtScopeEnd ender{running};
    const std::string log = game + "/output.log";
    auto logText = [&] { return twtest::ReadFile(log); };
    ASSERT_TRUE(WaitFor([&] { return logText().find("segment 0,0 loaded\n") != std::string::npos; }, 60000))
        << logText();
    auto resident = [&] {
        uint64_t bytes = 0;
        EXPECT_TRUE(twtest::PeakResident::Read("RssAnon:", &bytes, running.pid));
        return bytes;
    };
    // A replay handed over as a link, then read and taken, played, and let
    // go of by the next recording: the k-th of each line.
    auto play = [&](const std::string& file, int k) {
        server->SetMode("/backend1/get_replay.php", "file", file);
        EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://replay/77"}, env, 30000).status);
        return WaitFor(
            [&] {
                const std::string t = logText();
                return Count(t, "Loaded replay successfully\n") >= size_t(k) &&
                       Count(t, "Replay: 0 frames, 0 of 0 samples matched\n") >= size_t(k);
            },
            60000);
    };
    ASSERT_TRUE(play(smallFile, 1)) << logText();
    ASSERT_TRUE(play(smallFile, 2)) << logText();
    const uint64_t before = resident();
    const uint64_t room = uint64_t(8) << 20;

    const int kReplays = 3;
    for (int k = 1; k <= kReplays; ++k) {
        SCOPED_TRACE("replay " + std::to_string(k));
        // The game holds the replay meanwhile: the kernel's high-water mark
        // of its resident memory, set back before the replay, shows it.
        uint64_t residentBefore = 0, most = 0;
        ASSERT_TRUE(twtest::PeakResident::Read("VmRSS:", &residentBefore, running.pid));
        ASSERT_TRUE(twtest::PeakResident::ResetMark(running.pid));
        ASSERT_TRUE(play(replayFile, k + 2)) << logText();
        uint64_t now = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                now = resident();
                return now <= before + room;
            },
            30000))
            << now << " bytes resident, " << before << " before the replays";
        ASSERT_TRUE(twtest::PeakResident::Read("VmHWM:", &most, running.pid));
        EXPECT_GT(most, residentBefore + (uint64_t(48) << 20)) << "the replay was held";
    }
    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 30000);
    EXPECT_EQ(0, result.status) << result.output;
    server->Clear();
}

} // namespace
