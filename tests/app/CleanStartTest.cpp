// What a new user reads when the game starts in a fresh installation (the
// first run builds the demo level) with a working audio device: nothing that
// reads as a fault, on standard output or standard error. The online lines
// are left out: these tests' copies talk to a closed port.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

TEST(CleanStart, TheFirstStartPrintsNothingThatReadsAsAFault)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy();
    const std::string log = game + "/output.log";
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"}, {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}});
    // The first frame switches the window to fullscreen; a few more follow.
    EXPECT_TRUE(twtest::WaitFor(
        [&] { return twtest::ReadFile(log).find("Window switched to fullscreen\n") != std::string::npos; }, 60000))
        << twtest::ReadFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("level demo built and saved\n")) << result.output;
    // The sprite set that no file was shipped for, the window's mode as a
    // bare check, a script warning, an error of any library.
    for (const char* fault : {"Could not open", "rror", "WANT", "WRN", "ERR", "arning", "truncated", "(EE)",
                              "not closed", "broken"})
        EXPECT_EQ(std::string::npos, result.output.find(fault)) << fault << " in\n" << result.output;
}

} // namespace
