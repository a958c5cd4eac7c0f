// The shipped replay handed to a game that is already running, with its hero
// walked far from the start: the keys walk him past the first window of
// loaded segments, a second copy hands the running one the replay's path,
// and the run plays back from the level as a fresh run sees it, every
// sample matched.
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>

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

TEST(DemoReplay, HandedToARunningGameFarFromTheStartItPlaysBackWithEverySampleMatched)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> env = {
        {"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"DISPLAY", screen.Name()}};
    const std::string log = game + "/output.log";
    auto logText = [&] { return twtest::ReadFile(log); };

    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; }, 60000));
    ASSERT_TRUE(WaitFor([&] { return logText().find("segment 0,0 loaded\n") != std::string::npos; }, 30000));
    // Past the window of four segments that the start lies in: the ground
    // around the start is no longer loaded.
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
    x.Key(window, XK_Right, true);
    const bool far = WaitFor(
        [&] {
            const std::string t = logText();
            return FurthestHero(t) > 4 * 768 && t.find("segment 0,0 unloaded\n") != std::string::npos;
        },
        45000);
    x.Key(window, XK_Right, false);
    ASSERT_TRUE(far) << logText();

    const twtest::ChildResult handing =
        twtest::Run({game + "/tidewisp", std::string(TW_SOURCE_DIR) + "/content/replays/demo.rpl"}, env, 20000);
    EXPECT_EQ(0, handing.status) << handing.output;
    std::smatch summary;
    const std::regex summaryLine("Replay: ([0-9]+) frames, ([0-9]+) of ([0-9]+) samples matched\n");
    std::string text;
    const bool ended = WaitFor(
        [&] {
            text = logText();
            return std::regex_search(text, summary, summaryLine);
        },
        60000);
    kill(running.pid, SIGTERM);
    EXPECT_EQ(0, twtest::Wait(running, 20000).status);
    ASSERT_TRUE(ended) << text;
    EXPECT_GT(std::stoi(summary[3]), 0);
    EXPECT_EQ(summary[3], summary[2]) << text;
    EXPECT_EQ(std::string::npos, text.find("Replay mismatch")) << text;
    // Put back at the start, the hero left no copy of himself in the level.
    EXPECT_EQ(std::string::npos, text.find("Entity record of class hero dropped")) << text;
}

} // namespace
