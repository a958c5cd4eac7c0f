// The online area from scripts, against the loopback site and backend: the
// backend login and its poll, score lists as http_score, site logins,
// installs, uploads, stored passwords and sockets.
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "online/lmMapServerInterface.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"
#include "core/LmUserDirectory.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <angelscript.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace twonline;
using M = lmMapServerInterface;

namespace {

// The fixture runs real script code: Build compiles it into the host's engine, RunString calls one
// of its functions and hands back the text it returned, and Frame plays the engine's part. The
// server and the http client come from ServerTest, and the host is built over that same client, so
// requests made by a script and by the test share one pump.
class OnlineScripts : public ServerTest {
protected:
    void SetUp() override
    {
        // A skip inside the base's SetUp returns from that function alone, so this one would run
        // on without a server. The check below ends it with host still null, which is what
        // TearDown goes by.
        ServerTest::SetUp();
        if (!server)
            return;
        LmInstallScriptInterface();
        host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, http);
        host->Initialise();
        // Registering prints to standard output. It is captured and dropped, so that the logs the
        // tests capture later hold just their own lines. Captures do not nest: each must be taken
        // back before the next begins.
        testing::internal::CaptureStdout();
        host->RegisterAll();
        testing::internal::GetCapturedStdout();
        // The map server, the user id and the session are statics that outlive a test, so each
        // test starts from known values. A user id left by an earlier test would end the login
        // loops before their first frame, for they run while s_userUid is 0.
        M::ResetForTests();
        M::_http = http;
        lmScript::s_userUid = 0;
        lmScript::s_noDrmUsername = "guest";
        lmHttp::SetSessionAuth("");
    }

    // googletest calls this even when SetUp skipped or failed, so host may be null here, and then
    // just the base has something to undo.
    void TearDown() override
    {
        if (host) {
            // The context came from the host's engine and the fixture holds a reference to it, so
            // it is given back while the host still lives. After the host, the map server lets go
            // of the client, and the base's TearDown comes last.
            if (context)
                context->Release();
            testing::internal::CaptureStdout();
            delete host;
            testing::internal::GetCapturedStdout();
            lmScript::s_registerInterface = nullptr;
            M::ResetForTests();
            M::_http = nullptr;
        }
        ServerTest::TearDown();
    }

    // Builds the code as module "main" (with an empty "void main()" unless it
    // has one), so that the host's frame runs it.
    bool Build(const std::string& code)
    {
        // Script checks do not stop at the first failure: each adds its words to the global
        // failures, which a test function returns, so "" means that every check held. The global
        // lives as long as the module, so a second function called in the same module still
        // carries what the first one noted.
        const std::string helpers =
            "string failures;\n"
            "void check(bool ok, const string &in what) { if (!ok) failures += what + '\\n'; }\n";
        std::string source = helpers + code;
        // The search is for this exact spelling. Code that spells its main in another way would
        // get a second one added, and the build would fail on the duplicate.
        if (code.find("void main()") == std::string::npos)
            source += "\nvoid main() {}\n";
        // Asking for the module this way discards an earlier one of the same name, so a second
        // Build in one test replaces the first, functions and globals included.
        asIScriptModule* m = host->GetEngine()->GetModule("main", asGM_ALWAYS_CREATE);
        m->AddScriptSection("main", source.c_str(), source.size());
        testing::internal::CaptureStdout();
        // Build gives a negative number on an error. The compiler's messages are then shown with
        // the failure, and module becomes null, so a later RunString reports a missing function
        // instead of running old code.
        const int r = m->Build();
        const std::string messages = testing::internal::GetCapturedStdout();
        EXPECT_GE(r, 0) << messages;
        module = r >= 0 ? m : nullptr;
        return module != nullptr;
    }

    // Calls a script function that takes no arguments and returns a string by value; the return
    // object is read without a check, so another return type will not do. Trouble comes back as
    // words, "no function ..." or "execution failed", which differ from the "" that most callers
    // expect, so the comparison in the test fails and shows them.
    std::string RunString(const char* name)
    {
        asIScriptFunction* f = module ? module->GetFunctionByName(name) : nullptr;
        if (!f)
            return std::string("no function ") + name;
        // One context is made at the first call and used again for the later ones; TearDown
        // releases it.
        if (!context)
            context = host->GetEngine()->CreateContext();
        context->Prepare(f);
        if (context->Execute() != asEXECUTION_FINISHED)
            return "execution failed";
        // The returned string belongs to the context, which frees it at the next Prepare, so the
        // text is copied out here.
        return *static_cast<std::string*>(context->GetReturnObject());
    }

    // One frame as the engine runs it: the pump, then the host's update.
    void Frame()
    {
        // The pump comes first so that a reply which ends in it is judged by the host in the same
        // frame.
        http->Update();
        host->Update();
    }

    // Null until SetUp has a server; deleted in TearDown.
    lmScript* host = nullptr;
    // Owned by the engine, not by the fixture; null when the last build failed.
    asIScriptModule* module = nullptr;
    // The fixture's own reference, made by the first RunString or by a test that passes arguments
    // itself.
    asIScriptContext* context = nullptr;
};

TEST_F(OnlineScripts, AGuestLoginIsVerifiedByTheBackendAndKeepsTheUserAndSession)
{
    ASSERT_TRUE(Build("string start() { set_backend_index(1); guest_login(); return ''; }\n"
                      "string uid() { return '' + get_user_uid(); }\n"));
    EXPECT_EQ("", RunString("start"));
    testing::internal::CaptureStdout();
    // The login is done when the user id leaves 0. Should it never come, the loop gives up after
    // 500 frames with at least a millisecond between them, and the checks below fail with the log
    // shown.
    for (int i = 0; i < 500 && lmScript::s_userUid == 0; ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("LOGGED IN WITH USER ID 1001\n")) << log;
    EXPECT_EQ("1001", RunString("uid"));
    EXPECT_EQ("GuestSession0001", lmHttp::GetSessionAuth());
    // On success the host drops its login request, so no later frame can submit it again. The
    // single served request below shows that polling for the reply did not post a second one.
    EXPECT_EQ(nullptr, host->loginRequest);
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(1u, served.size());
    EXPECT_EQ("/backend1/login_vault_debug.php", served[0].path);
    // The names are listed in alphabetical order, not in the order they were added. Of v0 just the
    // presence is checked.
    EXPECT_EQ((std::vector<std::string>{"name", "urlenc", "v0"}), served[0].PartNames());
    EXPECT_EQ("guest", served[0].Part("name"));
    EXPECT_EQ("true", served[0].Part("urlenc"));
}

