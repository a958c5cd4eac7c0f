#include "core/HackCout.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// One process writes the log once, so the cases run in order in one test.
TEST(HackCout, WritesEachValueToStdoutAndTheLog)
{
    // A log left by an earlier run is replaced, not appended to.
    ASSERT_TRUE(twtest::WriteFile("output.log", "stale line from an earlier run\n"));

    testing::internal::CaptureStdout();
    lmDbg << "";
    EXPECT_EQ(twtest::ReadFile("output.log"), ""); // opened (and truncated) on the first write
    lmDbg << "Adjust viewport " << 1280 << " x " << -5 << " " << 2147483648u << "\n";
    lmDbg << std::string("text") << static_cast<const char*>(nullptr) << "\n";
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string expected = "Adjust viewport 1280 x -5 2147483648\ntext\n";
    EXPECT_EQ(out, expected);
    EXPECT_EQ(twtest::ReadFile("output.log"), expected);
}

TEST(HackCout, ValuesFromManyThreadsArriveWhole)
{
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            const std::string line = "thread " + std::to_string(t) + " says hello\n";
            for (int i = 0; i < 200; ++i)
                lmDbg << line;
        });
    for (auto& th : threads)
        th.join();
    testing::internal::GetCapturedStdout();

    const std::string log = twtest::ReadFile("output.log");
    size_t lines = 0;
    for (size_t start = 0; start < log.size();) {
        const size_t end = log.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = log.substr(start, end - start);
        EXPECT_EQ(line.rfind("thread ", 0), 0u) << line;
        EXPECT_NE(line.find(" says hello"), std::string::npos) << line;
        start = end + 1;
        ++lines;
    }
    EXPECT_EQ(lines, 1600u);
}

} // namespace
