// A failing test of the running game shows what the game wrote to its
// standard output, where alone the compiler's messages and a script's error
// report go: its log holds none of them.
#include "tests/support/DemoFrames.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char* const kRole = "TW_TEST_GAME_THAT_FAILS";

// Calls a function no script declares, so the game never reaches a frame.
const char* const kMainScript = "void initialise() { never_declared_anywhere(); }\n";

} // namespace

TEST(GameOutput, AFailingTestShowsWhatTheGameWroteToStandardOutput)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    if (std::getenv(kRole)) {
        // Run again by the test below: a test of the game that fails, as one
        // would when the demo's script does not compile, showing its log.
        const std::string game = twtest::InstallGameCopy(kMainScript);
        twtest::Child child = twtest::Spawn({game + "/tidewisp"});
        ASSERT_GT(child.pid, 0);
        const bool framed = twtest::WaitFor(
            [&] {
                return !twtest::IsRunning(child) ||
                       twtest::DemoFramesLogged(twtest::ReadFile(game + "/output.log")) > 0;
            },
            60000);
        EXPECT_TRUE(framed && twtest::IsRunning(child)) << twtest::ReadFile(game + "/output.log");
        return;
    }
    const twtest::ChildResult inner = twtest::Run(
        {"/proc/self/exe", "--gtest_filter=GameOutput.AFailingTestShowsWhatTheGameWroteToStandardOutput"},
        {{kRole, "1"}}, 120000);
    ASSERT_FALSE(inner.timedOut) << inner.output;
    EXPECT_NE(0, inner.status) << inner.output;
    EXPECT_NE(std::string::npos, inner.output.find("[  FAILED  ] GameOutput.")) << inner.output;
    // The compiler's error, and what the game said before it stopped.
    const size_t error = inner.output.find("ERR ");
    EXPECT_NE(std::string::npos, error) << inner.output;
    EXPECT_NE(std::string::npos, inner.output.find("never_declared_anywhere", error)) << inner.output;
    EXPECT_NE(std::string::npos, inner.output.find("failed to find thread work function")) << inner.output;
}