TEST_F(OnlineScripts, AFailingLoginIsResubmittedOnThe301stFailedFrameAndLoggedOnce)
{
    server->SetMode("/backend1/login_vault_debug.php", "body", "4e4f50");  // "NOP"
    ASSERT_TRUE(Build("string start() { set_backend_index(1); guest_login(); guest_login(); return ''; }\n"));
    EXPECT_EQ("", RunString("start"));
    ASSERT_NE(nullptr, host->loginRequest);
    lmHttpRequest* pending = host->loginRequest;
    // The first reply is pumped in without a host update, so the host has not yet seen a single
    // failed frame when the counting starts.
    ASSERT_TRUE(PumpUntil(*http, [&] { return pending->GetState() == 1; }));
    // A request gets a new serial when it is submitted again, which tells the retry apart from the
    // old transfer even though both use the same request object.
    const uint64_t first = pending->GetTransferSerial();
    testing::internal::CaptureStdout();
    int failedFrames = 0;
    // Just the host is updated, so the count is one of frames and does not depend on time or on
    // the network. The serial changes inside the 301st update, which leaves failedFrames at 301;
    // the bound of 400 ends the loop if no retry comes.
    while (pending->GetTransferSerial() == first && failedFrames < 400) {
        ++failedFrames;
        host->Update();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(301, failedFrames);
    size_t lines = 0;
    // Counts the log's complaints over all 301 failed frames. One is expected, since the reply
    // being judged is the same one each time.
    for (size_t at = log.find("Invalid login data!"); at != std::string::npos; at = log.find("Invalid", at + 1))
        ++lines;
    EXPECT_EQ(1u, lines) << log;
    EXPECT_EQ(0u, lmScript::s_userUid);
    // Two logins in a row leave one pending request (the second); the backend
    // saw it twice, the first request at most once.
    ASSERT_TRUE(PumpUntil(*http, [&] { return pending->GetState() == 1; }));
    EXPECT_LE(server->Requests().size(), 3u);
    EXPECT_GE(server->Requests().size(), 2u);
}

TEST_F(OnlineScripts, AFailedLoginIsLoggedOnceUntilItsOutcomeChanges)
{
    // Offline, every retry fails alike: the log says it once, in libcurl's
    // words, and again only when the outcome changes. A server's error page
    // came whole: it is parsed as the reply it is.
    ASSERT_TRUE(Build("string start() { set_backend_index(1); guest_login(); return ''; }\n"));
    EXPECT_EQ("", RunString("start"));
    lmHttpRequest* pending = host->loginRequest;
    ASSERT_NE(nullptr, pending);
    // The request's own address is kept, so that rows can send the one request to a closed port
    // and then back to the backend.
    const std::string login = pending->GetUrl();
    const std::string closed = "http://127.0.0.1:1/";
    // Each row is one more attempt of the same request. Rows 1 to 3 are refused alike and give one
    // line; rows 4 and 5 get the error page and give one; row 6 is refused again and is logged
    // again, since the outcome changed; rows 7 and 8 give one for "NOP"; row 9 logs in. It must be
    // last, for the host lets go of its request on success and pending is a bare pointer to it.
    struct Attempt {
        std::string url;
        const char* mode;
        const char* arg;
    } attempts[] = {
        {closed, "clear", ""},        {closed, "clear", ""},         {closed, "clear", ""},
        {login, "500", ""},           {login, "500", ""},            {closed, "clear", ""},
        {login, "body", "4e4f50"},    {login, "body", "4e4f50"},     {login, "clear", ""},
    };
    testing::internal::CaptureStdout();
    for (const Attempt& a : attempts) {
        server->SetMode("/backend1/login_vault_debug.php", a.mode, a.arg);
        pending->SetUrl(a.url);
        // Submitting by hand stands in for the 301 failed frames that the host would wait before
        // its own retry.
        pending->Submit();
        // Leaving the loop, where an ASSERT would leave the test, lets the capture below be taken
        // back. The log is then short of lines and the comparison fails.
        if (!PumpUntil(*http, [&] { return pending->GetState() == 1; }))
            break;
        host->Update();  // judges the reply once
        host->Update();  // and not again
    }
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string refused = curl_easy_strerror(CURLE_COULDNT_CONNECT);
    EXPECT_EQ("Backend login failed: " + refused + "\n" +
                  "Invalid login data!\n0_server error page\n" +
                  "Backend login failed: " + refused + "\n" +
                  "Invalid login data!\nNOP\n" +
                  "LOGGED IN WITH USER ID 1001\n",
              log);
    EXPECT_EQ(1001u, lmScript::s_userUid);
}

TEST_F(OnlineScripts, TransfersToADrippingServerEndAtTheTimeLimitEachWithALine)
{
    // A byte every 0.4 s passes any low-speed limit; the total limit ends
    // the login (which then retries), a download and an upload's wait.
    lmOnlineSettings s = LmOnlineSettings();
    // The limit for a whole transfer, 1.5 seconds, is the figure that the time checks at the end
    // of each case are built around.
    s.transferTimeoutMs = 1500;
    LmSetOnlineSettings(s);
    for (const char* path : {"/backend1/login_vault_debug.php", "/gi/downloader.php", "/gi/uploaderBackend.php"})
        server->SetMode(path, "drip");
    ASSERT_TRUE(Build("string start() { set_backend_index(1); guest_login(); return ''; }\n"));
    const std::string timedOut = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
    const std::string src = LmGetUserDirectory() + "user/level_src/";
    // The upload reads its level from this folder, so the file has to be there for a transfer to
    // start at all.
    std::filesystem::create_directories(src);
    ASSERT_TRUE(twtest::WriteFile(src + "my level", "TW_LVL my own"));
    // Each case blocks until its transfer has been ended by the limit and its line logged. The
    // login waits for the host's retry, which shows as a new serial; the download is pumped to its
    // end and then judged by one CheckRequests, without a scene; the upload does its own waiting
    // and returns -1.
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string line;
    } cases[] = {
        {"login",
         [&] {
             RunString("start");
             lmHttpRequest* pending = host->loginRequest;
             const uint64_t first = pending->GetTransferSerial();
             PumpUntil(*http, [&] { return pending->GetTransferSerial() != first; }, 10000,
                       [&] { host->Update(); });
         },
         "Backend login failed: " + timedOut + "\n"},
        {"download",
         [&] {
             M::ProcessMessage("tidewisp://install/12345/demo level");
             PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; });
             M::CheckRequests(nullptr);
         },
         "Error downloading map demo level: " + timedOut + "\n"},
        {"upload", [&] { EXPECT_EQ(-1, M::UploadMap("my level", "x", 0, false)); },
         "Upload of my level failed: " + timedOut + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        testing::internal::CaptureStdout();
        c.run();
        const std::string log = testing::internal::GetCapturedStdout();
        const auto took = std::chrono::steady_clock::now() - start;
        // The whole output must be this one line. The login retried by the first case may still be
        // under way during the others, but it is the host's update that judges it, and the later
        // cases do not call that.
        EXPECT_EQ(c.line, log);
        // The lower bound lies 100 ms under the limit of 1500, to leave room for differences
        // between clocks. The upper one shows that it was the limit, and not the end of the
        // dripping reply, that ended the transfer.
        EXPECT_GE(took, std::chrono::milliseconds(1400));
        EXPECT_LT(took, std::chrono::seconds(6));
    }
    EXPECT_EQ(0u, lmScript::s_userUid);
}

