// The shipped game quits while downloads are under way: a replay whose
// record it is still reading a step per frame, and a level download whose
// reply is still coming. The process ends with status 0, and in the
// sanitizer tree, with leak detection on for the game alone, LeakSanitizer
// finds nothing of them left.
#include "tests/online/OnlineTestSupport.h"
#include "tests/replay/HostileRecords.h"
#include "tests/support/TestEnvironment.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace twonline;

namespace {

using twtest::WaitFor;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime the tests themselves run on, as a path.
std::string SanitizerRuntime()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos)
            return line.substr(at);
    }
    return std::string();
}

// Leak detection on for the game, whatever the tests run with. What
// libraries keep to the end by design is suppressed in tools/lsan.supp.
// Mesa's software driver is unloaded as the display closes, and the blocks
// it keeps until then would be reported from a module that is gone, which
// no suppression can name: it is loaded with the game (after the sanitizer
// runtime, which must come first), so that it stays.
void CheckLeaks(std::map<std::string, std::string>* env)
{
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string options = given && *given ? std::string(given) + ":" : std::string();
    (*env)["ASAN_OPTIONS"] = options + "detect_leaks=1";
    (*env)["LSAN_OPTIONS"] = "suppressions=" + std::string(TW_SOURCE_DIR) + "/tools/lsan.supp";
    const std::string driver = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";
    const std::string runtime = SanitizerRuntime();
    if (!runtime.empty() && twtest::FileExists(driver))
        (*env)["LD_PRELOAD"] = runtime + ":" + driver;
}
#endif

TEST(OnlineQuit, TheGameQuitsCleanlyWithAReplayReadUnderWayAndALevelDownloadInFlight)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    server->Clear();
    // A replay of two million tracks whose uids come in descending order:
    // hundreds of steps of reading and sorting, one a frame (over a second
    // of frames in the release tree), holding up to about 120 MB meanwhile.
    const std::string replayFile = twtest::Root() + "/many-tracks.reply";
    ASSERT_TRUE(twtest::WriteFile(replayFile, twreplay::TrackEntriesRecord(2u << 20, true)));
    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> copyEnv = GameAimedAt(server->Base());
    ASSERT_FALSE(copyEnv.empty());
    std::map<std::string, std::string> env = copyEnv;
#if defined(__SANITIZE_ADDRESS__)
    CheckLeaks(&env);
#endif
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    twtest::KillAtScopeEnd ender{running};
    const std::string log = game + "/output.log";
    auto logHas = [&](const char* text) { return twtest::ReadFile(log).find(text) != std::string::npos; };
    ASSERT_TRUE(WaitFor([&] { return logHas("LOGGED IN WITH USER ID 1001\n"); }, 90000)) << twtest::ReadFile(log);

    // The level's reply comes a byte at a time: its download stays in flight.
    server->SetMode("/gi/downloader.php", "drip");
    EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://install/12345/demo level"}, copyEnv, 30000).status);
    auto levelAsked = [&] {
        for (const ServedRequest& r : server->Requests())
            if (r.path == "/gi/downloader.php")
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(levelAsked, 30000)) << twtest::ReadFile(log);

    // The replay comes whole; the game is stopped as soon as its read begins.
    server->SetMode("/backend1/get_replay.php", "file", replayFile);
    EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://replay/77"}, copyEnv, 30000).status);
    const char* begun = "Loading replay from binary\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (running.output.find(begun) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           twtest::ReadAvailable(running, 100)) {
    }
    kill(running.pid, SIGSTOP);
    twtest::ReadAvailable(running);
    ASSERT_NE(std::string::npos, running.output.find(begun)) << running.output;
    const char* ends[] = {"Loaded replay from binary\n", "Error loading replay", "Downloaded map",
                          "Error downloading map", "Error saving downloaded map"};
    for (const char* end : ends)
        ASSERT_EQ(std::string::npos, running.output.find(end)) << "before the quit: " << end << running.output;

    // A quit request, then the game goes on: it ends within two frames,
    // whose steps leave the read far from its end.
    kill(running.pid, SIGTERM);
    kill(running.pid, SIGCONT);
    const twtest::ChildResult result = twtest::Wait(running, 120000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(0, result.status) << result.output;
    for (const char* end : ends)
        EXPECT_EQ(std::string::npos, result.output.find(end)) << "at the quit: " << end;
    EXPECT_EQ(std::string::npos, result.output.find("Sanitizer")) << result.output;
    server->Clear();
}

} // namespace
