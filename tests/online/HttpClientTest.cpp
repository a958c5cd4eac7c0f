// The HTTP client and its requests against the loopback server: forms and
// methods, the handle pool, lifetimes across the pump, resubmission, the
// transfer limits and pumping from several threads.
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/AddressLimit.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace twonline;

namespace {

class HttpClient : public ServerTest {
protected:
    // Submits and pumps until done; the request stays the caller's.
    bool Run(lmHttpRequest* request, int timeoutMs = 10000)
    {
        request->Submit();
        return PumpUntil(*http, [&] { return request->GetState() == 1; }, timeoutMs);
    }
};

// A request that reports its destruction.
class WatchedRequest : public lmHttpRequest {
public:
    WatchedRequest(lmHttp* client, bool* destroyed) : lmHttpRequest(client), flag(destroyed) {}
    ~WatchedRequest() override { *flag = true; }

private:
    bool* flag;
};

TEST_F(HttpClient, NoVariablesIsAGetAndVariablesAreAFormInByteOrderOfNames)
{
    lmHttpRequest* get = http->GetNewRequest();
    get->SetUrl(server->Base() + "/backend1/scores.php");
    // An entry without data is not posted: alone, it leaves a GET.
    get->LookupPostVar("level");
    EXPECT_EQ(0, get->GetState());
    EXPECT_EQ(1, get->Submit());
    ASSERT_TRUE(PumpUntil(*http, [&] { return get->GetState() == 1; }));
    EXPECT_TRUE(get->TransferSucceeded());
    EXPECT_EQ(1u, get->ParseScoreList());
    get->Release();

    lmHttpRequest* post = http->GetNewRequest();
    post->SetUrl(server->Base() + "/backend1/scores.php");
    post->AddPostVar("user", "first");
    post->AddPostVar("time", "61000");
    post->AddPostVar("user", "second");
    post->AddPostVar("v1", "b");
    post->AddPostVar("v0", "a");
    post->AddPostVar("score2", "2");
    post->AddPostVar("score1", "1");
    post->AddPostVar("Upper", "U");
    post->AddPostVar("empty", "");
    post->AddPostVarBinary("binary", "\0\1\2", 3, true);
    post->LookupPostVar("level");
    ASSERT_TRUE(Run(post));
    post->Release();

    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(2u, served.size());
    EXPECT_EQ("GET", served[0].method);
    EXPECT_TRUE(served[0].parts.empty());
    EXPECT_EQ("POST", served[1].method);
    const std::vector<std::string> order = {"Upper", "binary", "empty", "score1", "score2",
                                            "time",  "user",   "v0",    "v1"};
    EXPECT_EQ(order, served[1].PartNames());
    EXPECT_EQ("second", served[1].Part("user"));
    EXPECT_EQ("", served[1].Part("empty"));
    EXPECT_EQ(std::string("\0\1\2", 3), served[1].Part("binary"));
}

TEST_F(HttpClient, TheReplyKeepsEveryByteAndTheOutcomeOfTheTransfer)
{
    server->SetMode("/bytes", "body", "410042ff00");
    lmHttpRequest* request = http->GetNewRequest();
    request->SetUrl(server->Base() + "/bytes");
    ASSERT_TRUE(Run(request));
    EXPECT_EQ(std::string("A\0B\xff\0", 5), request->GetResultString());
    EXPECT_EQ(CURLE_OK, request->GetTransferResult());
    EXPECT_EQ(200, request->GetResponseStatus());
    EXPECT_EQ(1, request->GetRefCount());
    request->Release();
}

TEST_F(HttpClient, ASecondSubmissionKeepsOnlyTheSecondReply)
{
    server->SetMode("/slow", "stall");
    lmHttpRequest* request = http->GetNewRequest();
    request->SetUrl(server->Base() + "/slow");
    request->Submit();
    // The first transfer runs (its first bytes may have arrived) ...
    PumpUntil(*http, [&] { return request->GetResultSize() > 0; }, 2000);
    EXPECT_EQ(2, request->GetRefCount());
    // ... and ends when the request is submitted again.
    request->SetUrl(server->Base() + "/big/5");
    ASSERT_TRUE(Run(request));
    EXPECT_EQ("bbbbb", request->GetResultString());
    EXPECT_EQ(1, request->GetRefCount());
    EXPECT_EQ(0u, http->GetTransferCount());
    request->Release();
}

TEST_F(HttpClient, ARequestDroppedMidTransferLivesUntilThePumpThatEndsIt)
{
    bool destroyed = false;
    lmHttpRequest* request = new WatchedRequest(http, &destroyed);
    request->SetUrl(server->Base() + "/big/20000");
    request->Submit();
    request->Release();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(1u, http->GetTransferCount());
    ASSERT_TRUE(PumpUntil(*http, [&] { return destroyed; }));
    EXPECT_EQ(0u, http->GetTransferCount());
    EXPECT_EQ(1u, http->GetPoolSize());
}

// The client goes (as at quit) while two transfers are under way, each
// posting a form: the request nobody holds goes with it; the one still held
// is ended as a failed transfer and, detached, never reaches the client
// again, neither as it is submitted anew nor as it goes.
TEST_F(HttpClient, AClientThatGoesLetsGoOfTheRequestsOfItsTransfersInFlight)
{
    server->SetMode("/held", "stall");
    bool droppedGone = false, keptGone = false;
    lmHttpRequest* dropped = new WatchedRequest(http, &droppedGone);
    lmHttpRequest* kept = new WatchedRequest(http, &keptGone);
    for (lmHttpRequest* r : {dropped, kept}) {
        r->SetUrl(server->Base() + "/held");
        r->AddPostVar("level", "demo");
        r->Submit();
    }
    ASSERT_TRUE(PumpUntil(*http, [&] { return dropped->GetResultSize() == 10 && kept->GetResultSize() == 10; }));
    dropped->Release();
    EXPECT_FALSE(droppedGone);
    delete http;
    http = nullptr;
    EXPECT_TRUE(droppedGone);
    EXPECT_FALSE(keptGone);
    EXPECT_EQ(1, kept->GetState());
    EXPECT_FALSE(kept->TransferSucceeded());
    EXPECT_FALSE(kept->GetTransferError().empty());
    EXPECT_EQ(1, kept->Submit());
    EXPECT_EQ(1, kept->GetState());
    kept->Release();
    EXPECT_TRUE(keptGone);
    server->Control("/__release");
}

TEST_F(HttpClient, IdleHandlesAreReusedOldestFirst)
{
    lmHttpRequest* a = http->GetNewRequest();
    lmHttpRequest* b = http->GetNewRequest();
    a->SetUrl(server->Base() + "/big/1");
    b->SetUrl(server->Base() + "/big/1");
    ASSERT_TRUE(Run(a));
    ASSERT_TRUE(Run(b));
    EXPECT_EQ(0u, http->GetPoolSize());
    a->Release();
    CURL* first = http->GetPoolBack();
    b->Release();
    CURL* second = http->GetPoolBack();
    EXPECT_NE(first, second);
    EXPECT_EQ(2u, http->GetPoolSize());
    // The front of the pool (the oldest) goes out first.
    CURL* taken = http->GetCurlHandle();
    EXPECT_EQ(first, taken);
    http->RestoreCurlHandle(taken);
    EXPECT_EQ(first, http->GetPoolBack());
}

TEST_F(HttpClient, FailedTransfersFinishWithTheirResultAndNoSuccess)
{
    lmOnlineSettings s = LmOnlineSettings();
    s.lowSpeedSeconds = 1;
    s.lowSpeedBytes = 100;
    s.replyCap = 1000;
    LmSetOnlineSettings(s);
    server->SetMode("/stall", "stall");
    server->SetMode("/cut", "cut");
    server->SetMode("/error", "500");
    server->SetMode("/redirect", "redirect", "file:///etc/hostname");
    struct Case {
        const char* what;
        std::string url;
        int result;
        long status;
    } cases[] = {
        {"stalled reply", server->Base() + "/stall", CURLE_OPERATION_TIMEDOUT, 200},
        {"cut body", server->Base() + "/cut", CURLE_PARTIAL_FILE, 200},
        {"server error", server->Base() + "/error", CURLE_OK, 500},
        {"reply over the cap, announced", server->Base() + "/big/5000", CURLE_FILESIZE_EXCEEDED, 200},
        {"refused connection", "http://127.0.0.1:1/", CURLE_COULDNT_CONNECT, 0},
        {"another scheme", "file:///etc/hostname", CURLE_UNSUPPORTED_PROTOCOL, 0},
        {"redirect elsewhere, not followed", server->Base() + "/redirect", CURLE_OK, 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lmHttpRequest* request = http->GetNewRequest();
        request->SetUrl(c.url);
        ASSERT_TRUE(Run(request, 8000));
        EXPECT_EQ(c.result, request->GetTransferResult());
        EXPECT_EQ(c.status, request->GetResponseStatus());
        EXPECT_FALSE(request->TransferSucceeded());
        EXPECT_LE(request->GetResultSize(), 1000u);
        request->Release();
    }
}

TEST_F(HttpClient, AReplyWithoutALengthStopsAtTheCap)
{
    // A reply that announces no length is stopped by the write callback.
    lmOnlineSettings s = LmOnlineSettings();
    s.replyCap = 100;
    LmSetOnlineSettings(s);
    server->SetMode("/unsized", "unsized", "5000");
    lmHttpRequest* request = http->GetNewRequest();
    request->SetUrl(server->Base() + "/unsized");
    ASSERT_TRUE(Run(request));
    EXPECT_EQ(CURLE_WRITE_ERROR, request->GetTransferResult());
    EXPECT_FALSE(request->TransferSucceeded());
    EXPECT_LE(request->GetResultSize(), 100u);
    request->Release();
}

// A hostile server's replies announce 64 MiB, send ten bytes and stall. Where
// the process may map only 512 MiB more than it has, 200 of them at once
// cost what came: each takes in its ten bytes, and once the server lets them
// go every one ends, the process alive. A reply whose buffer finds no more
// memory fails its own transfer; the client goes on with the next.
TEST_F(HttpClient, RepliesTakeMemoryAsTheirBytesComeAndOneThatFindsNoneFailsAlone)
{
    if (!twtest::AddressLimit::Applies())
        GTEST_SKIP() << "the sanitizers reserve terabytes of address space up front, and the limit of this test is "
                        "the address space: it runs in the plain builds";
    server->SetMode("/announced", "announce", std::to_string(64u << 20));
    server->SetMode("/large", "big", std::to_string(48u << 20));
    const std::string base = server->Base();
    // The child's own complaint, on standard error (its output is dropped).
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return false;
    };

    EXPECT_TRUE(twtest::AddressLimit::RunWithin(uint64_t(512) << 20, [&] {
        // No limit ends a transfer here, however slowly the server serves
        // them: the server ends them when told.
        lmOnlineSettings s = LmOnlineSettings();
        s.connectTimeoutMs = 600000;
        s.lowSpeedSeconds = 600;
        s.transferTimeoutMs = 600000;
        LmSetOnlineSettings(s);
        lmHttp client;
        std::vector<lmHttpRequest*> requests;
        for (int i = 0; i < 200; ++i) {
            lmHttpRequest* r = client.GetNewRequest();
            r->SetUrl(base + "/announced");
            r->Submit();
            requests.push_back(r);
        }
        auto all = [&](const std::function<bool(lmHttpRequest*)>& holds) {
            return [&, holds] {
                for (lmHttpRequest* r : requests)
                    if (!holds(r))
                        return false;
                return true;
            };
        };
        // Ten bytes each, or an end (a reply whose memory could not be had).
        const bool came = PumpUntil(
            client, all([](lmHttpRequest* r) { return r->GetResultSize() == 10 || r->GetState() == 1; }), 120000);
        server->Control("/__release");
        const bool ended = came && PumpUntil(client, all([](lmHttpRequest* r) { return r->GetState() == 1; }), 120000);
        std::string faults;
        for (lmHttpRequest* r : requests) {
            if (r->GetResultSize() != 10 || r->GetTransferResult() != CURLE_PARTIAL_FILE)
                faults = std::to_string(r->GetResultSize()) + " bytes, " + r->GetTransferError();
            r->Release();
        }
        if (!came)
            return fail("the replies did not come");
        if (!ended)
            return fail("the stalled transfers did not end");
        return faults.empty() || fail("a stalled transfer ended with " + faults);
    })) << "200 stalled replies that announce 64 MiB took more than 512 MiB, or the process died";
    server->Control("/__release");

    EXPECT_TRUE(twtest::AddressLimit::RunWithin(uint64_t(32) << 20, [&] {
        // A byte budget of one byte pauses the transfer at every pump, so
        // all its bytes but the first come as libcurl hands over what it
        // held back, where a refusal does not end a transfer by itself.
        lmOnlineSettings s = LmOnlineSettings();
        s.pumpByteBudget = 1;
        LmSetOnlineSettings(s);
        lmHttp client;
        lmHttpRequest* r = client.GetNewRequest();
        r->SetUrl(base + "/large");
        r->Submit();
        if (!PumpUntil(client, [&] { return r->GetState() == 1; }, 60000))
            return fail("the 48 MiB reply did not end");
        if (r->TransferSucceeded() || r->GetTransferError() != "out of memory for the reply" ||
            r->GetResultSize() != 0)
            return fail("the 48 MiB reply ended with " + r->GetTransferError() + ", holding " +
                        std::to_string(r->GetResultSize()) + " bytes");
        r->SetUrl(base + "/big/1000");
        r->Submit();
        const bool next = PumpUntil(client, [&] { return r->GetState() == 1; }) && r->TransferSucceeded() &&
                          r->GetResultSize() == 1000;
        r->Release();
        return next || fail("the transfer after it failed");
    })) << "a 48 MiB reply where 32 MiB are left did not fail alone";
}

TEST_F(HttpClient, AConnectionThatDoesNotComeEndsAtTheConnectTimeOut)
{
    // A listener whose queue is full lets new connections hang.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(0, listen(listener, 0));
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(f);
    }
    lmOnlineSettings s = LmOnlineSettings();
    s.connectTimeoutMs = 300;
    s.lowSpeedSeconds = 1;
    LmSetOnlineSettings(s);
    lmHttpRequest* request = http->GetNewRequest();
    request->SetUrl("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Run(request, 8000));
    const auto took = std::chrono::steady_clock::now() - start;
    // Either the connection never came (connect time-out) or it came and
    // nothing arrived (low-speed limit): both are time-outs, within seconds.
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, request->GetTransferResult());
    EXPECT_LT(took, std::chrono::seconds(4));
    request->Release();
    for (int f : fillers)
        close(f);
    close(listener);
}

