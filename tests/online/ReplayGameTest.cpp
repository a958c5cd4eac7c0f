// A run of the shipped game recorded and played back, as processes on a
// screen of their own: the right arrow held walks the hero, Return posts the
// run as a score (to the loopback backend, with its replay), tw_replaytool
// writes the posted record as a replay file, and a second run of the game
// given that file plays the run back: every sample of the hero matches.
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

using namespace twonline;

namespace {

using twtest::WaitFor;

// The largest x of the log's "hero at x <x>" lines, or -1.
int FurthestHero(const std::string& log)
{
    int most = -1;
    for (size_t at = 0; (at = log.find("hero at x ", at)) != std::string::npos; at += 10)
        most = std::max(most, std::atoi(log.c_str() + at + 10));
    return most;
}

TEST(ReplayGame, ARecordedRunPlaysBackWithEverySampleMatched)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    server->Clear();
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";

    const std::string game = twtest::InstallGameCopy();
    std::map<std::string, std::string> env = GameAimedAt(server->Base());
    ASSERT_FALSE(env.empty());
    env["DISPLAY"] = screen.Name();
    const std::string log = game + "/output.log";
    auto logText = [&] { return twtest::ReadFile(log); };

    // The first run: walk right into the next segment, then end the run.
    twtest::Child recording = twtest::Spawn({game + "/tidewisp"}, env);
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return logText().find("segment 0,0 loaded\n") != std::string::npos; }, 30000));
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
    x.Key(window, XK_Right, true);
    EXPECT_TRUE(WaitFor([&] { return FurthestHero(logText()) > 768; }, 45000)) << logText();
    x.Key(window, XK_Right, false);
    // Return is held until the run is posted: the keys are sampled once a
    // frame, and a slow build's frame may outlast a short press.
    x.Key(window, XK_Return, true);
    std::smatch posted;
    const std::regex postedLine("Run posted: ([0-9]+) frames\n");
    const bool wasPosted =
        WaitFor([&] { const std::string t = logText(); return std::regex_search(t, posted, postedLine); }, 20000);
    x.Key(window, XK_Return, false);
    ASSERT_TRUE(wasPosted) << logText();
    const std::string postedText = logText();
    std::regex_search(postedText, posted, postedLine);
    const int postedFrames = std::stoi(posted[1]);
    std::string record;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const ServedRequest& r : server->Requests())
                if (r.path == "/backend1/submit_score.php")
                    record = r.Part("replay");
            return !record.empty() && record != "<missing>";
        },
        20000));
    kill(recording.pid, SIGTERM);
    EXPECT_EQ(0, twtest::Wait(recording, 20000).status);

    // The posted record becomes a replay file.
    ASSERT_TRUE(twtest::WriteFile(twtest::Root() + "/run.record", record));
    const std::string replayFile = twtest::Root() + "/run.rpl";
    const twtest::ChildResult tool =
        twtest::Run({TW_REPLAYTOOL_BINARY, twtest::Root() + "/run.record", replayFile}, {}, 20000);
    ASSERT_EQ(0, tool.status) << tool.output;
    EXPECT_NE(std::string::npos, tool.output.find("format 2, 1 player(s), level \"demo\"")) << tool.output;
    EXPECT_EQ(std::string("TW_RPL2\0\0", 9) + record, twtest::ReadFile(replayFile));

    // The second run plays it back: the hero walks on the ground as recorded.
    twtest::Child playing = twtest::Spawn({game + "/tidewisp", replayFile}, env);
    ASSERT_TRUE(WaitFor([&] { return logText().find("Replay of demo by") != std::string::npos; }, 60000))
        << logText();
    int shirt = -1, ground = -1;
    WaitFor([&] { return (shirt = x.ShirtX(575)) >= 0 && (ground = x.GroundX(625)) >= 0; }, 30000);
    EXPECT_GE(shirt, 0) << "the hero was not drawn during playback";
    EXPECT_GE(ground, 0) << "no ground under the hero during playback";
    std::smatch summary;
    const std::regex summaryLine("Replay: ([0-9]+) frames, ([0-9]+) of ([0-9]+) samples matched\n");
    ASSERT_TRUE(WaitFor([&] { const std::string t = logText(); return std::regex_search(t, summary, summaryLine); },
                        60000))
        << logText();
    const std::string text = logText();
    std::regex_search(text, summary, summaryLine);
    kill(playing.pid, SIGTERM);
    EXPECT_EQ(0, twtest::Wait(playing, 20000).status);
    EXPECT_EQ(postedFrames, std::stoi(summary[1]));
    EXPECT_GT(std::stoi(summary[3]), 0);
    EXPECT_EQ(summary[3], summary[2]) << text;
    EXPECT_EQ(std::string::npos, text.find("Replay mismatch")) << text;
}

// The replay the repository ships plays back on the level the game builds
// today: a change to the demo level or the hero that moves him shows here.
TEST(ReplayGame, TheShippedReplayPlaysBackWithEverySampleMatched)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> env = {
        {"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"DISPLAY", screen.Name()}};
    const std::string log = game + "/output.log";
    twtest::Child playing =
        twtest::Spawn({game + "/tidewisp", std::string(TW_SOURCE_DIR) + "/content/replays/demo.rpl"}, env);
    std::smatch summary;
    const std::regex summaryLine("Replay: ([0-9]+) frames, ([0-9]+) of ([0-9]+) samples matched\n");
    std::string text;
    const bool ended = WaitFor(
        [&] {
            text = twtest::ReadFile(log);
            return std::regex_search(text, summary, summaryLine);
        },
        60000);
    kill(playing.pid, SIGTERM);
    EXPECT_EQ(0, twtest::Wait(playing, 20000).status);
    ASSERT_TRUE(ended) << text;
    EXPECT_GT(std::stoi(summary[3]), 0);
    EXPECT_EQ(summary[3], summary[2]) << text;
}

} // namespace
