// The shipped game against the loopback site and backend, as processes: it
// reads its online settings at start-up, logs in as guest in its frames, and
// installs the level of a link that a second copy hands over.
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace twonline;

namespace {

using twtest::WaitFor;

TEST(OnlineGame, LogsInAsGuestAndInstallsTheLevelOfAHandedOverLink)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    server->Clear();
    const std::string game = twtest::InstallGameCopy();
    const std::string config = twtest::Root() + "/online.cfg";
    ASSERT_TRUE(twtest::WriteFile(config, "site_host = " + server->Base() + "\nbackend_host = " + server->Base() +
                                              "\n"));
    const std::map<std::string, std::string> env = {{"HOME", twtest::Home()},
                                                    {"ALSOFT_DRIVERS", "null"},
                                                    {"TW_NO_ALERTS", "1"},
                                                    {"TW_ONLINE_CONFIG", config}};
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    const std::string log = game + "/output.log";
    auto logHas = [&](const char* text) { return twtest::ReadFile(log).find(text) != std::string::npos; };
    EXPECT_TRUE(WaitFor([&] { return logHas("LOGGED IN WITH USER ID 1001\n"); }, 30000)) << twtest::ReadFile(log);

    const auto second = twtest::Run({game + "/tidewisp", "tidewisp://install/12345/demo level"}, env, 20000);
    EXPECT_EQ(0, second.status);
    EXPECT_TRUE(WaitFor([&] { return logHas("Downloaded map demo level\n"); }, 30000)) << twtest::ReadFile(log);
    EXPECT_EQ(ServedLevel(),
              twtest::ReadFile(twtest::Home() + "/.Lathmoor/Tidewisp/user/levels/demo level-12345"));

    kill(running.pid, SIGTERM);
    const auto result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    // The backend saw the login and the score list the demo asks for.
    bool login = false, scores = false;
    for (const ServedRequest& r : server->Requests()) {
        login = login || r.path == "/backend1/login_vault_debug.php";
        scores = scores || r.path == "/backend1/scores.php";
    }
    EXPECT_TRUE(login);
    EXPECT_TRUE(scores);
}

} // namespace
