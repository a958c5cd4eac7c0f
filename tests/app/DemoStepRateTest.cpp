// The demo as a process steps by its fixed step (fixed_step.cpp, whose step
// counts are checked exactly in tw_tests_scriptapi): the right arrow held
// walks the hero, and never further than the clock allows; Return posts the
// run, which never counts more steps than the clock allows nor fewer than
// the hero walked. Only bounds that hold however slow the machine is: a
// machine full of other work may run the game at a few frames a second and
// see a key late, so each bound is by times that surely contain what the
// game saw.
#include "tests/app/DemoSession.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using twtest::WaitFor;

constexpr double kStepsPerSecond = 60;
constexpr double kWalkPerStep = 10;   // hero.cpp's HERO_WALK
constexpr int kStartX = 5 * 48 + 24;  // where the demo puts him

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(DemoStepRate, TheHeroWalksAndARunCountsNoFasterThanTheClock)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    // The most steps a frame runs, as the demo's fixed step caps them.
    const double mostStepsAFrame = double(twtest::DemoScriptConstant("fixed_step.cpp", "MOST_STEPS_A_FRAME"));
    ASSERT_GT(mostStepsAFrame, 0) << "fixed_step.cpp declares no MOST_STEPS_A_FRAME";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    const std::string log = game + "/output.log";
    // The game's frame times add up to no more than the time since it was
    // spawned.
    const Clock::time_point spawned = Clock::now();
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"},
        {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"DISPLAY", screen.Name()}});
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; }, 60000))
        << twtest::ReadFile(log);
    ASSERT_TRUE(WaitFor([&] { return x.ShirtX(575) >= 0; }, 60000)) << "the hero was not drawn";
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);

    // The right arrow is held until the hero has walked into segment 2, so
    // the game surely saw it held, however late: some two seconds at 60
    // steps a second, long enough that a game stepping once a frame at well
    // over 60 frames a second would walk past the bound below.
    std::string text;
    const Clock::time_point pressed = Clock::now();
    x.Key(window, XK_Right, true);
    const bool walkedOn = WaitFor(
        [&] { return (text = twtest::ReadFile(log)).find(" in segment 2\n") != std::string::npos; }, 60000);
    x.Key(window, XK_Right, false);
    ASSERT_TRUE(walkedOn) << text;
    std::smatch stop;
    const std::regex stopLine("hero stops at x ([0-9]+)\n");
    ASSERT_TRUE(WaitFor([&] { return std::regex_search(text = twtest::ReadFile(log), stop, stopLine); }, 60000))
        << text;
    const double walkSeconds = Seconds(Clock::now() - pressed);
    const double walked = std::stoi(stop[1]) - kStartX;

    // Return is held until the run is posted: a press and release within
    // one frame would not be seen.
    x.Key(window, XK_Return, true);
    std::smatch posted;
    const std::regex postedLine("Run posted: ([0-9]+) frames\n");
    const bool wasPosted =
        WaitFor([&] { return std::regex_search(text = twtest::ReadFile(log), posted, postedLine); }, 60000);
    const double runSeconds = Seconds(Clock::now() - spawned);
    x.Key(window, XK_Return, false);
    ASSERT_TRUE(wasPosted) << text;
    const double steps = std::stoi(posted[1]);
    kill(running.pid, SIGTERM);
    EXPECT_EQ(0, twtest::Wait(running, 20000).status);

    // The first frame to see the key may have read its time before the
    // press, and so may the next (its time runs from the first's reading):
    // each runs at most a frame's most steps. Every later frame's time lies
    // between the press and the stop being read, and less than a step's time
    // is carried into them.
    const double walkSteps = 2 * mostStepsAFrame + 1 + kStepsPerSecond * walkSeconds;
    EXPECT_GT(walked, 0);
    EXPECT_LE(walked, kWalkPerStep * walkSteps) << "walked for at most " << walkSeconds << " s";
    // The run started after the game did, and its steps include his walk.
    EXPECT_LE(steps, kStepsPerSecond * runSeconds + 1) << "the game ran for at most " << runSeconds << " s";
    EXPECT_GE(steps, walked / kWalkPerStep);
}

} // namespace
