// The whole road of a key in the shipped game: X server -> SDL -> the main
// loop -> input -> the demo script, which walks its hero through the streamed
// level. Read back: the hero stays drawn on the ground while the camera
// follows him, and the game's log shows segments loaded and unloaded, the
// hero past the first window of loaded segments, and the soot on his path
// cleaned (the spikes left). The first screen shows the level drawn by the
// scene from the demo sprite set: grass edge strips along the ground, round
// caps at the ends of a run and the trees.
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using twtest::X11;

// Pixels of the screen within 12 of a colour in each channel.
int CountColour(const std::vector<uint32_t>& screen, int r0, int g0, int b0)
{
    int n = 0;
    for (uint32_t c : screen) {
        const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
        n += std::abs(r - r0) < 12 && std::abs(g - g0) < 12 && std::abs(b - b0) < 12;
    }
    return n;
}

TEST(DemoScene, HoldingTheRightArrowWalksTheHeroThroughTheStreamedLevel)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    // A screen of its own: the key goes to the focused window.
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"DISPLAY", screen.Name()}});

    // The window appears, then the hero is drawn at the middle of the floor.
    Window window = 0;
    int before = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && before < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!window)
            window = x.Find(x.defaultRootWindow(x.display), "Tidewisp");
        if (window)
            before = x.ShirtX(575);
    }
    ASSERT_NE(0u, window);
    ASSERT_GE(before, 0) << "the hero was not drawn";
    const std::vector<uint32_t> first = x.Grab(0, 0, 1280, 800);
    EXPECT_LT(4000, CountColour(first, 110, 190, 80)) << "grass strips";
    EXPECT_LT(150, CountColour(first, 220, 200, 90)) << "end caps";
    EXPECT_LT(1000, CountColour(first, 40, 110, 60)) << "tree props";

    // The first window of loaded segments reaches x = 3 * 768; hold the
    // right arrow until the hero is past it (and segments were unloaded).
    const std::string log = game + "/output.log";
    auto heroPastFirstWindow = [&] {
        const std::string text = twtest::ReadFile(log);
        int most = -1;
        for (size_t at = 0; (at = text.find("hero at x ", at)) != std::string::npos; at += 10)
            most = std::max(most, std::atoi(text.c_str() + at + 10));
        return most > 3 * 768 && text.find(" unloaded\n") != std::string::npos;
    };
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
    x.Key(window, XK_Right, true);
    // A slow machine runs fewer frames: the hero covers less ground per second.
    const auto walking = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < walking && !heroPastFirstWindow())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t beforeRelease = twtest::ReadFile(log).size();
    x.Key(window, XK_Right, false);
    // He stops (the log says where). The camera follows: pictures of him
    // standing, taken until one shows what is checked (within a generous
    // deadline), show him where he started on screen, on the ground.
    EXPECT_TRUE(twtest::WaitFor(
        [&] { return twtest::ReadFile(log).find("hero stops at x ", beforeRelease) != std::string::npos; }, 30000))
        << twtest::ReadFile(log);
    int after = -1, ground = -1;
    twtest::WaitFor(
        [&] {
            after = x.ShirtX(575);
            ground = x.GroundX(625);
            return std::abs(before - after) <= 8 && ground >= 0;
        },
        30000);

    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    const std::string text = twtest::ReadFile(log);
    EXPECT_NE(std::string::npos, text.find("segment 0,0 loaded\n")) << text;
    EXPECT_NE(std::string::npos, text.find("segment -1,0 unloaded\n")) << text;
    EXPECT_TRUE(heroPastFirstWindow()) << text;
    // He cleaned the soot on his path as he walked over it; the spikes he
    // crossed stay.
    EXPECT_NE(std::string::npos, text.find("filth cleaned: ")) << text;
    EXPECT_NE(std::string::npos, text.find("filth on the path: 0 sides, spikes 9\n")) << text;
    EXPECT_NEAR(before, after, 8) << "hero at " << before << " then " << after;
    EXPECT_GE(ground, 0) << "no ground under the hero";
}

} // namespace
