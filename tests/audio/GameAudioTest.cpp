// The shipped game's sound at start-up, in the game process itself: the demo
// loads its music and effects without an audio error and leaves no OpenAL
// object or device behind when it quits; without a device it says so once
// and runs on in silence. OpenAL traps on any error it reports.
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/DemoFrames.h"

#include <signal.h>

using namespace twaudio;

namespace {

const char* const kAudioErrors[] = {"Error initialising", "Audio context create failed", "Error setting listener",
                                    "Error generating", "Error loading sound", "not RIFF", "not WAVE", "Audio:",
                                    "Can't play sound", "Buffer == 0"};

struct GameRun {
    twtest::ChildResult result;
    std::string log;  // output.log
};

// Runs the game until its script has started and `running` (given the
// game's log) says enough, then asks it to quit.
GameRun RunGame(const std::map<std::string, std::string>& audioEnv,
                const std::function<bool(const std::string& log)>& running)
{
    GameRun run;
    const std::string game = twtest::InstallGameCopy();
    std::remove((game + "/output.log").c_str());
    std::map<std::string, std::string> env = {{"HOME", twtest::Home()},
                                              {"DISPLAY", std::getenv("DISPLAY")},
                                              {"ALSOFT_LOGLEVEL", "2"},
                                              {"ALSOFT_TRAP_AL_ERROR", "1"}};
    env.insert(audioEnv.begin(), audioEnv.end());
    twtest::Child child = twtest::Spawn({game + "/tidewisp"}, env);
    // The sprite buffers are cleared once the script's initialise() is done.
    const bool started = WaitUntil(
        [&] {
            return twtest::ReadFile(game + "/output.log").find("Clearing sprite buffers") != std::string::npos ||
                   !twtest::IsRunning(child);
        },
        60000);
    EXPECT_TRUE(started);
    EXPECT_TRUE(
        WaitUntil([&] { return running(twtest::ReadFile(game + "/output.log")) || !twtest::IsRunning(child); }, 60000));
    kill(child.pid, SIGTERM);
    run.result = twtest::Wait(child, 20000);
    run.log = twtest::ReadFile(game + "/output.log");
    return run;
}

TEST(AudioGame, TheDemoLoadsItsSoundsWithoutAnErrorAndLeavesNothingBehind)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string output = twtest::Root() + "/game-out.wav";
    const std::string config = twtest::Root() + "/game-wave.conf";
    ASSERT_TRUE(twtest::WriteFile(config, WaveConfig(output)));
    // Half a second of mixing shows the device running.
    const GameRun run = RunGame({{"ALSOFT_DRIVERS", "wave"}, {"ALSOFT_CONF", config}},
                                [&](const std::string&) { return twtest::ReadFile(output).size() > 44100 * 4 / 2; });
    EXPECT_EQ(0, run.result.status) << run.result.output;
    for (const char* error : kAudioErrors)
        EXPECT_EQ(std::string::npos, run.log.find(error)) << error << " in\n" << run.log;
    for (const char* left : {"Deleted", "not closed", "null context"})
        EXPECT_EQ(std::string::npos, run.result.output.find(left)) << run.result.output;
}

TEST(AudioGame, WithoutADeviceTheGameSaysSoOnceAndRunsOnInSilence)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    // Frames after start-up, as many as the log says, however slowly they
    // come.
    const GameRun run = RunGame({{"ALSOFT_DRIVERS", "no-such-backend"}}, [](const std::string& log) {
        return twtest::DemoFramesLogged(log) >= twtest::kDemoFramesPerWispLine;
    });
    EXPECT_EQ(0, run.result.status) << run.result.output;
    // The line names what failed.
    const char* noDevice = "Error initialising. No audio device could be opened: the game runs without sound.\n";
    const size_t first = run.log.find(noDevice);
    EXPECT_NE(std::string::npos, first) << run.log;
    EXPECT_EQ(std::string::npos, run.log.find("Error initialising", first + 1)) << run.log;
    for (const char* error : kAudioErrors) {
        if (std::string(error) != "Error initialising") {
            EXPECT_EQ(std::string::npos, run.log.find(error)) << error << " in\n" << run.log;
        }
    }
    EXPECT_EQ(std::string::npos, run.result.output.find("null context")) << run.result.output;
}

} // namespace
