// Test entry: each test process runs in a fresh temporary HOME and working
// directory, because the user directory is cached per process and files such as
// "output.log" are written relative to the working directory. Alerts are
// switched off, so that a binary run by hand never waits on a message box.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    setenv("TW_NO_ALERTS", "1", 0);
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (!listing)
        twtest::EnterFreshEnvironment();
    const int status = RUN_ALL_TESTS();
    if (!listing)
        twtest::LeaveEnvironment();
    return status;
}
