// Launching the browser and other programs with real processes, and the
// alert's fallback to the debug stream. xdg-open is replaced by a small script
// earlier on PATH that records the arguments it was given.
#include "core/ShellUtils.h"
#include "core/lmAlert.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Splits the NUL-terminated arguments the fake programs record.
std::vector<std::string> SplitArgs(const std::string& bytes)
{
    std::vector<std::string> args;
    for (size_t at = 0, nul; (nul = bytes.find('\0', at)) != std::string::npos; at = nul + 1)
        args.push_back(bytes.substr(at, nul - at));
    return args;
}

// True when this process has no child left, zombie or alive.
bool NoChildLeft()
{
    int status;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

class ShellUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _bin = twtest::Root() + "/fakebin";
        _record = twtest::Root() + "/xdg-open.args";
        mkdir(_bin.c_str(), 0700);
        // Records its arguments (renamed into place, so a reader never sees
        // half of them); a URL containing "slow" makes it wait first until
        // the test lets it go (at most 10 s).
        _go = twtest::Root() + "/go";
        const std::string script = "#!/bin/sh\n"
                                   "case \"$1\" in *slow*) i=0; while [ ! -e '" + _go +
                                   "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done ;; esac\n"
                                   "printf '%s\\0' \"$@\" > '" + _record + ".tmp'\n"
                                   "mv '" + _record + ".tmp' '" + _record + "'\n";
        ASSERT_TRUE(twtest::WriteFile(_bin + "/xdg-open", script));
        ASSERT_EQ(chmod((_bin + "/xdg-open").c_str(), 0700), 0);
        const char* path = std::getenv("PATH");
        _oldPath = path ? path : "/usr/bin:/bin";
        setenv("PATH", (_bin + ":" + _oldPath).c_str(), 1);
        unlink(_record.c_str());
    }

    void TearDown() override { setenv("PATH", _oldPath.c_str(), 1); }

    // The arguments the fake recorded, waiting up to timeoutMs for them.
    std::vector<std::string> Recorded(int timeoutMs)
    {
        const auto start = Clock::now();
        while (!twtest::FileExists(_record) && MsSince(start) < timeoutMs)
            usleep(2000);
        bool ok = false;
        const std::string bytes = twtest::ReadFile(_record, &ok);
        unlink(_record.c_str());
        return ok ? SplitArgs(bytes) : std::vector<std::string>{};
    }

    std::string _bin;
    std::string _record;
    std::string _oldPath;
    std::string _go;
};

