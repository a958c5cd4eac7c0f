// The tests' own harness: a run leaves nothing in the temporary folder, also
// when a death test's child (this executable run again) ends inside its test.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(TestHarness, ADeathTestLeavesNothingInTheTemporaryFolder)
{
    namespace fs = std::filesystem;
    const std::string tmp = twtest::Root() + "/tmp";
    fs::create_directories(tmp);
    const twtest::ChildResult run =
        twtest::Run({fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=BinaryObjectGrowthDeathTest.*"},
                    {{"TMPDIR", tmp}}, 60000);
    EXPECT_EQ(0, run.status) << run.output;
    std::string left;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp))
        left += entry.path().filename().string() + " ";
    EXPECT_EQ("", left) << run.output;
}

} // namespace
