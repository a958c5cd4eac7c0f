// The game itself runs the demo main script frame after frame.
#include "tests/support/DemoFrames.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <chrono>
#include <thread>

TEST(ScriptGame, RunsTheDemoMainScriptWithoutAScriptError)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "no X display";
    // A copy of its own, so the log and the byte-code cache are this test's.
    const std::string game = twtest::InstallGameCopy();
    twtest::Child child = twtest::Spawn({game + "/tidewisp"});
    ASSERT_GT(child.pid, 0);
    // Started once its pipe thread is up (the last step before the first
    // frame; slow in the sanitizer builds), then enough frames for the
    // workers and the background item to go round.
    const std::string pipe = twtest::Home() + "/.Lathmoor/Tidewisp/IPC.sock";
    struct stat st;
    for (int i = 0; i < 3000 && !(lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) && twtest::IsRunning(child);
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Frames, as many as its log says, however slowly they come; a script
    // error (on its standard output) stops them.
    const bool ranFrames = twtest::WaitFor(
        [&] {
            twtest::ReadAvailable(child);
            return !twtest::IsRunning(child) || child.output.find("Script Error!") != std::string::npos ||
                   twtest::DemoFramesLogged(twtest::ReadFile(game + "/output.log")) >=
                       twtest::kDemoFramesPerWispLine;
        },
        60000);
    const bool stillRunning = twtest::IsRunning(child);
    ::kill(child.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(child, 10000);
    EXPECT_TRUE(ranFrames) << result.output;
    EXPECT_TRUE(stillRunning) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("ByteCode Saved")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("Script Error!")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("ERR ")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("was not found")) << result.output;
    EXPECT_EQ(std::string::npos, result.output.find("runtime error")) << result.output;
}
