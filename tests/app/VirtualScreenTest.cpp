// tools/run-on-xvfb.sh, which runs the game on a virtual screen where there is
// no display (tools/run-game.sh): Ctrl+C at the terminal (SIGINT to the
// script's process group) and timeout's SIGTERM (to the group as well) reach
// the game alone, which quits cleanly with status 0; then the screen stops
// and nothing is left in the temporary folder.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Case {
    const char* how;
    int signal;
};

class VirtualScreen : public testing::TestWithParam<Case> {};

TEST_P(VirtualScreen, ASignalToTheScriptEndsTheGameCleanlyAndTheScreenWithIt)
{
    namespace fs = std::filesystem;
    if (std::system("command -v Xvfb >/dev/null && command -v xauth >/dev/null") != 0)
        GTEST_SKIP() << "needs Xvfb and xauth";
    const std::string game = twtest::InstallGameCopy();
    const std::string tmp = twtest::Root() + "/tmp";
    fs::create_directories(tmp);
    const std::string displayFile = twtest::Root() + "/display";
    std::remove((game + "/output.log").c_str());
    std::remove(displayFile.c_str());
    // setsid: the script leads a process group of its own, as a command
    // started from a terminal does.
    twtest::Child script = twtest::Spawn(
        {"setsid", "bash", std::string(TW_SOURCE_DIR) + "/tools/run-on-xvfb.sh", "bash", "-c",
         "echo \"${DISPLAY#:}\" >\"$0\"; exec \"$@\"", displayFile, game + "/tidewisp"},
        {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"TMPDIR", tmp}});

    // The game runs its frames.
    EXPECT_TRUE(twtest::WaitFor(
        [&] {
            return twtest::ReadFile(game + "/output.log").find("Window switched to fullscreen\n") !=
                   std::string::npos;
        },
        60000))
        << twtest::ReadFile(game + "/output.log");
    const std::string display = twtest::ReadFile(displayFile);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(std::atoi(display.c_str()));
    EXPECT_TRUE(twtest::FileExists(socket)) << socket;

    EXPECT_EQ(0, kill(-script.pid, GetParam().signal));
    const twtest::ChildResult result = twtest::Wait(script, 30000);
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(std::string::npos, result.output.find("broken")) << result.output;
    // The screen has stopped: its socket is gone.
    EXPECT_FALSE(twtest::FileExists(socket)) << socket;
    std::string left;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
        left += entry.path().filename().string() + " ";
    EXPECT_EQ("", left);
}

INSTANTIATE_TEST_SUITE_P(Signals, VirtualScreen,
                         testing::Values(Case{"CtrlC", SIGINT}, Case{"Timeout", SIGTERM}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.how); });

} // namespace
