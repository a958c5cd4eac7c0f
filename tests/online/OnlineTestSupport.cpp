/*
 * Runs a helper HTTP server as a child process and talks to it over local HTTP, so tests can drive
 * a real client against scripted replies. Starting it means spawning the script and reading its
 * announced port, which the control calls then use to build their addresses. Those calls clear the
 * server, choose how a path answers, and fetch a text log that is parsed back into requests. The
 * fixture ties this together: it obtains the shared server, saves the settings, aims them at the
 * server, then creates the client, and teardown undoes this.
 */
#include "tests/online/OnlineTestSupport.h"

#include "online/lmHttpRequest.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace twonline {

namespace {

// libcurl's write callback: returning fewer bytes than it was handed would make libcurl abort the
// transfer, so the full count goes back.
size_t Collect(char* bytes, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(bytes, size * count);
    return size * count;
}

// Each pair of digits becomes one byte, so "4a6f" gives "Jo". An odd last digit is dropped, and a
// pair that starts with no hex digit makes stoi throw.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// A function-local static, built on first use and destroyed at normal process exit, when the
// server's destructor stops the child.
std::unique_ptr<LoopbackServer>& Instance()
{
    static std::unique_ptr<LoopbackServer> server;
    return server;
}

} // namespace

std::vector<std::string> ServedRequest::PartNames() const
{
    std::vector<std::string> names;
    for (const auto& p : parts)
        names.push_back(p.first);
    return names;
}

// With duplicate names the first to arrive wins. A part that is present but empty gives "", which
// stays distinct from the missing marker.
std::string ServedRequest::Part(const std::string& name) const
{
    for (const auto& p : parts)
        if (p.first == name)
            return p.second;
    return "<missing>";
}

LoopbackServer* LoopbackServer::Get()
{
    // Remembers the attempt, not its success: after a failed start later calls return null at once
    // instead of waiting out the start deadline again.
    static bool tried = false;
    if (!tried) {
        tried = true;
        Instance() = Start();
    }
    return Instance().get();
}

std::unique_ptr<LoopbackServer> LoopbackServer::Start()
{
    std::unique_ptr<LoopbackServer> server(new LoopbackServer());
    // On failure the unique_ptr destroys the object, so a child that was spawned but never
    // announced a port is still stopped.
    if (!server->Run())
        return nullptr;
    return server;
}

bool LoopbackServer::Run()
{
    lmHttp::GlobalInit();
    const std::string script = std::string(TW_SOURCE_DIR) + "/tools/online_test_server.py";
    child = twtest::Spawn({"python3", script}, {}, true);
    if (child.pid <= 0)
        return false;
    // The first line names the port.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // The short poll lets the loop recheck its deadline while the child is silent; a bare read
        // could block for good.
        pollfd p{child.outFd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0)
            continue;
        char c;
        if (read(child.outFd, &c, 1) != 1)
            break;
        line += c;
    }
    if (line.compare(0, 5, "PORT ") != 0)
        return false;
    // The prefix is five characters long, and stoi stops at the newline: "PORT 8123\n" gives 8123.
    port = std::stoi(line.substr(5));
    return port > 0;
}

LoopbackServer::~LoopbackServer()
{
    Stop();
}

bool LoopbackServer::Stop()
{
    if (child.pid <= 0)
        return false;
    kill(child.pid, SIGTERM);
    // It stops within a fraction of a second; the bound only ends a wait
    // that has failed.
    const twtest::ChildResult result = twtest::Wait(child, 10000);
    return !result.timedOut && result.status == 0;
}

std::string LoopbackServer::Control(const std::string& pathAndQuery)
{
    std::string out;
    CURL* c = curl_easy_init();
    const std::string url = Base() + pathAndQuery;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 10L);
    curl_easy_perform(c);
    curl_easy_cleanup(c);
    return out;
}

void LoopbackServer::SetMode(const std::string& path, const std::string& mode, const std::string& arg)
{
    // Escaping keeps an "&" or a space in either value from breaking the query; mode is inserted
    // as it is, so it must be plain text.
    char* p = curl_escape(path.c_str(), int(path.size()));
    char* a = curl_escape(arg.c_str(), int(arg.size()));
    Control("/__mode?path=" + std::string(p) + "&mode=" + mode + "&arg=" + a);
    curl_free(p);
    curl_free(a);
}

