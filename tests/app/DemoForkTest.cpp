// The demo's fork, as a process on a screen of its own. With the right arrow
// held, F forks the game: the fork steps beside it on the same keys, drawn as
// a ghost over the hero, and every second the log says "fork: frame N same",
// N a second of steps on from the fork. G sends the ghost alone its own way:
// the next second's line says "fork: differs from frame N", N the first step
// after G, and every line after it too. The screenshots (on.png, beside.png
// in the test's folder) show the ghost on the hero, then walking behind him.
#include "tests/app/DemoSession.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using twtest::Drain;
using twtest::Shot;
using twtest::WaitFor;

std::vector<int> Numbers(const std::string& text, const std::string& pattern)
{
    std::vector<int> out;
    const std::regex re(pattern);
    for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i)
        out.push_back(std::stoi((*i)[1]));
    return out;
}

// Where the hero's shirt shows on the screen's band about the ground: its
// pure colour (the hero alone), and the ghost's violet tint over it or over
// the sky (bluer against green than anything else there).
struct Shirts {
    std::vector<int> pure, ghostly;  // screen columns, one per pixel
};

Shirts ShirtsOn(const std::vector<uint32_t>& screen)
{
    Shirts s;
    for (int y = 380; y < 680 && !screen.empty(); ++y)
        for (int col = 0; col < 1280; ++col) {
            const uint32_t p = screen[size_t(y) * 1280 + size_t(col)];
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (std::abs(r - 40) < 12 && std::abs(g - 150) < 12 && std::abs(b - 160) < 12)
                s.pure.push_back(col);
            else if (b - g > 45 && b > 110 && r < 120)
                s.ghostly.push_back(col);
        }
    return s;
}

double Middle(const std::vector<int>& columns)
{
    double sum = 0;
    for (int c : columns)
        sum += c;
    return columns.empty() ? -1 : sum / double(columns.size());
}

TEST(DemoFork, TheGhostStepsWithTheHeroUntilGSendsItItsOwnWay)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    const std::string log = game + "/output.log";
    auto logText = [&] { return twtest::ReadFile(log); };
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"},
        twtest::GameEnvironment(screen.Name()));
    std::vector<uint32_t> on, beside;
    {
        Drain output(running);
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; },
                            60000));
        ASSERT_TRUE(WaitFor([&] { return x.ShirtX(575) >= 0; }, 30000)) << "the hero is not drawn\n" << logText();
        x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
        auto press = [&](KeySym key, const std::string& line) {
            return twtest::HoldKeyUntil(x, window, key, [&] { return logText().find(line) != std::string::npos; });
        };
        x.Key(window, XK_Right, true);
        ASSERT_TRUE(WaitFor([&] { return logText().find("hero at x ") != std::string::npos; }, 30000)) << logText();
        ASSERT_TRUE(press(XK_f, "fork: made at frame ")) << logText();
        ASSERT_TRUE(WaitFor([&] { return Numbers(logText(), "fork: frame ([0-9]+) same\n").size() >= 2; }, 30000))
            << logText();
        // A screenshot taken again until it shows the state it is for, which
        // the checks below then read: how far the game has stepped when a
        // shot is taken depends on how fast the machine runs it, and for a
        // moment the hero or his ghost may stand behind dust. A slow machine
        // only takes longer to show it.
        auto shotShowing = [&](const std::string& name, const std::function<bool(const Shirts&)>& shows) {
            std::vector<uint32_t> shot;
            WaitFor([&] { return shows(ShirtsOn(shot = Shot(x, twtest::Root() + "/" + name))); }, 30000);
            return shot;
        };
        on = shotShowing("on.png", [](const Shirts& s) {
            return s.ghostly.size() > 100 && s.pure.size() < s.ghostly.size() &&
                   std::abs(Middle(s.ghostly) - 640) < 30;
        });
        ASSERT_TRUE(press(XK_g, "fork: the ghost walks its own way at frame ")) << logText();
        // Twelve steps its own way, then on beside him: the picture is taken
        // again until the ghost has fallen at least 100 pixels behind.
        ASSERT_TRUE(WaitFor([&] { return logText().find("fork: differs from frame ") != std::string::npos; }, 30000))
            << logText();
        beside = shotShowing("beside.png", [](const Shirts& s) {
            return s.pure.size() > 100 && s.ghostly.size() > 100 && std::abs(Middle(s.pure) - 640) < 30 &&
                   Middle(s.ghostly) < 640 - 100;
        });
        ASSERT_TRUE(WaitFor([&] { return Numbers(logText(), "fork: differs from frame ([0-9]+)\n").size() >= 2; },
                            30000))
            << logText();
        x.Key(window, XK_Right, false);
        kill(running.pid, SIGTERM);
    }
    EXPECT_EQ(0, twtest::Wait(running, 20000).status);

    const std::string text = logText();
    const std::vector<int> made = Numbers(text, "fork: made at frame ([0-9]+)\n");
    const std::vector<int> away = Numbers(text, "fork: the ghost walks its own way at frame ([0-9]+)\n");
    ASSERT_EQ(1u, made.size()) << text;
    ASSERT_EQ(1u, away.size()) << text;
    // A line a second of steps, the same until G, then from the step after G.
    const size_t g = text.find("fork: the ghost walks");
    const std::vector<int> same = Numbers(text, "fork: frame ([0-9]+) same\n");
    ASSERT_GE(same.size(), 2u);
    for (size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(made[0] + 60 * int(i + 1), same[i]) << text;
    EXPECT_LT(text.rfind(" same\n"), g) << text;
    EXPECT_EQ(std::string::npos, text.substr(0, g).find("fork: differs")) << text;
    for (int from : Numbers(text, "fork: differs from frame ([0-9]+)\n"))
        EXPECT_EQ(away[0] + 1, from) << text;
    // The fork says nothing of its own steps: walking right, the hero
    // enters each segment once, and the log says so once.
    const std::vector<int> segments = Numbers(text, "hero at x [0-9]+ in segment ([0-9]+)\n");
    ASSERT_GE(segments.size(), 2u) << text;
    for (size_t i = 1; i < segments.size(); ++i)
        EXPECT_EQ(segments[i - 1] + 1, segments[i]) << text;

    // The hero at the middle of the screen, the ghost on him, then behind.
    const Shirts first = ShirtsOn(on), second = ShirtsOn(beside);
    const std::string see = "see on.png and beside.png in " + twtest::Root();
    EXPECT_GT(first.ghostly.size(), 100u) << see;
    EXPECT_LT(first.pure.size(), first.ghostly.size()) << see;
    EXPECT_LT(std::abs(Middle(first.ghostly) - 640), 30) << see;
    EXPECT_GT(second.pure.size(), 100u) << see;
    EXPECT_LT(std::abs(Middle(second.pure) - 640), 30) << see;
    EXPECT_GT(second.ghostly.size(), 100u) << see;
    EXPECT_LT(Middle(second.ghostly), 640 - 100) << see;
}

} // namespace
