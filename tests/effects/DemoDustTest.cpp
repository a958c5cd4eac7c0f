// The shipped demo as a process, on a screen of its own: walking the hero
// kicks up dust that is drawn beside him, which a screenshot shows (saved as
// dust.png in the test's folder), and the game's log gives the live count
// of the dust particles when the particle engine goes.
#include "tests/support/ScreenShot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Pale brown, half see-through puffs: warm and unsaturated, unlike the sky,
// the ground, the grass edge and the yellow gems.
bool DustColoured(uint32_t c)
{
    const int r = int(c >> 16) & 0xFF, g = int(c >> 8) & 0xFF, b = int(c) & 0xFF;
    return r >= 100 && r <= 235 && r - b >= 20 && r - b <= 90 && g > b && g < r;
}

// Dust-coloured pixels beside the hero (who stands at the middle of the
// screen, his feet at y 600), his own box left out.
int DustBesideTheHero(twtest::X11& x)
{
    const std::vector<uint32_t> area = x.Grab(400, 480, 480, 150);
    int n = 0;
    for (int y = 0; y < 150; ++y)
        for (int col = 0; col < 480; ++col) {
            const int sx = 400 + col;
            if (sx >= 610 && sx <= 670)
                continue;
            n += !area.empty() && DustColoured(area[size_t(y) * 480 + size_t(col)]);
        }
    return n;
}

TEST(DemoDust, WalkingKicksUpDustBesideTheHero)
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

    Window window = 0;
    bool drawn = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !drawn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!window)
            window = x.Find(x.defaultRootWindow(x.display), "Tidewisp");
        drawn = window && x.ShirtX(575) >= 0;
    }
    ASSERT_TRUE(drawn) << "the hero was not drawn";
    const int standing = DustBesideTheHero(x);

    // Walk right; the dust trails behind him. The first frames may miss the
    // focus or the key: both again now and then while he should walk.
    int walking = 0;
    const auto walkEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < walkEnd && walking < 400) {
        x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
        x.Key(window, XK_Right, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        walking = DustBesideTheHero(x);
    }
    twtest::Shot(x, twtest::Root() + "/dust.png");
    kill(running.pid, SIGTERM);
    x.Key(window, XK_Right, false);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;

    EXPECT_LT(standing, 40) << "dust-coloured pixels before walking";
    EXPECT_GE(walking, 400) << "dust-coloured pixels while walking; see " << twtest::Root() << "/dust.png";
    const std::string log = twtest::ReadFile(game + "/output.log");
    const size_t at = log.find("Particle engine released with ");
    ASSERT_NE(std::string::npos, at) << log;
    EXPECT_GT(std::atoi(log.c_str() + at + 30), 10) << log.substr(at, 80);
    EXPECT_EQ(std::string::npos, log.find("Could not open wind data")) << log;
}

} // namespace