// Parses one record per line. "REQUEST POST /a" opens an entry, and "PART replay 4a6f" adds the
// value "Jo" to the latest one; a PART before any REQUEST is ignored.
std::vector<ServedRequest> LoopbackServer::Requests()
{
    std::vector<ServedRequest> out;
    std::istringstream lines(Control("/__requests"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a;
        // Takes the rest of the line, so a path containing spaces stays whole; the separating
        // space is then removed.
        std::getline(words, b);
        if (!b.empty() && b[0] == ' ')
            b.erase(0, 1);
        if (kind == "REQUEST")
            out.push_back({a, b, {}});
        else if (kind == "PART" && !out.empty())
            out.back().parts.emplace_back(a, Unhex(b));
    }
    return out;
}

std::string ServedLevel()
{
    const std::string shot = "\x89PNG\r\n\x1a\ndemo level shot";
    const twlevel::Bytes level = twlevel::LevelFile(false, 45, twlevel::Bytes(shot.begin(), shot.end()));
    return std::string(level.begin(), level.end());
}

std::map<std::string, std::string> GameAimedAt(const std::string& base)
{
    const std::string config = twtest::Root() + "/online.cfg";
    if (!twtest::WriteFile(config, "site_host = " + base + "\nbackend_host = " + base + "\n"))
        return {};
    return {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"TW_NO_ALERTS", "1"}, {"TW_ONLINE_CONFIG", config}};
}

void AimSettingsAt(const LoopbackServer& server)
{
    lmOnlineSettings s;
    s.siteHost = server.Base();
    s.backendHost = server.Base();
    s.connectTimeoutMs = 2000;
    s.lowSpeedBytes = 1;
    s.lowSpeedSeconds = 2;
    s.waitPumpMs = 1;
    LmSetOnlineSettings(s);
    LmSetBackendIndex(1);
}

// A condition already true returns without pumping. It is tested several times per round and once
// more at the end, so it must bear repeated calls.
bool PumpUntil(lmHttp& http, const std::function<bool()>& done, int timeoutMs, const std::function<void()>& step)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        http.Update();
        if (step)
            step();
        if (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

std::string Fetch(lmHttp& http, const std::string& url, const std::map<std::string, std::string>& vars)
{
    lmHttpRequest* request = http.GetNewRequest();
    request->SetUrl(url);
    for (const auto& v : vars)
        request->AddPostVar(v.first, v.second);
    request->Submit();
    const bool done = PumpUntil(http, [&] { return request->GetState() == 1; });
    // The reply is copied into a string before the request is released; a timeout also reaches the
    // release.
    const std::string reply = done && request->TransferSucceeded() ? request->GetResultString() : "<no reply>";
    request->Release();
    return reply;
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index before the table: byte 0xe9 gives 14 and 9,
    // hence "e9".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::vector<FailedTransfer> SetUpFailedTransfers()
{
    // Starts from the current settings so the server addresses already set are kept.
    lmOnlineSettings s = LmOnlineSettings();
    s.replyCap = 4096;
    // Long enough that a loaded machine ends the other two ways first.
    s.transferTimeoutMs = 10000;
    LmSetOnlineSettings(s);
    return {{"cut", curl_easy_strerror(CURLE_PARTIAL_FILE)},
            {"overcap", "the reply is longer than 4096 bytes"},
            {"stall", curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)}};
}

void ServerTest::SetUp()
{
    server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    // Must come before AimSettingsAt, which overwrites the settings that TearDown puts back.
    saved = LmOnlineSettings();
    server->Clear();
    AimSettingsAt(*server);
    http = new lmHttp();
}

void ServerTest::TearDown()
{
    delete http;
    http = nullptr;
    // TearDown also runs after a skipped SetUp, when saved was never filled and must not be
    // applied.
    if (server)
        LmSetOnlineSettings(saved);
}

} // namespace twonline
