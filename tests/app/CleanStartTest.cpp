// What a new user reads when the game starts in a fresh installation (the
// first run builds the demo level) with a working audio device: nothing that
// reads as a fault, on standard output or standard error. The online lines
// are left out: these tests' copies talk to a closed port.
#include "tests/support/DemoFrames.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

// The copy's content/sprites links to the build's folder, where an earlier
// run may have left sets it made; a fresh installation holds the sets the
// build makes and nothing else.
void GiveFreshSpriteSets(const std::string& game)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(TW_GAME_BINARY).parent_path() / "content" / "sprites";
    const fs::path own = game + "/content/sprites";
    fs::remove(own);
    ASSERT_TRUE(fs::create_directory(own));
    for (const char* set : {"error", "editor", "demo", "fonts"})
        ASSERT_TRUE(fs::copy_file(built / set, own / set)) << set;
}

std::string WithoutOnlineLines(const std::string& output)
{
    std::istringstream in(output);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Backend login failed: ", 0) != 0)
            kept += line + "\n";
    return kept;
}

TEST(CleanStart, TheFirstStartPrintsNothingThatReadsAsAFault)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy();
    // A start without the fresh sets would test nothing.
    ASSERT_NO_FATAL_FAILURE(GiveFreshSpriteSets(game));
    const std::string log = game + "/output.log";
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp"}, {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}});
    // The first frame switches the window to fullscreen; more follow.
    EXPECT_TRUE(twtest::WaitFor(
        [&] {
            const std::string text = twtest::ReadFile(log);
            return text.find("Window switched to fullscreen\n") != std::string::npos &&
                   twtest::DemoFramesLogged(text) >= twtest::kDemoFramesPerWispLine;
        },
        90000))
        << twtest::ReadFile(log);
    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("level demo built and saved\n")) << result.output;
    EXPECT_NE(std::string::npos, result.output.find("wisp: frame 1 at ")) << result.output;
    // A sprite set without its file, the window's mode as a bare check, a
    // script warning, an error or failure of any library.
    const std::string output = WithoutOnlineLines(result.output);
    for (const char* fault : {"Could not", "rror", "ailed", "annot", "WANT", "WRN", "ERR", "arning", "truncated",
                              "(EE)", "not closed", "broken"})
        EXPECT_EQ(std::string::npos, output.find(fault)) << fault << " in\n" << output;
}

} // namespace
