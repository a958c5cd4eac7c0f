// The demo steps its game at 60 steps a second whatever the frame rate. On a
// screen of its own (Xvfb, where the swap interval is ignored: the loop runs
// as fast as the machine draws, hundreds of frames a second on an idle one)
// the right arrow held walks the hero 600 units a second; held again while
// the game is stopped for 150 ms every quarter second (a long frame that
// must run some ten steps), it walks as far; and the run posted at Return
// counts 60 steps for each second it lasted. Stepping once a frame fails the
// first walk unless the machine happens to draw about 60 frames a second,
// and then fails the second, which walks less than half as far.
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using twtest::WaitFor;

constexpr double kStepsPerSecond = 60;
constexpr double kWalkPerStep = 10;   // hero.cpp's HERO_WALK
constexpr int kStartX = 5 * 48 + 24;  // where the demo puts him

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Stops a process for 150 ms every quarter second for its lifetime: each
// frame in which it was stopped lasts more than 150 ms (and less than the
// quarter second past which the demo drops time).
class Throttle {
public:
    explicit Throttle(int pid)
        : worker([this, pid] {
              while (!done) {
                  kill(pid, SIGSTOP);
                  std::this_thread::sleep_for(std::chrono::milliseconds(150));
                  kill(pid, SIGCONT);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~Throttle()
    {
        done = true;
        worker.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread worker;
};

TEST(DemoStepRate, TheHeroWalksAndARunCountsByTheClockNotByTheFrames)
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
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"},
        {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"DISPLAY", screen.Name()}});

    // The run starts when initialisation ends (the sprite buffers are
    // cleared last); the first frame follows at once.
    ASSERT_TRUE(WaitFor([&] { return twtest::ReadFile(log).find("Clearing sprite buffers") != std::string::npos; },
                        60000))
        << twtest::ReadFile(log);
    const Clock::time_point runStart = Clock::now();
    Window window = 0;
    ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; }, 30000));
    ASSERT_TRUE(WaitFor([&] { return x.ShirtX(575) >= 0; }, 30000)) << "the hero was not drawn";
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);

    // Holds the right arrow for a second and a half; how long it was held
    // and how far the hero walked.
    std::string text;
    size_t stopsSeen = 0;
    auto walk = [&](bool stopped, double& held, double& walked) {
        const Clock::time_point down = Clock::now();
        x.Key(window, XK_Right, true);
        {
            std::optional<Throttle> slow;
            if (stopped)
                slow.emplace(running.pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        x.Key(window, XK_Right, false);
        held = Seconds(Clock::now() - down);
        const std::regex stopLine("hero stops at x ([0-9]+)\n");
        std::vector<int> stops;
        ASSERT_TRUE(WaitFor(
            [&] {
                text = twtest::ReadFile(log);
                stops.clear();
                for (std::sregex_iterator at(text.begin(), text.end(), stopLine), end; at != end; ++at)
                    stops.push_back(std::stoi((*at)[1]));
                return stops.size() > stopsSeen;
            },
            20000))
            << text;
        walked = stops.back() - (stopsSeen == 0 ? kStartX : stops[stopsSeen - 1]);
        stopsSeen = stops.size();
    };
    double held = 0, walked = 0, heldSlow = 0, walkedSlow = 0;
    walk(false, held, walked);
    walk(true, heldSlow, walkedSlow);
    // Return is held until the run is posted: a press and release within
    // one frame (a slow one) would not be seen.
    x.Key(window, XK_Return, true);
    const double lasted = Seconds(Clock::now() - runStart);
    std::smatch posted;
    const std::regex postedLine("Run posted: ([0-9]+) frames\n");
    const bool wasPosted =
        WaitFor([&] { return std::regex_search(text = twtest::ReadFile(log), posted, postedLine); }, 20000);
    x.Key(window, XK_Return, false);
    ASSERT_TRUE(wasPosted) << text;
    const double steps = std::stoi(posted[1]);
    kill(running.pid, SIGTERM);
    EXPECT_EQ(0, twtest::Wait(running, 20000).status);

    // A step or two either way at the ends. A frame stalled past a quarter
    // of a second loses steps, so less is allowed than more; in the
    // sanitizer builds on a machine full of other tests most frames are that
    // slow, and only "never more than the clock allows" is checked there.
    const double walkPerSecond = kStepsPerSecond * kWalkPerStep;
    EXPECT_LT(walked, 1.1 * held * walkPerSecond) << "held " << held << " s";
    EXPECT_LT(walkedSlow, 1.1 * heldSlow * walkPerSecond) << "held " << heldSlow << " s, stopped by turns";
    EXPECT_LT(steps, 1.1 * lasted * kStepsPerSecond) << "the run lasted " << lasted << " s";
    if (!kSanitizerBuild) {
        EXPECT_GT(walked, 0.8 * held * walkPerSecond) << "held " << held << " s";
        EXPECT_GT(walkedSlow, 0.8 * heldSlow * walkPerSecond) << "held " << heldSlow << " s, stopped by turns";
        EXPECT_GT(steps, 0.8 * lasted * kStepsPerSecond) << "the run lasted " << lasted << " s";
    }
}

} // namespace