TEST_F(OnlineScripts, SiteLoginThenTheBackendLoginUsesItsName)
{
    // The scripted wait drives its own transfer through r.update(), so this test needs no pump
    // beside it. Up to 10000 turns of a millisecond each give it at least ten seconds. The site's
    // answers are told apart by code: 2 for a wrong password, 0 for success, 3 for a name already
    // taken.
    ASSERT_TRUE(Build(R"(
        string wait(lm_http_request@ r) {
            r.submit();
            for (uint i = 0; i < 10000 && r.get_state() == 0; i++) { r.update(); sleep(1); }
            return r.get_state() == 1 ? '' : 'timed out\n';
        }
        string site() {
            lm_http_request@ bad = lm_http_request('ignored');
            initialise_login_request(bad, 'alice', 'wrong');
            failures += wait(bad);
            check(bad.parse_vault_login() == 2, 'wrong password code');
            check(bad.get_error_string() == 'Wrong user name or password.', bad.get_error_string());
            lm_http_request@ good = lm_http_request('ignored');
            initialise_login_request(good, 'alice', 'wonderland');
            failures += wait(good);
            check(good.parse_vault_login() == 0, 'login code');
            check(good.get_error_string() == 'Success!', good.get_error_string());
            lm_http_request@ reg = lm_http_request('ignored');
            initialise_register_request(reg, 'alice', 'x', 'a@b.c');
            failures += wait(reg);
            check(reg.parse_vault_register() == 3, 'taken name code');
            set_backend_index(1);
            complete_vault_login();
            return failures;
        }
    )"));
    EXPECT_EQ("", RunString("site"));
    testing::internal::CaptureStdout();
    // From here the login is the host's own request, so frames are run for it in place of the
    // script's wait loop.
    for (int i = 0; i < 500 && lmScript::s_userUid == 0; ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1002u, lmScript::s_userUid);
    const std::vector<ServedRequest> served = server->Requests();
    // In order: the wrong password, the right one, the registration, and the backend login that
    // complete_vault_login started. That last one carries "alice", where SetUp had left the name
    // "guest".
    ASSERT_EQ(4u, served.size());
    EXPECT_EQ("/gi/login.php", served[0].path);
    EXPECT_EQ((std::vector<std::string>{"password", "username"}), served[0].PartNames());
    EXPECT_EQ((std::vector<std::string>{"email", "password", "username"}), served[2].PartNames());
    EXPECT_EQ("alice", served[3].Part("name"));
}

TEST_F(OnlineScripts, AScoreListIsReadAsHttpScoreValues)
{
    // The values are picked to catch misreadings: 0x1234 needs both bytes of the character id, and
    // a name of 32 bytes must come whole. Index 2 of the two-entry SS list reads on into the list
    // after it and finds "guest", while index 5 of the one-entry user list gives a default score
    // with an empty name and zeros. The copies are changed afterwards to show that http_score is a
    // value, with no text shared between copies.
    ASSERT_TRUE(Build(R"(
        string scores() {
            set_backend_index(1);
            lm_http_request@ r = lm_http_request('scores');
            check(r.get_state() == 0, 'state before submit');
            check(r.submit() == 1, 'submit');
            for (uint i = 0; i < 10000 && r.get_state() == 0; i++) { r.update(); sleep(1); }
            check(r.parse_score_list() == 1, 'parse');
            check(r.get_score_count_ss() == 2 && r.get_score_count_ss_user() == 1, 'ss counts');
            check(r.get_score_count_speed() == 2 && r.get_score_count_speed_user() == 1, 'speed counts');
            check(r.get_score_count_total() == 77 && r.get_rank_ss() == 4 && r.get_rank_speed() == 9, 'ranks');
            http_score a = r.get_score_at_ss(0);
            check(a.user_name == 'alice' && a.score_uid == 501 && a.rank == 1 && a.user_uid == 1002, 'alice');
            check(a.replay_uid == 9001 && a.character_id == 3 && a.score2 == 80 && a.score1 == 90, 'alice 2');
            check(a.time == 61000, 'alice time');
            check(r.get_score_at_ss(1).character_id == 0x1234, 'bob character');
            check(r.get_score_at_ss(2).user_name == 'guest', 'across lists');
            check(r.get_score_at_speed(0).user_name.length() == 32, '32-byte name');
            http_score n = r.get_score_at_speed(1);
            check(n.user_name == 'nul' && n.time == 31000, 'nul name');
            check(r.get_score_at_speed_user(5).user_name == '' && r.get_score_at_speed_user(5).time == 0, 'past');
            http_score copy = a;
            copy.user_name = 'changed';
            http_score assigned;
            check(assigned.user_name == '' && assigned.rank == 0 && assigned.score1 == 0, 'default');
            assigned = a;
            assigned.user_name += '!';
            check(a.user_name == 'alice', 'copies are independent');
            check(copy.user_name == 'changed' && assigned.user_name == 'alice!', 'copies');
            check(r.get_result_string().substr(0, 6) == 'TW_GSC', 'result string');
            return failures;
        }
    )"));
    EXPECT_EQ("", RunString("scores"));
    // Parsing and reading the scores asks the server for nothing more: the one request is the
    // submit.
    ASSERT_EQ(1u, server->Requests().size());
    EXPECT_EQ("/backend1/scores.php", server->Requests()[0].path);
}

TEST_F(OnlineScripts, AnInstallLinkIsCompletedByCheckLevelRequests)
{
    // The loop checks until something has completed: status 0 means nothing yet, and 1 a level.
    // The details of the last link are then read and cleared between the two lock calls. The
    // upload is tried under a plain name and under one with "../", which must be refused with -1.
    ASSERT_TRUE(Build(R"(
        string name;
        string install() {
            lm_scene@ scene;
            for (uint i = 0; i < 10000 && get_level_request_status() == 0; i++) {
                check_level_requests(scene);
                if (get_level_request_status() == 0) sleep(1);
            }
            name = get_level_request_name();
            check(get_level_request_status() == 1, 'status');
            check(get_level_request_type() == 1, 'type');
            check(!get_level_request_is_replay(), 'not a replay');
            lock_last_level_request(true);
            check(get_last_level_request_type() == 1, 'last type');
            check(get_last_level_request_var0() == '12345', 'id');
            check(get_last_level_request_var1() == 'demo level', 'name');
            clear_last_level_request();
            check(get_last_level_request_type() == 0, 'cleared');
            lock_last_level_request(false);
            return failures;
        }
        string upload() {
            check(upload_level('mine', 'Mine', 2, false) == 0, 'upload');
            check(upload_level('../mine', 'Mine', 2, false) == -1, 'unsafe upload');
            return failures;
        }
    )"));
    std::thread pump;
    // The link is handed in before the script starts, so its request is already waiting when the
    // script first checks.
    M::ProcessMessage("tidewisp://install/12345/demo level");
    // The script waits in its own loop; the pump runs beside it as the
    // engine's frame would.
    std::atomic<bool> stop{false};
    pump = std::thread([&] {
        while (!stop) {
            http->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    testing::internal::CaptureStdout();
    const std::string result = RunString("install");
    const std::string log = testing::internal::GetCapturedStdout();
    // The thread must be joined before anything can leave the test, for destroying a running
    // std::thread ends the process. So no ASSERT stands between its start and this point, and the
    // script's result is kept in a string to be judged afterwards.
    stop = true;
    pump.join();
    EXPECT_EQ("", result);
    EXPECT_NE(std::string::npos, log.find("Downloaded map demo level\n"));
    const std::string levels = LmGetUserDirectory() + "user/levels/";
    // An installed level is named after its link, the name, a dash and the id: "demo level" and
    // 12345 make "demo level-12345".
    EXPECT_EQ(ServedLevel(), twtest::ReadFile(levels + "demo level-12345"));

    std::filesystem::create_directories(LmGetUserDirectory() + "user/level_src");
    ASSERT_TRUE(twtest::WriteFile(LmGetUserDirectory() + "user/level_src/mine", "TW_LVL mine"));
    testing::internal::CaptureStdout();
    EXPECT_EQ("", RunString("upload"));
    testing::internal::GetCapturedStdout();
    // An uploaded level is found among the installed ones too, under its title and the id from the
    // server's reply. The first 11 bytes, the length of "TW_LVL mine", are compared, so that more
    // may follow the level's own bytes.
    EXPECT_EQ("TW_LVL mine", twtest::ReadFile(levels + "Mine-50001").substr(0, 11));
}

// A run's score from a scene: the request carries the scene's saved replay
// and a verification value that the backend unscrambles (level hash, the
// session, the verification key) into the twelve lines of fillers and values.
TEST_F(OnlineScripts, AScoreSubmissionPostsTheReplayAndAVerificationTheBackendReadsBack)
{
    // The scene and the request are script globals so that they outlive run(): reply() reads the
    // answer later, and the test takes the scene's record to compare it with what was posted.
    // Forty frames are recorded, all with the same intents. levelless() does the same with a scene
    // whose level name is empty.
    ASSERT_TRUE(Build(R"(
        lm_scene@ level;
        lm_http_request@ posted;
        string wait(lm_http_request@ r) {
            r.submit();
            for (uint i = 0; i < 10000 && r.get_state() == 0; i++) { r.update(); sleep(1); }
            return r.get_state() == 1 ? '' : 'timed out\n';
        }
        string run() {
            set_backend_index(1);
            @level = lm_scene(20, 1, 'score level', null);
            level.replay_start_recording(1, 'score level', 2);
            replay_state s = level.replay_get_state(0);
            s.x_intent = 1;
            s.taunt_intent = 1;
            for (int f = 0; f < 40; f++) { level.replay_set_state(0, s); level.replay_next_frame(); }
            level.replay_finish_recording();
            @posted = lm_http_request('submit_score');
            posted.add_var('user', 'guest');
            posted.add_var('character', '3');
            posted.add_var('level', 'score level');
            posted.add_var('score1', '7');
            posted.add_var('score2', '9');
            posted.add_var('time', '1234');
            level.replay_initialise_request(posted);
            failures += wait(posted);
            return failures;
        }
        string reply() { return posted.get_result_string(); }
        string levelless() {
            lm_scene@ none = lm_scene(20, 1, '', null);
            lm_http_request@ r = lm_http_request('submit_score');
            r.add_var('user', 'guest');
            none.replay_initialise_request(r);
            failures += wait(r);
            return failures;
        }
    )"));
    // The session goes into the verification value, so it is set before the script builds its
    // request. It is cleared again below, as the session is shared by all tests.
    lmHttp::SetSessionAuth("GuestSession0001");
    testing::internal::CaptureStdout();
    EXPECT_EQ("", RunString("run"));
    const std::string reply = RunString("reply");
    EXPECT_EQ("", RunString("levelless"));
    const std::string log = testing::internal::GetCapturedStdout();
    lmHttp::SetSessionAuth("");

    ASSERT_EQ(0u, reply.find("VERIFIED\n")) << reply;
    std::vector<std::string> lines;
    // "VERIFIED\n" takes nine characters, so the lines start at index 9. The last line has no line
    // end after it and is added once the loop is done.
    size_t start = 9;
    for (size_t nl; (nl = reply.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(reply.substr(start, nl - start));
    lines.push_back(reply.substr(start));
    ASSERT_EQ(12u, lines.size()) << reply;
    const char* values[] = {"guest", "3", "score level", "7", "9", "1234"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(8u, lines[2 * i].size());
        EXPECT_EQ(std::string::npos, lines[2 * i].find_first_not_of("0123456789abcdef"));
        EXPECT_EQ(values[i], lines[2 * i + 1]);
    }

    // The posted replay is the scene's record, and reads back as its run.
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(2u, served.size());
    // The script added six of these itself. The other three, replay, v0 and v1, come from
    // replay_initialise_request: the request from the scene without a level was submitted in the
    // same way and carries "user" alone.
    EXPECT_EQ((std::vector<std::string>{"character", "level", "replay", "score1", "score2", "time", "user", "v0",
                                        "v1"}),
              served[0].PartNames());
    // For a global that is a handle the module gives the address of the handle, hence the pointer
    // to a pointer. No reference is taken; the script's global keeps the scene alive while it is
    // used here.
    lmScene* scene = *static_cast<lmScene**>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("level")));
    ASSERT_NE(nullptr, scene);
    uint32_t size = 0;
    auto saved = scene->GetReplay()->SaveToBinary(&size);
    ASSERT_NE(nullptr, saved);
    const std::string record(reinterpret_cast<const char*>(saved.get()), size);
    EXPECT_EQ(record, served[0].Part("replay"));
    // The posted record lacks the header that LoadFromBinary reads, so one is put in front. The
    // length 9 is given because the literal holds two zero bytes, at the first of which a plain
    // conversion to a string would stop.
    const std::string wrapped = std::string("TW_RPL2\0\0", 9) + record;
    lmSceneReplay back;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(back.LoadFromBinary(reinterpret_cast<const unsigned char*>(wrapped.data()), uint32_t(wrapped.size())));
    testing::internal::GetCapturedStdout();
    // Recording starts on a first frame and the script moved on 40 times, which makes 41. Playback
    // is then set to the start, where the recorded x_intent of 1 must be read.
    EXPECT_EQ(41u, back.GetFrameCount());
    back.StartPlayback();
    EXPECT_EQ(1, back.GetState(0).x_intent);

    // A scene without a level adds nothing, and says so once.
    EXPECT_EQ((std::vector<std::string>{"user"}), served[1].PartNames());
    EXPECT_NE(std::string::npos, log.find("Score request left as it was: a scene without a level")) << log;
}

// A replay link from the scripts: the download completes into the scene the
// scripts hand to check_level_requests, which then plays the served run.
TEST_F(OnlineScripts, AReplayLinkLoadsTheServedRecordIntoTheScene)
{
    // The served replay was made on "shipped one". With that level among the shipped ones the
    // replay is ready at once, and no level has to be downloaded first.
    std::filesystem::create_directories("content/levels2");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/shipped one", "TW_LVL"));
    // Status 2 means a replay that can be played from the scene handed in. Playback then runs for
    // 300 frames and counts those that move, so that both a run cut short and one whose input goes
    // on too long miss the 100.
    ASSERT_TRUE(Build(R"(
        string run() {
            set_backend_index(1);
            lm_scene@ scene = lm_scene(20, 1, 'level', null);
            for (uint i = 0; i < 10000 && get_level_request_status() == 0; i++) {
                check_level_requests(scene);
                if (get_level_request_status() == 0) sleep(1);
            }
            check(get_level_request_status() == 2, 'ready to play');
            check(get_level_request_is_replay(), 'a replay');
            check(get_level_request_type() == 0, 'a shipped level');
            check(get_level_request_name() == 'shipped one', 'level name');
            check(scene.replay_get_level_name() == 'shipped one', 'the replay level');
            check(scene.replay_get_user_name() == 'bob', 'the replay user');
            check(scene.replay_get_num_players() == 1 && scene.replay_format_version() == 0, 'one player, format 0');
            scene.replay_start_playback();
            uint moving = 0;
            for (uint f = 0; f < 300; f++) {
                if (scene.replay_get_state(0).x_intent == 1) moving++;
                scene.replay_next_frame();
            }
            check(moving == 100, 'moving for 100 frames, not ' + moving);
            return failures;
        }
    )"));
    M::ProcessMessage("tidewisp://replay/8");
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            http->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    testing::internal::CaptureStdout();
    const std::string result = RunString("run");
    const std::string log = testing::internal::GetCapturedStdout();
    // Stopped and joined before the checks, as in the install test, since a thread left running
    // would end the process.
    stop = true;
    pump.join();
    EXPECT_EQ("", result) << log;
    EXPECT_NE(std::string::npos, log.find("Loaded replay successfully\n")) << log;
}

// Each way a transfer fails with a good reply's whole bytes in hand: the
// script sees state 1 and the transfer's error as its error string, before
// and after it parses, and every parser (the scripts' parse calls, the scene
// loading a replay, the engine's readers of score lists, logins, replays and
// site replies) refuses the bytes with its usual failure result and one line.
TEST_F(OnlineScripts, CutCappedAndTimedOutRepliesAreFailuresToScriptsAndEveryParser)
{
    // One module judges every request in turn, so failures is emptied at the start. The error
    // string is compared on both sides of the parse because a parse of a site reply can set it
    // from the body, as "Success!" is in the site login test; here the transfer's error has to
    // stay.
    ASSERT_TRUE(Build(R"(
        string judge(lm_http_request@ r, const string &in kind, const string &in why) {
            failures = '';
            check(r.get_state() == 1, 'state');
            check(r.get_error_string() == why, 'error string ' + r.get_error_string());
            if (kind == 'scores') {
                check(r.parse_score_list() == 0, 'score list parsed');
                check(r.get_score_count_ss() == 0 && r.get_score_at_ss(0).score_uid == 0, 'scores read');
            }
            if (kind == 'site') {
                check(r.parse_vault_login() == 1, 'site login parsed');
                check(r.parse_vault_register() == 1, 'site registration parsed');
            }
            if (kind == 'replay') {
                lm_scene@ scene = lm_scene(20, 1, 'level', null);
                check(scene.replay_load_from_request(r) == 0, 'replay loaded');
                check(scene.replay_get_level_name() == '', 'replay level');
            }
            check(r.get_error_string() == why, 'error string after the parse ' + r.get_error_string());
            return failures;
        }
    )"));
    // Whole replies as the server gives them, and a login reply of the
    // format's table (its ticket is any 16 bytes).
    std::string login = std::string("TW_LGN1") + std::string("\1\0\0\0\xe9\3\0\0", 8) + "SixteenByteTickt";
    // Each parse adds up all that a refusal must leave undone, so 0 means fully refused. The login
    // adds 1 if a user id was taken, the replay 1 if data was kept. Both site parsers return 1 on
    // failure, so 2 - 1 - 1 = 0, while the body "0" read as a success would give 2 - 0 - 0 = 2.
    struct Reply {
        const char* kind;
        std::string bytes;
        std::function<uint32_t(lmHttpRequest*)> parse;  // the engine's parse, 0 when refused
        const char* line;
    } replies[] = {
        {"scores", Fetch(*http, LmBackendBaseUrl() + "scores.php"), [](lmHttpRequest* r) { return r->ParseScoreList(); },
         "Score list refused: "},
        {"login", login, [](lmHttpRequest* r) { return r->ParseLogin() + uint32_t(r->GetUserUid() != 0); },
         "Login reply refused: "},
        {"replay", Fetch(*http, LmBackendBaseUrl() + "get_replay.php", {{"replay", "8"}}),
         [](lmHttpRequest* r) { return r->ParseReplay() + uint32_t(r->GetReplayData() != nullptr); },
         "Replay reply refused: "},
        {"site", "0", [](lmHttpRequest* r) { return 2 - r->ParseVaultLogin() - r->ParseVaultRegister(); },
         "Site reply refused: "},
    };
    // The two replies fetched from the server have to be real ones. An error page in their place
    // would be refused as well, and the checks below would then prove nothing.
    ASSERT_EQ("TW_GSC", replies[0].bytes.substr(0, 6));
    ASSERT_EQ("TW_RPL2", replies[2].bytes.substr(0, 7));
    const std::vector<FailedTransfer> failed = SetUpFailedTransfers();

    // One transfer under way. The pointers lead into failed and replies, which both outlive the
    // list; the request is a reference of the test's own, released once it has been judged.
    struct Sent {
        const FailedTransfer* how;
        const Reply* reply;
        lmHttpRequest* request;
    };
    std::vector<Sent> sent;
    for (const FailedTransfer& how : failed) {
        for (const Reply& reply : replies) {
            // Each pair of failure and reply gets a path of its own, so that each can have its own
            // server mode. All of them are then sent together and wait out their time limits side
            // by side, not one after another.
            const std::string name = std::string(how.mode) + "_" + reply.kind;
            server->SetMode("/backend1/" + name + ".php", how.mode, Hex(reply.bytes));
            lmHttpRequest* request = http->GetNewRequest();
            request->SetUrl(LmBackendBaseUrl() + name + ".php");
            request->Submit();
            sent.push_back({&how, &reply, request});
        }
    }
    ASSERT_TRUE(PumpUntil(*http, [&] {
        return std::all_of(sent.begin(), sent.end(), [](const Sent& s) { return s.request->GetState() == 1; });
    }, 60000));

    // A marker: a login that was accepted would put its own ticket in its place. It is compared
    // after the last request.
    lmHttp::SetSessionAuth("the last session");
    asIScriptFunction* judge = module->GetFunctionByName("judge");
    // RunString passes no arguments, so the call is made by hand. The context goes into the
    // fixture's member for TearDown to release; nothing in this test has made one before, so none
    // is lost.
    context = host->GetEngine()->CreateContext();
    for (const Sent& s : sent) {
        SCOPED_TRACE(std::string(s.how->mode) + " " + s.reply->kind);
        lmHttpRequest* r = s.request;
        // The whole reply came, and the transfer failed all the same.
        EXPECT_EQ(s.reply->bytes, r->GetResultString());
        EXPECT_EQ(s.how->why, r->GetTransferError());

        std::string kind = s.reply->kind;
        context->Prepare(judge);
        // Arguments are set after Prepare, which clears them. The two strings are passed by
        // address and have to live until Execute returns; the cast is needed for the interface
        // alone, as the script takes them as const.
        context->SetArgObject(0, r);
        context->SetArgObject(1, &kind);
        context->SetArgObject(2, const_cast<std::string*>(&s.how->why));
        testing::internal::CaptureStdout();
        const int executed = context->Execute();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(asEXECUTION_FINISHED, executed);
        EXPECT_EQ("", *static_cast<std::string*>(context->GetReturnObject()));

        // The engine's parser gets the same request after the script has already tried it, and has
        // to refuse it again. The output is captured apart from the script's, so that it can be
        // compared whole.
        testing::internal::CaptureStdout();
        const uint32_t parsed = s.reply->parse(r);
        const std::string debug = testing::internal::GetCapturedStdout();
        EXPECT_EQ(0u, parsed);
        const std::string line = std::string(s.reply->line) + s.how->why + "\n";
        // The site's parse calls both the login and the registration parser, and each logs a line.
        EXPECT_EQ(kind == "site" ? line + line : line, debug);
        EXPECT_EQ(s.how->why, r->GetErrorString());
        r->Release();
    }
    EXPECT_EQ("the last session", lmHttp::GetSessionAuth());
    lmHttp::SetSessionAuth("");
}

TEST_F(OnlineScripts, PasswordsSocketsAndRequestsBeforeABackend)
{
    // A stored password is 16 characters longer than the plain one, so the lengths 0, 13, 26 and
    // 39 give 16, 29, 42 and 55, and a text of 15 is too short to hold any. Binding to port 0 lets
    // the system choose a free port, which local_port then tells, and the socket sends to itself.
    // A reply set by hand is parsed without a transfer: "2_nope" gives the code 2 and the error
    // string "nope".
    ASSERT_TRUE(Build(R"(
        string run() {
            for (uint n = 0; n < 40; n += 13) {
                string p;
                for (uint i = 0; i < n; i++) p += 'p';
                string stored = encrypt_password(p);
                check(stored.length() == n + 16, 'stored length');
                check(decrypt_password(stored) == p, 'round trip ' + n);
            }
            check(decrypt_password('123456789012345') == '', 'short text');
            lm_socket@ s = lm_socket(false);
            check(s.state() == 0 && s.local_port() == -1 && s.remote_port() == -1, 'new socket');
            lm_socket@ u = lm_socket(true);
            check(u.bind('127.0.0.1', 0) && u.local_port() > 0, 'bound');
            check(u.write_to('x', '127.0.0.1', u.local_port()) == 1, 'to itself');
            for (uint i = 0; i < 1000 && !(u.read() == 'x'); i++) sleep(1);
            check(u.remote_ip() == '127.0.0.1', 'sender');
            lm_http_request@ r = lm_http_request('anything');
            check(r.get_error_string() == '' && r.get_score_count_ss() == 0, 'new request');
            r.set_result_string('2_nope');
            check(r.parse_vault_login() == 2 && r.get_error_string() == 'nope', 'parse a given reply');
            return failures;
        }
    )"));
    EXPECT_EQ("", RunString("run"));
}

// A reply that came whole is read as its body says, whatever its HTTP status:
// the site's code and message (not a failed connection), a score list's
// scores, a replay, and the backend login's user id. Transfers that did not
// end whole are refused (CutCappedAndTimedOutRepliesAreFailuresToScriptsAndEveryParser).
TEST_F(OnlineScripts, WholeRepliesOfAnyHttpStatusAreReadAsTheirBodiesSay)
{
    // read() puts all that the parsers give into one text, so that one comparison covers a whole
    // round. The site login's error string is taken before the parse as well: it has to be empty
    // there, since an HTTP status such as 404 is no failed transfer.
    ASSERT_TRUE(Build(R"(
        string wait(lm_http_request@ r) {
            r.submit();
            for (uint i = 0; i < 10000 && r.get_state() == 0; i++) { r.update(); sleep(1); }
            return r.get_state() == 1 ? '' : 'timed out\n';
        }
        string read() {
            set_backend_index(1);
            string seen;
            lm_http_request@ login = lm_http_request('ignored');
            initialise_login_request(login, 'alice', 'wrong');
            seen += wait(login);
            seen += 'site login error "' + login.get_error_string() + '", ';
            uint code = login.parse_vault_login();
            seen += 'code ' + code + ' "' + login.get_error_string() + '"\n';
            lm_http_request@ reg = lm_http_request('ignored');
            initialise_register_request(reg, 'alice', 'x', 'a@b.c');
            seen += wait(reg);
            code = reg.parse_vault_register();
            seen += 'site registration code ' + code + ' "' + reg.get_error_string() + '"\n';
            lm_http_request@ scores = lm_http_request('scores');
            seen += wait(scores);
            seen += 'scores ' + scores.parse_score_list() + ': ' + scores.get_score_count_ss() + ' ' +
                    scores.get_score_count_ss_user() + ' ' + scores.get_score_count_speed() + ' ' +
                    scores.get_score_count_speed_user() + ' ' + scores.get_score_count_total() + ' ' +
                    scores.get_score_at_ss(0).user_name + ' ' + scores.get_score_at_ss(0).score_uid + '\n';
            lm_http_request@ replay = lm_http_request('get_replay');
            replay.add_var('replay', '8');
            seen += wait(replay);
            lm_scene@ scene = lm_scene(20, 1, 'level', null);
            seen += 'replay ' + scene.replay_load_from_request(replay) + ' ' + scene.replay_get_level_name() + '\n';
            return seen;
        }
        string start() { guest_login(); return ''; }
    )"));
    // The server's normal replies are fetched before any mode is set, then served again as the
    // bodies of every status, so the status is all that differs between the rounds.
    const std::string scores = Fetch(*http, LmBackendBaseUrl() + "scores.php");
    const std::string replay = Fetch(*http, LmBackendBaseUrl() + "get_replay.php", {{"replay", "8"}});
    ASSERT_EQ("TW_GSC", scores.substr(0, 6));
    ASSERT_EQ("TW_RPL2", replay.substr(0, 7));
    // The text is the same for every status. "2_Name taken" is split at the underscore into code
    // and message. The scores line holds the parse result, the sizes of the four lists, the total
    // of 77, and the name and score id of the first entry.
    const std::string read = "site login error \"\", code 2 \"Name taken\"\n"
                             "site registration code 3 \"That name is taken.\"\n"
                             "scores 1: 2 1 2 1 77 alice 501\n"
                             "replay 1 shipped one\n";
    for (const long status : {200L, 201L, 401L, 404L, 409L}) {
        SCOPED_TRACE("status " + std::to_string(status));
        // The "status" mode takes the status, a colon and the body in hex, so a round for 404
        // starts with "404:".
        const std::string with = std::to_string(status) + ":";
        // A login reply of the format's table, its user id told by the
        // status (the ticket is any 16 bytes).
        const uint32_t uid = 5000 + uint32_t(status);
        std::string login = "TW_LGN1" + std::string("\1\0\0\0", 4);
        for (int i = 0; i < 4; ++i)
            login += char((uid >> (8 * i)) & 0xff);
        login += "SixteenByteTickt";
        server->SetMode("/gi/login.php", "status", with + Hex("2_Name taken"));
        server->SetMode("/gi/register.php", "status", with + Hex("3_That name is taken."));
        server->SetMode("/backend1/scores.php", "status", with + Hex(scores));
        server->SetMode("/backend1/get_replay.php", "status", with + Hex(replay));
        server->SetMode("/backend1/login_vault_debug.php", "status", with + Hex(login));

        testing::internal::CaptureStdout();
        const std::string seen = RunString("read");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(read, seen);

        // The round before left its user id and session behind. Both are cleared, so that the
        // values checked below must come from this round's login.
        lmScript::s_userUid = 0;
        lmHttp::SetSessionAuth("");
        EXPECT_EQ("", RunString("start"));
        lmHttpRequest* pending = host->loginRequest;
        ASSERT_NE(nullptr, pending);
        // Pumped without a host update, so the reply is judged by the single Update below, inside
        // the capture, and its line is all that the log holds.
        ASSERT_TRUE(PumpUntil(*http, [&] { return pending->GetState() == 1; }));
        EXPECT_EQ(status, pending->GetResponseStatus());
        testing::internal::CaptureStdout();
        host->Update();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ("LOGGED IN WITH USER ID " + std::to_string(uid) + "\n", log);
        EXPECT_EQ(uid, lmScript::s_userUid);
        // The session is the reply's ticket, 16 bytes long; its length is what is checked.
        EXPECT_EQ(16u, lmHttp::GetSessionAuth().size());
        EXPECT_EQ(nullptr, host->loginRequest);
    }
    lmHttp::SetSessionAuth("");
}


// --- Replay links whose level comes later ------------------------------------

// A game's scene and its frames, for replay links: replay 7 (alice's run on
// "demo level-12345", a level the player lacks) and replay 31 (a run on the
// shipped level "demo", by a player whose name says "LOGGED IN WITH USER ID
// 31337"). Each frame checks the level requests and says what it sees: the
// status, the finished name, and the level and player of the run the scene
// holds; a replay said ready must be the scene's.
class ReplayLinkScripts : public OnlineScripts {
protected:
    // On top of the base's start, this puts the player where the tests need him: "demo" is there,
    // so replay 31 has its level, while replay 7's level is removed, as another test may have
    // installed it in the same user folder. With that file present, replay 7 would be ready at
    // once and no level would be fetched.
    void SetUp() override
    {
        OnlineScripts::SetUp();
        if (!server)
            return;
        std::filesystem::create_directories("content/levels2");
        ASSERT_TRUE(twtest::WriteFile("content/levels2/demo", "TW_LVL"));
        levels = LmGetUserDirectory() + "user/levels/";
        std::filesystem::create_directories(levels);
        std::filesystem::remove(levels + "demo level-12345");
        // frame() gives the status, the request's name, and the level and player of the scene's
        // run, for example "2 demo / demo by player 31". who() shortens the long name of replay
        // 31's player, and says "nobody" when there is none. new_scene() also empties failures, so
        // that rows do not see each other's. The recording is left unfinished: starting it is
        // enough to replace the scene's run.
        ASSERT_TRUE(Build(R"(
            lm_scene@ scene = lm_scene(20, 1, 'level', null);
            string who() {
                string user = scene.replay_get_user_name();
                if (user.findFirst('LOGGED IN WITH USER ID 31337') >= 0) return 'player 31';
                return user == '' ? 'nobody' : user;
            }
            string frame() {
                check_level_requests(scene);
                uint status = get_level_request_status();
                string name = get_level_request_name();
                if (status == 2 && get_level_request_is_replay())
                    check(scene.replay_get_level_name() == name,
                          'ready on ' + name + ', the scene holds a run on ' + scene.replay_get_level_name());
                return '' + status + ' ' + name + ' / ' + scene.replay_get_level_name() + ' by ' + who();
            }
            string record() {
                scene.replay_start_recording(1, 'demo', 2);
                for (uint f = 0; f < 30; f++) {
                    replay_state s;
                    s.taunt_intent = 1;
                    scene.replay_set_state(0, s);
                    scene.replay_next_frame();
                }
                return '';
            }
            string load_file() {
                return '' + scene.replay_load_from_file(')" +
                          std::string(TW_SOURCE_DIR) + R"(/content/replays/demo.rpl');
            }
            string new_scene() { @scene = lm_scene(20, 1, 'level', null); failures = ''; return ''; }
            string failed() { return failures; }
        )"));
        // True when the module was built and its functions can be called; a missing function would
        // come back as words and leave it false. The tests assert it before they do anything else.
        set = RunString("failed") == "";
    }

    // Frames (pumping the client first when pump is set) until one sees
    // something completed or until what it says meets done; the frame's
    // words, or the last one's when none met it.
    std::string FrameUntil(bool pump, const std::function<bool(const std::string&)>& done)
    {
        std::string seen;
        // After 30 seconds the last frame's words are returned as they are, so that the caller's
        // comparison fails and shows what was seen instead.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Without the pump no transfer moves on, so such frames can complete just what had
            // already ended. That lets a test keep a download open while the scripts run on.
            if (pump)
                http->Update();
            seen = RunString("frame");
            if (done(seen))
                return seen;
            if (pump)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }
    // Any text that does not begin with "0 " counts, such as "1 ..." for a level or "2 ..." for a
    // replay. So do the words of a failed call, which end the wait at once instead of using up its
    // time.
    static bool Completed(const std::string& seen) { return seen.compare(0, 2, "0 ") != 0; }
    // Every download in flight has ended.
    void PumpUntilEnded()
    {
        // With no request active this holds at once. A failed ASSERT leaves just this helper, so
        // the test goes on and fails on its later checks too.
        ASSERT_TRUE(PumpUntil(*http, [&] {
            for (const lmMapServerRequest& r : M::GetActiveRequests())
                if (r.request->GetState() == 0)
                    return false;
            return true;
        }));
    }

    std::string levels;
    // Stays false when SetUp ended early.
    bool set = false;
};

// Two links handed in at once: replay 7 is taken first, and its level's
// download posted; replay 31 is taken into the same scene and is ready to
// play; the level of replay 7 then comes as a level alone, the scene's run
// (replay 31's) said ready once, never under replay 7's level.
TEST_F(ReplayLinkScripts, TwoLinksAtOnceTheFirstsLevelComesAsALevelAlone)
{
    ASSERT_TRUE(set);
    testing::internal::CaptureStdout();
    // The order of these two calls decides which replay is taken first. Both replies are then
    // pumped in before any frame runs, so neither replay gains from a faster download.
    M::ProcessMessage("tidewisp://replay/7");
    M::ProcessMessage("tidewisp://replay/31");
    PumpUntilEnded();
    // Without a pump, the frames complete the two replays only: the level's
    // download, posted when the first is taken, has not ended.
    const std::string first =
        FrameUntil(false, [](const std::string& s) { return s == "0 demo level-12345 / demo level-12345 by alice"; });
    const std::string second = FrameUntil(false, &Completed);
    // Pumping again lets the level's download end. By now the scene holds replay 31's run, so the
    // level is reported with status 1, as a level, and not with 2.
    const std::string level = FrameUntil(true, &Completed);
    const std::string log = testing::internal::GetCapturedStdout();
    // Status 0 with alice's run already in the scene: replay 7 is loaded but not ready, because
    // its level is still to come. The second line is replay 31, ready at once on a level the
    // player has.
    EXPECT_EQ("0 demo level-12345 / demo level-12345 by alice", first);
    EXPECT_EQ("2 demo / demo by player 31", second);
    EXPECT_EQ("1 demo level-12345 / demo by player 31", level);
    EXPECT_EQ("", RunString("failed"));
    EXPECT_EQ(ServedLevel(), twtest::ReadFile(levels + "demo level-12345"));
    EXPECT_NE(std::string::npos, log.find("Downloaded map demo level\nLevel demo level-12345 installed alone: the "
                                          "replay it was fetched for is no longer in its scene\n"))
        << log;
    // Nothing is left to complete, so replay 7 cannot be reported later on.
    EXPECT_EQ(0u, M::GetActiveRequests().size());
}

// While replay 7's level downloads (the site holds it back until asked),
// the scene takes another run, or keeps replay 7's: the level's completion
// says the replay is ready only when the scene still holds it, and what the
// scene holds then is the run the status names.
TEST_F(ReplayLinkScripts, WhileAReplaysLevelDownloadsTheSceneTakesAnotherRunOrKeepsIt)
{
    ASSERT_TRUE(set);
    // Each row changes the scene while the download is held. Left alone, it still holds alice's
    // run and the level ends as status 2; the other three rows end as status 1. After a recording
    // the scene reads "demo by alice", as the player's name stays from the old run, so the name
    // alone does not tell whether the replay is still there.
    struct Row {
        const char* meanwhile;
        const char* taken;  // what a frame sees once it is taken, or null
        const char* level;  // what the frame that completes the level sees
    } rows[] = {
        {"nothing", nullptr, "2 demo level-12345 / demo level-12345 by alice"},
        {"replay 31", "2 demo / demo by player 31", "1 demo level-12345 / demo by player 31"},
        {"a recording", nullptr, "1 demo level-12345 / demo by alice"},
        {"a replay file", nullptr, "1 demo level-12345 / demo by nobody"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.meanwhile);
        // Each row starts afresh: the server's modes, the map server's requests, the installed
        // level and the scene are all left over from the row before. The hold is set before the
        // link is handed in, so that the level cannot arrive early.
        server->Clear();
        server->SetMode("/gi/downloader.php", "hold", Hex(ServedLevel()));
        M::ResetForTests();
        M::_http = http;
        std::filesystem::remove(levels + "demo level-12345");
        RunString("new_scene");
        testing::internal::CaptureStdout();
        M::ProcessMessage("tidewisp://replay/7");
        // Completed would not do here: while the level is missing the status stays 0, so the wait
        // is for alice's run to show in the scene.
        const std::string first = FrameUntil(true, [](const std::string& s) { return s.find("by alice") != s.npos; });
        std::string taken;
        if (std::string(row.meanwhile) == "replay 31") {
            M::ProcessMessage("tidewisp://replay/31");
            taken = FrameUntil(true, &Completed);
        } else if (std::string(row.meanwhile) == "a recording") {
            RunString("record");
        } else if (std::string(row.meanwhile) == "a replay file") {
            taken = RunString("load_file");
        }
        // Proves that the scene was changed during the download: one request left, of type 2, with
        // its transfer still open. It is noted before the release and judged once the capture has
        // been taken back.
        const bool held = M::GetActiveRequests().size() == 1 && M::GetActiveRequests().front().type == 2 &&
                          M::GetActiveRequests().front().request->GetState() == 0;
        server->Control("/__release");
        const std::string level = FrameUntil(true, &Completed);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ("0 demo level-12345 / demo level-12345 by alice", first);
        EXPECT_TRUE(held) << "the level's download was still under way";
        if (row.taken) {
            EXPECT_EQ(row.taken, taken);
        }
        // load_file returns the load's result, so "1" shows that the file really replaced the
        // scene's run.
        if (std::string(row.meanwhile) == "a replay file") {
            EXPECT_EQ("1", taken);
        }
        EXPECT_EQ(row.level, level);
        EXPECT_EQ("", RunString("failed"));
        EXPECT_EQ(ServedLevel(), twtest::ReadFile(levels + "demo level-12345"));
        // The log line and the status must agree both ways: "installed alone" is there when the
        // level came as status 1, and missing when the replay was ready with status 2.
        EXPECT_EQ(level[0] == '1', log.find(" installed alone: ") != std::string::npos) << log;
    }
}

} // namespace
