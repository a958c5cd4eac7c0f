// Test entry: each test process runs in a fresh temporary HOME and working
// directory, because the user directory is cached per process and files such as
// "output.log" are written relative to the working directory. A death test's
// child, which runs this executable again and ends inside the test, works in
// its parent's, which the parent removes. Alerts are switched off, so that a
// binary run by hand never waits on a message box. A test that fails shows
// what the programs it spawned wrote to their standard output.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class SpawnedOutputOnFailure : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { twtest::ForgetSpawned(); }
    void OnTestEnd(const testing::TestInfo& test) override
    {
        if (test.result()->Failed()) {
            const std::string text = twtest::SpawnedOutput();
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
        twtest::ForgetSpawned();
    }
};

} // namespace

int main(int argc, char** argv)
{
    setenv("TW_NO_ALERTS", "1", 0);
    bool listing = false, deathTestChild = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            deathTestChild = true;
    }
    ::testing::InitGoogleTest(&argc, argv);
    bool own = false;
    if (!listing && !(deathTestChild && twtest::EnterParentEnvironment())) {
        twtest::EnterFreshEnvironment();
        own = true;
    }
    testing::UnitTest::GetInstance()->listeners().Append(new SpawnedOutputOnFailure);
    const int status = RUN_ALL_TESTS();
    if (own)
        twtest::LeaveEnvironment();
    return status;
}