TEST_F(HttpClient, APumpTakesInAboutItsByteBudgetAndPausedTransfersResume)
{
    lmOnlineSettings s = LmOnlineSettings();
    s.pumpByteBudget = 64 * 1024;
    LmSetOnlineSettings(s);
    std::vector<lmHttpRequest*> requests;
    for (int i = 0; i < 3; ++i) {
        lmHttpRequest* r = http->GetNewRequest();
        r->SetUrl(server->Base() + "/big/1000000");
        r->Submit();
        requests.push_back(r);
    }
    auto total = [&] {
        uint32_t sum = 0;
        for (lmHttpRequest* r : requests)
            sum += r->GetResultSize();
        return sum;
    };
    int pumps = 0;
    uint32_t before = 0;
    while (total() < 3000000u && pumps < 2000) {
        // Let the server fill the sockets, so every pump could take more.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        http->Update();
        ++pumps;
        const uint32_t now = total();
        // The budget, plus at most one read that crosses it.
        EXPECT_LE(now - before, 64u * 1024 + 16 * 1024 + 1);
        before = now;
    }
    EXPECT_GE(pumps, 40);
    for (lmHttpRequest* r : requests) {
        PumpUntil(*http, [&] { return r->GetState() == 1; });
        EXPECT_TRUE(r->TransferSucceeded());
        EXPECT_EQ(1000000u, r->GetResultSize());
        r->Release();
    }
}

