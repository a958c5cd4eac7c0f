// The shipped game's demo level through its log: the first run in a fresh
// installation builds content/levels2/demo and saves it, every run loads it
// by name and logs its hash, which must be the hash of the file, and walks a
// tile through a checkpoint and save game "demo1".
#include "core/LmUserDirectory.h"
#include "streaming/lmSceneLevelHash.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

const char* kWalk = "level walk loaded: tile 0\n"
                    "level walk changed: tile 2\n"
                    "level walk checkpoint saved: tile 2\n"
                    "level walk changed again: tile 3\n"
                    "level walk checkpoint loaded: tile 2\n"
                    "level walk cleared: tile 0\n"
                    "level walk save game demo1 loaded: tile 2\n"
                    "level walk checkpoints 1\n";

// Runs the game until its log shows the whole walk, then asks it to quit.
std::string RunOnce(const std::string& game)
{
    const std::string log = game + "/output.log";
    std::remove(log.c_str());
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"}, {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && twtest::IsRunning(running) &&
           twtest::ReadFile(log).find("level walk checkpoints") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    return twtest::ReadFile(log);
}

TEST(DemoLevel, EachRunLoadsTheShippedLevelLogsItsHashAndWalksItsStorage)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy();
    const std::string level = game + "/content/levels2/demo";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        const std::string log = RunOnce(game);
        EXPECT_EQ(run == 0, log.find("level demo built and saved\n") != std::string::npos) << log;
        bool ok = false;
        const std::string bytes = twtest::ReadFile(level, &ok);
        ASSERT_TRUE(ok) << "no " << level;
        const std::string hash =
            lmSceneLevelHash::Of(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())).Text();
        EXPECT_NE(std::string::npos, log.find("level demo hash " + hash + " title The demo level\n")) << log;
        EXPECT_NE(std::string::npos, log.find(kWalk)) << log;
    }
    EXPECT_TRUE(twtest::FileExists(twtest::Home() + "/.Lathmoor/Tidewisp/user/save/demo1_demo"));
}

} // namespace
