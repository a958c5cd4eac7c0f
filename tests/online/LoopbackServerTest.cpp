// The loopback server's own ends: it stops on its signal whenever that comes,
// and it goes with the test process that started it, however that ends.
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace twonline;

namespace {

// A test that skips at its server's first request stops that server a
// moment later, as the server's main thread may still be entering its wait:
// the server ends of itself on its signal every time, and is never left for
// the kill that ends a failed wait.
TEST(LoopbackServerStop, EndsOnItsSignalRightAfterItsFirstRequestEveryTime)
{
    for (int round = 0; round < 40; ++round) {
        std::unique_ptr<LoopbackServer> server = LoopbackServer::Start();
        if (!server)
            GTEST_SKIP() << "the loopback server needs python3";
        server->Clear();
        EXPECT_TRUE(server->Stop()) << "round " << round;
    }
}

// Set in the copy of this test that dies with its server running: the signal
// it dies of.
constexpr const char* kDyingRole = "TW_TEST_DIES_WITH_SERVER";

// A server that has ended, reaped or not, names nothing.
bool ServerRuns(int pid)
{
    const std::string line = twtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    return line.find("online_test_server.py") != std::string::npos;
}

class LoopbackServerEnd : public testing::TestWithParam<int> {};

// As a test executable that the sanitizer aborts, or that is killed, its
// server: it goes with it.
TEST_P(LoopbackServerEnd, GoesWithTheTestProcessThatStartedItHoweverThatEnds)
{
    if (const char* role = std::getenv(kDyingRole)) {
        LoopbackServer* server = LoopbackServer::Get();
        ASSERT_NE(nullptr, server);
        server->Clear();
        std::printf("SERVER %d\n", server->Pid());
        std::fflush(stdout);
        if (std::atoi(role) == SIGABRT)
            std::abort();
        raise(std::atoi(role));
        return;
    }
    if (!LoopbackServer::Get())
        GTEST_SKIP() << "the loopback server needs python3";
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    // The copy's own temporary tree, which it cannot remove, goes in this one.
    const twtest::ChildResult dying =
        twtest::Run({"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
                    {{kDyingRole, std::to_string(GetParam())}, {"TMPDIR", twtest::Root()}}, 60000);
    EXPECT_EQ(128 + GetParam(), dying.status) << dying.output;
    const size_t at = dying.output.find("SERVER ");
    ASSERT_NE(std::string::npos, at) << dying.output;
    const int pid = std::atoi(dying.output.c_str() + at + 7);
    ASSERT_GT(pid, 0) << dying.output;
    const bool gone = twtest::WaitFor([&] { return !ServerRuns(pid); }, 10000);
    if (!gone)
        kill(pid, SIGKILL);
    EXPECT_TRUE(gone) << "the server of a test process that died runs on";
}

INSTANTIATE_TEST_SUITE_P(Ends, LoopbackServerEnd, testing::Values(SIGABRT, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGABRT ? "abort" : "kill");
                         });

} // namespace