TEST_F(HttpClient, TheBackendUnscramblesAScoreSubmissionIntoItsTwelveLines)
{
    // The server's own scrambler undoes the three passes (level hash, the
    // session it issued, the verification key).
    lmHttp::SetSessionAuth("AliceSession0002");
    lmHttpRequest* request = http->GetNewRequest();
    request->SetUrl(LmBackendBaseUrl() + "submit_score.php");
    const char* names[] = {"user", "character", "level", "score1", "score2", "time"};
    const char* values[] = {"alice", "2", "demo level", "90", "80", "61000"};
    for (int i = 0; i < 6; ++i)
        request->AddPostVar(names[i], values[i]);
    request->AddPostVarBinary("replay", "TW_RPL1", 7, true);
    request->AddScoreVerification("00c0ffee12345678");
    ASSERT_TRUE(Run(request));
    const std::string reply = request->GetResultString();
    request->Release();
    lmHttp::SetSessionAuth("");
    ASSERT_EQ(0u, reply.find("VERIFIED\n")) << reply;
    std::vector<std::string> lines;
    size_t start = 9;
    for (size_t nl; (nl = reply.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(reply.substr(start, nl - start));
    lines.push_back(reply.substr(start));
    ASSERT_EQ(12u, lines.size()) << reply;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(8u, lines[2 * i].size());
        EXPECT_EQ(std::string::npos, lines[2 * i].find_first_not_of("0123456789abcdef"));
        EXPECT_EQ(values[i], lines[2 * i + 1]);
    }
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(1u, served.size());
    EXPECT_EQ((std::vector<std::string>{"character", "level", "replay", "score1", "score2", "time", "user", "v0",
                                        "v1"}),
              served[0].PartNames());
}

TEST_F(HttpClient, WorkersSubmitPollAndPumpBesideTheMainThread)
{
    std::atomic<int> good{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 5; ++i) {
                lmHttpRequest* request = http->GetNewRequest();
                const int size = 1000 * (w + 1) + i;
                request->SetUrl(server->Base() + "/big/" + std::to_string(size));
                request->Submit();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (request->GetState() == 0 && std::chrono::steady_clock::now() < deadline) {
                    request->Update();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (request->TransferSucceeded() && request->GetResultSize() == uint32_t(size))
                    ++good;
                request->Release();
            }
        });
    }
    std::thread pump([&] {
        while (!stop) {
            http->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (std::thread& t : workers)
        t.join();
    stop = true;
    pump.join();
    EXPECT_EQ(20, good.load());
    EXPECT_EQ(0u, http->GetTransferCount());
}

} // namespace
