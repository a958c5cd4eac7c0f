// The user directory and LmCreatePath on the real file system.
#include "core/LmUserDirectory.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The directory is cached per process, so each HOME sequence runs in a fresh
// copy of this test program: the disabled probe below, started on purpose.
// homes lists the HOME of each call, "-" for unset. A call that left a
// ".Lathmoor" in the probe's working directory is marked with "!".
std::string ProbeUserDirectory(const std::vector<std::string>& homes)
{
    std::string list;
    for (const std::string& h : homes)
        list += h + "\n";
    const twtest::ChildResult r = twtest::Run(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests",
         "--gtest_filter=UserDirectoryProbe.DISABLED_PrintForEachHome"},
        {{"TW_PROBE_HOMES", list}}, 20000);
    std::string calls;
    for (size_t at = 0; (at = r.output.find("<<", at)) != std::string::npos;) {
        const size_t close = r.output.find(">>", at);
        if (close == std::string::npos)
            break;
        calls += "[" + r.output.substr(at + 2, close - at - 2) + "]";
        at = close + 2;
    }
    return calls;
}

TEST(UserDirectoryProbe, DISABLED_PrintForEachHome)
{
    const char* list = std::getenv("TW_PROBE_HOMES");
    ASSERT_NE(list, nullptr);
    std::string homes = list;
    for (size_t nl; (nl = homes.find('\n')) != std::string::npos; homes.erase(0, nl + 1)) {
        const std::string home = homes.substr(0, nl);
        if (home == "-")
            unsetenv("HOME");
        else
            setenv("HOME", home.c_str(), 1);
        const std::string dir = LmGetUserDirectory();
        std::cout << "<<" << dir << (twtest::FileExists(".Lathmoor") ? "!" : "") << ">>" << std::endl;
    }
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return 0;
    return st.st_mode & 07777;
}

TEST(UserDirectoryTest, BuiltBelowHomeWithBothLevelsPrivate)
{
    // This process's own HOME, as the game sees it.
    EXPECT_EQ(LmGetUserDirectory(), twtest::Home() + "/.Lathmoor/Tidewisp/");

    const std::string root = twtest::Root();
    struct Case {
        std::string home;
        std::string base;
    } cases[] = {{root + "/u", root + "/u/"}, {root + "/v/", root + "/v/"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.home);
        ASSERT_EQ(mkdir(c.base.c_str(), 0755), 0);
        EXPECT_EQ(ProbeUserDirectory({c.home}), "[" + c.base + ".Lathmoor/Tidewisp/]");
        EXPECT_EQ(ModeOf(c.base + ".Lathmoor"), 0700u);
        EXPECT_EQ(ModeOf(c.base + ".Lathmoor/Tidewisp"), 0700u);
    }
}

TEST(UserDirectoryTest, UnsetOrEmptyHomeGivesNothingUntilHomeIsSetThenStaysCached)
{
    const std::string root = twtest::Root();
    ASSERT_EQ(mkdir((root + "/first").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/second").c_str(), 0700), 0);
    const std::string first = root + "/first/.Lathmoor/Tidewisp/";
    for (const char* unset : {"-", ""}) {
        SCOPED_TRACE(*unset ? "HOME unset" : "empty HOME");
        const std::string got =
            ProbeUserDirectory({unset, unset, root + "/first", root + "/second"});
        EXPECT_EQ(got, "[][][" + first + "][" + first + "]");
        EXPECT_FALSE(twtest::FileExists(root + "/second/.Lathmoor"));
    }
}

TEST(UserDirectoryTest, CreatePathMakesOnePrivateLevel)
{
    const std::string dir = twtest::Root() + "/made";
    EXPECT_EQ(LmCreatePath(dir), 0);
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(LmCreatePath(dir), -1);                 // exists already
    EXPECT_EQ(LmCreatePath(dir + "/a/b"), -1);        // parent missing
    EXPECT_FALSE(twtest::FileExists(dir + "/a"));
    ASSERT_TRUE(twtest::WriteFile(dir + "/file", "x"));
    EXPECT_EQ(LmCreatePath(dir + "/file"), -1);       // a file is in the way
}

} // namespace
