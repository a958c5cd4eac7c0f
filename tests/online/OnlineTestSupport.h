#pragma once
// Shared by the online tests: the loopback stand-in for the site and the
// backend (tools/online_test_server.py), started once per test process, the
// settings that point at it, and waits that pump a client.
#include "online/lmHttp.h"
#include "online/lmOnlineSettings.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace twonline {

struct ServedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> parts;  // in arrival order

    std::vector<std::string> PartNames() const;
    // The value of the named part, or "<missing>".
    std::string Part(const std::string& name) const;
};

class LoopbackServer {
public:
    // The process's server; null when python3 or the script is missing. It
    // goes with the test process, however that ends, so its first call is
    // made on the main thread (as every test body's is).
    static LoopbackServer* Get();
    // A server of the caller's own, started as Get's is.
    static std::unique_ptr<LoopbackServer> Start();
    // Stops the server, if it has not been.
    ~LoopbackServer();
    // Asks the server to stop (SIGTERM) and waits for it a bounded time,
    // then kills it (SIGKILL); either way it is reaped. True when it ended of
    // itself, as asked.
    bool Stop();
    // Its process id while it runs, else -1.
    int Pid() const { return child.pid; }

    // "http://127.0.0.1:<port>".
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
    int Port() const { return port; }
    // A blocking GET of a control path ("/__clear", ...).
    std::string Control(const std::string& pathAndQuery);
    void Clear() { Control("/__clear"); }
    // Every later request of the path gets this special reply.
    void SetMode(const std::string& path, const std::string& mode, const std::string& arg = "");
    std::vector<ServedRequest> Requests();

private:
    LoopbackServer() = default;
    bool Run();
    twtest::Child child;
    int port = 0;
};

// The bytes the server serves for level id 12345 ("demo level"): a level
// file of one region, with a screenshot (twlevel::LevelFile).
std::string ServedLevel();

// Settings aimed at the server: site and backend on it, backend index 1,
// and short transfer limits so failure cases end quickly.
void AimSettingsAt(const LoopbackServer& server);
// The environment of a game copy run against base (site and backend alike,
// "http://host:port"), through an online settings file written under the
// test root; empty when the file could not be written.
std::map<std::string, std::string> GameAimedAt(const std::string& base);
// Pumps the client (and calls step, when given) until done() or the time runs
// out; returns done().
bool PumpUntil(lmHttp& http, const std::function<bool()>& done, int timeoutMs = 10000,
               const std::function<void()>& step = nullptr);
// The reply of one transfer (posting the variables, when given), or
// "<no reply>" when it did not succeed.
std::string Fetch(lmHttp& http, const std::string& url, const std::map<std::string, std::string>& vars = {});
// Bytes as lower-case hex digits, for the server's modes.
std::string Hex(const std::string& bytes);

// The three ways a transfer ends with a good reply's bytes in hand and yet
// fails, as the server's modes that serve a given reply so: cut short (the
// connection closes at half its announced length), cut at the reply cap
// (the first chunk whole, more behind it), timed out (the reply stalls);
// each with the error the request then gives. Sets the cap (4096 bytes) and
// the time limit (10 s) that they need.
struct FailedTransfer {
    const char* mode;
    std::string why;
};
std::vector<FailedTransfer> SetUpFailedTransfers();

// Runs f and returns what it wrote on the debug stream.
template <class F>
std::string DebugOf(F f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A fixture with a server, aimed settings and a client; skips without python3.
class ServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    LoopbackServer* server = nullptr;
    lmHttp* http = nullptr;
    lmOnlineSettings saved;
};

} // namespace twonline
