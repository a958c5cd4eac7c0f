// The program entry as processes: the running copy, the hand-over of a second
// copy's argument over the pipe, and a clean shutdown.
#include "core/IpcMessage.h"
#include "core/LmUserDirectory.h"
#include "app/LmMain.h"
#include "core/lmThreadIPC.h"
#include "tests/support/TestEnvironment.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>


namespace {

// How long a running copy may take to reach its pipe thread: the sanitizer
// builds start many times slower than the plain one.
constexpr int kStartPatienceMs = 60000;

std::map<std::string, std::string> GameEnv()
{
    return {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}};
}

using twtest::WaitFor;

bool IsFifo(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Collects the texts of the open-link events queued so far.
std::vector<std::string> DrainOpenLinkEvents()
{
    std::vector<std::string> texts;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_URLOPENEVENT && event.user.data1) {
            texts.emplace_back(static_cast<const char*>(event.user.data1));
            SDL_free(event.user.data1);
        }
    }
    return texts;
}

TEST(Entry, SecondCopyHandsItsArgumentToTheRunningCopy)
{
    // This process plays the running copy: it holds the lock and reads the pipe
    // with the same thread the game uses; the second copies are the real binary.
    const std::string game = twtest::InstallGameCopy();
    const std::string userDir = LmGetUserDirectory();
    ASSERT_FALSE(userDir.empty());
    bool busy = true;
    const int lock = LmOpenInstanceLock(userDir + "running.lock", &busy);
    ASSERT_GE(lock, 0);
    ASSERT_FALSE(busy);

    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    SDL_URLOPENEVENT = SDL_RegisterEvents(1);
    lmThreadIPC reader(userDir + "IPC.sock", SDL_URLOPENEVENT);
    reader.Run(nullptr);
    ASSERT_TRUE(WaitFor([&] { return IsFifo(userDir + "IPC.sock"); }, 5000));

    const std::string links[] = {"tidewisp://install/123/Sunken Keep", "tidewisp://replay/77"};
    std::vector<std::string> received;
    for (const std::string& link : links) {
        const auto result = twtest::Run({game + "/tidewisp", link}, GameEnv(), 20000);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, 0) << result.output;
        // A second copy opens no window and starts nothing.
        EXPECT_FALSE(twtest::FileExists(game + "/output.log"));
        ASSERT_TRUE(WaitFor(
            [&] {
                for (auto& t : DrainOpenLinkEvents())
                    received.push_back(t);
                return received.size() >= static_cast<size_t>(&link - links + 1);
            },
            5000));
    }
    EXPECT_EQ(received, std::vector<std::string>(std::begin(links), std::end(links)));

    reader.Stop();
    close(lock);
    SDL_Quit();
}

TEST(Entry, SecondCopyWithNobodyReadingExitsQuietly)
{
    const std::string game = twtest::InstallGameCopy();
    const std::string userDir = LmGetUserDirectory();
    bool busy = true;
    const int lock = LmOpenInstanceLock(userDir + "running.lock", &busy);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(mkfifo((userDir + "IPC.sock").c_str(), 0600), 0);

    const auto result = twtest::Run({game + "/tidewisp", "tidewisp://install/1/a"}, GameEnv(), 20000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 0);
    close(lock);
}

TEST(Entry, RunningCopyStartsRunsFramesAndShutsDownCleanly)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy();
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, GameEnv());
    const std::string userDir = twtest::Home() + "/.Lathmoor/Tidewisp/";

    // Running: the pipe thread starts last, after the window and every service.
    ASSERT_TRUE(WaitFor([&] { return IsFifo(userDir + "IPC.sock"); }, kStartPatienceMs))
        << twtest::ReadFile(game + "/output.log");

    // The lock is held while it runs.
    const int probe = open((userDir + "running.lock").c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);

    // A second copy hands its argument over and leaves at once.
    const auto second = twtest::Run({game + "/tidewisp", "tidewisp://installPlay/5/x"}, GameEnv(), 20000);
    EXPECT_EQ(second.status, 0);

    // A quit request (SDL turns SIGTERM into one) ends the loop; shutdown must
    // not hang on the pipe thread, not even while another process holds the
    // pipe open for writing.
    const int holder = open((userDir + "IPC.sock").c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(holder, 0);
    kill(running.pid, SIGTERM);
    const auto result = twtest::Wait(running, 20000);
    if (holder >= 0)
        close(holder);
    EXPECT_FALSE(result.timedOut) << result.output;
    EXPECT_EQ(result.status, 0) << result.output;

    // The lock is released; the lock file and the pipe stay.
    EXPECT_EQ(flock(probe, LOCK_EX | LOCK_NB), 0);
    close(probe);
    EXPECT_TRUE(IsFifo(userDir + "IPC.sock"));
}

// Reads what the child has written so far into its output, until line is
// there or the child has ended; true when the line came while it still ran.
bool ReadWhileRunning(twtest::Child& child, const std::string& line, int timeoutMs)
{
    bool seen = false;
    WaitFor(
        [&] {
            const bool running = twtest::IsRunning(child);
            twtest::ReadAvailable(child);
            seen = running && child.output.find(line) != std::string::npos;
            return seen || !running;
        },
        timeoutMs);
    return seen;
}

TEST(Entry, OutputIntoAPipeArrivesLineByLineWhileTheGameRuns)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy();
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, GameEnv());
    // A line of the debug stream at the first frame; the game runs on.
    EXPECT_TRUE(ReadWhileRunning(running, "Window switched to fullscreen\n", kStartPatienceMs))
        << "the line was not read from the pipe while the game ran; read so far:\n"
        << running.output;
    kill(running.pid, SIGTERM);
    const auto result = twtest::Wait(running, 20000);
    EXPECT_EQ(result.status, 0) << result.output;
}

TEST(Entry, WithoutHomeTheLockAndPipeLiveInTheBaseDirectory)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    const std::string game = twtest::InstallGameCopy();
    auto env = GameEnv();
    env.erase("HOME");
    twtest::Child running = twtest::Spawn({"env", "-u", "HOME", game + "/tidewisp"}, env);
    ASSERT_TRUE(WaitFor([&] { return IsFifo(game + "/IPC.sock"); }, kStartPatienceMs));
    EXPECT_TRUE(twtest::FileExists(game + "/running.lock"));
    kill(running.pid, SIGTERM);
    const auto result = twtest::Wait(running, 20000);
    EXPECT_EQ(result.status, 0) << result.output;
}

} // namespace