TEST_F(ShellUtilsTest, BrowserGetsTheUrlAsOneArgumentWithoutAShell)
{
    const char* urls[] = {
        "https://example.com/level?id=12&name=a b",
        "http://example.com/'quoted' \"double\"",
        "https://example.com/;touch pwned;",
        "https://example.com/$(touch pwned)`touch pwned`",
        "HTTPS://EXAMPLE.COM/-x --help",
        "hTTp://example.com/*",
    };
    for (const char* url : urls) {
        SCOPED_TRACE(url);
        const int pid = ShellUtils::LaunchBrowser(url);
        EXPECT_GT(pid, 0);
        EXPECT_EQ(Recorded(5000), std::vector<std::string>{url});
    }
    EXPECT_FALSE(twtest::FileExists("pwned"));
    EXPECT_FALSE(twtest::FileExists(_bin + "/pwned"));
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(ShellUtilsTest, AnythingButHttpIsRefusedAndStartsNothing)
{
    const std::string before = twtest::ReadFile("output.log");
    const char* urls[] = {
        "",
        "-h",
        "--help",
        "http://",
        "https:/example.com",
        " https://example.com",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "tidewisp://install/12/name",
        "ftp://example.com/",
        "httpx://example.com",
        "https://example.com/\nhttps://other.example",
    };
    for (const char* url : urls)
        EXPECT_EQ(ShellUtils::LaunchBrowser(url), -1) << url;
    EXPECT_TRUE(NoChildLeft());
    EXPECT_TRUE(Recorded(300).empty());

    // One debug line each.
    const std::string log = twtest::ReadFile("output.log").substr(before.size());
    size_t lines = 0;
    for (size_t at = 0; (at = log.find("Refusing to open a link", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, sizeof urls / sizeof urls[0]) << log;
    EXPECT_NE(log.find("file:///etc/passwd\n"), std::string::npos) << log;
}

TEST_F(ShellUtilsTest, LaunchersReturnAtOnceAndLeaveNoZombie)
{
    // Each launcher returns while what it started still waits for the test,
    // so the result is not there yet; launchers that waited would return
    // only after the started program gave up waiting and wrote it.
    EXPECT_GT(ShellUtils::LaunchBrowser("https://example.com/slow"), 0);
    EXPECT_FALSE(twtest::FileExists(_record));
    EXPECT_TRUE(NoChildLeft());
    ASSERT_TRUE(twtest::WriteFile(_go, ""));
    EXPECT_EQ(Recorded(15000), std::vector<std::string>{"https://example.com/slow"});
    unlink(_go.c_str());

    // A program with an argument array, passed as it is.
    const std::string out = twtest::Root() + "/program.args";
    const std::vector<std::string> args = {
        "-c",
        "i=0; while [ ! -e '" + _go + "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
        "printf '%s\\0' \"$@\" > '" + out + ".tmp'; mv '" + out + ".tmp' '" + out + "'",
        "sh", "a b", "'q'", ";", "$(x)"};
    const int pid = ShellUtils::LaunchProgram("/bin/sh", args);
    EXPECT_GT(pid, 0);
    EXPECT_FALSE(twtest::FileExists(out));
    ASSERT_TRUE(twtest::WriteFile(_go, ""));
    const auto start = Clock::now();
    while (!twtest::FileExists(out) && MsSince(start) < 15000)
        usleep(2000);
    EXPECT_EQ(SplitArgs(twtest::ReadFile(out)),
              (std::vector<std::string>{"a b", "'q'", ";", "$(x)"}));

    // A program that cannot start is gone as well.
    EXPECT_GT(ShellUtils::LaunchProgram(twtest::Root() + "/no-such-program", {}), 0);
    usleep(100000);
    EXPECT_TRUE(NoChildLeft());
}

// Runs lmAlert in a child with the given environment changes and returns its
// output, or "<hung>" when it did not return within five seconds.
std::string AlertInChild(const std::vector<std::pair<const char*, const char*>>& env)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe failed>";
    std::cout.flush();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        for (const auto& kv : env) {
            if (kv.second)
                setenv(kv.first, kv.second, 1);
            else
                unsetenv(kv.first);
        }
        lmAlert("Error!", "Failed to move to base path");
        std::cout.flush();
        _exit(0);
    }
    close(fds[1]);
    const auto start = Clock::now();
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (MsSince(start) > 5000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(fds[0]);
            return "<hung>";
        }
        usleep(5000);
    }
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    return out;
}

TEST(AlertTest, AlertWithNobodyToAnswerGoesToTheDebugStreamOnly)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> env;
        bool canShow;
    } cases[] = {
        {"TW_NO_ALERTS set", {{"TW_NO_ALERTS", "1"}, {"DISPLAY", ":0"}}, false},
        {"TW_NO_ALERTS empty", {{"TW_NO_ALERTS", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, false},
        {"no display", {{"TW_NO_ALERTS", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}},
         false},
        {"empty display", {{"TW_NO_ALERTS", nullptr}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", nullptr}},
         false},
        {"X display", {{"TW_NO_ALERTS", nullptr}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", nullptr}},
         true},
        {"Wayland", {{"TW_NO_ALERTS", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "w-0"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Decided in a child so that this process's environment stays as it is.
        const pid_t pid = fork();
        if (pid == 0) {
            for (const auto& kv : c.env) {
                if (kv.second)
                    setenv(kv.first, kv.second, 1);
                else
                    unsetenv(kv.first);
            }
            _exit(LmAlertsCanShow() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), c.canShow ? 1 : 0);
        if (!c.canShow) {
            const std::string out = AlertInChild(c.env);
            EXPECT_NE(out.find("Error!"), std::string::npos) << out;
            EXPECT_NE(out.find("Failed to move to base path"), std::string::npos) << out;
        }
    }
}

// Every test binary switches alerts off itself, so that one run by hand
// (outside the test runner, on a desktop) never stops at a message box.
TEST(AlertTest, TestBinariesShowNoAlerts)
{
    EXPECT_FALSE(LmAlertsCanShow());
}

TEST(AlertTest, TestBinariesShowNoAlertsAlsoWhenRunByHand)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const twtest::ChildResult run =
        twtest::Run({"env", "-u", "TW_NO_ALERTS", self, "--gtest_filter=AlertTest.TestBinariesShowNoAlerts"},
                    {{"DISPLAY", ":0"}});
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
}

} // namespace
