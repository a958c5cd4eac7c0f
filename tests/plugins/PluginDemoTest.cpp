// The shipped demo's plug-in as a process, on a screen of its own: the game
// copies the wisp into the player's plug-in folders, compiles it, loads its
// blob into a second plug-in object with equal annotations, and the wisp
// follows the hero, which a screenshot shows (saved as wisp.png in the
// test's folder).
#include "tests/support/ScreenShot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The wisp's teal light: strong green, blue well above red.
bool WispColoured(uint32_t c)
{
    const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
    return g >= 180 && b >= 110 && g - r >= 90 && g > b;
}

// Wisp-coloured pixels above the hero (at the middle of the screen, his feet
// at y 600).
int WispAboveTheHero(twtest::X11& x)
{
    const std::vector<uint32_t> area = x.Grab(520, 400, 240, 200);
    int n = 0;
    for (uint32_t c : area)
        n += WispColoured(c);
    return n;
}

TEST(PluginDemo, TheWispCompilesLoadsTwiceAndFollowsTheHero)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"}, {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"DISPLAY", screen.Name()}});

    // Until the wisp shows and the plug-in has placed it for 120 frames.
    Window window = 0;
    int wisp = 0;
    bool placedLong = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && (wisp < 60 || !placedLong)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!window)
            window = x.Find(x.defaultRootWindow(x.display), "Tidewisp");
        if (window && x.ShirtX(575) >= 0)
            wisp = WispAboveTheHero(x);
        placedLong = twtest::ReadFile(game + "/output.log").find("wisp: frame 120 at ") != std::string::npos;
    }
    twtest::Shot(x, twtest::Root() + "/wisp.png");
    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_GE(wisp, 60) << "wisp-coloured pixels above the hero; see " << twtest::Root() << "/wisp.png";

    const std::string log = twtest::ReadFile(game + "/output.log");
    const std::string user = twtest::Home() + "/.Lathmoor/Tidewisp/user/";
    EXPECT_NE(std::string::npos, log.find("Compiled ")) << log;
    EXPECT_NE(std::string::npos, log.find(" bytes from '" + user + "script_src/wisp.as'\n")) << log;
    EXPECT_NE(std::string::npos, log.find("wisp: metadata equal: light=soft, colour=teal | step=0.05 | hook=frame\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("wisp: frame 1 at ")) << log;
    EXPECT_NE(std::string::npos, log.find("wisp: frame 120 at ")) << log;
    EXPECT_TRUE(twtest::FileExists(user + "script_src/wisp.as"));
    EXPECT_TRUE(twtest::FileExists(user + "embed_src/wisp.png"));
}

} // namespace
