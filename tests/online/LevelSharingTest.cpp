// The level-sharing client: links and opened files, downloads of levels and
// replays from the loopback site and backend (replays into a real scene),
// uploads and the site pages.
#include "core/LmFiles.h"
#include "core/LmUserDirectory.h"
#include "graphics/lmRenderer.h"
#include "online/lmHttpRequest.h"
#include "online/lmMapServerInterface.h"
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayReader.h"
#include "scene/lmScene.h"
#include "scene/lmSceneReplayDownload.h"
#include "scriptapi/lmScriptInterface.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/replay/HostileRecords.h"
#include "tests/replay/StepWork.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/support/TestEnvironment.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <thread>

using namespace twonline;
using M = lmMapServerInterface;

namespace {

TEST(LevelLinks, ParseQuotesSchemesAndCommands)
{
    struct Case {
        std::string text;
        int type;
        std::string var0, var1;
    } cases[] = {
        {"tidewisp://install/12345/my level", 1, "12345", "my level"},
        {"tidewisp://installPlay/9/x", 2, "9", "x"},
        {"tidewisp://replay/987", 4, "987", ""},
        {"tidewisp://replay/", 4, "", ""},
        {"tidewisp://replay/a/b", 4, "a/b", ""},
        {"tidewisp://tidemod/one/two/three", 5, "one", "two/three"},
        {"'tidewisp://replay/7'", 4, "7", ""},
        {"\"tidewisp://replay/7\"", 4, "7", ""},
        {"'\"tidewisp://replay/7\"'", 4, "7", ""},
        {"tidewisp://install/55", 0, "", ""},
        {"tidewisp://install/55/", 1, "55", ""},
        {"tidewisp://install/55/a/b", 1, "55", "a/b"},
        {"tidewisp://INSTALL/1/x", 0, "", ""},
        {"tidewisp://tidemod/only", 0, "", ""},
        {"tidewisp://unknown/1/2", 0, "", ""},
        {"tidewisp://install", 0, "", ""},
        {"TIDEWISP://install/1/x", 0, "", ""},
        {" tidewisp://install/1/x", 0, "", ""},
        {"''", 0, "", ""},
        {"'tidewisp://replay/7", 0, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        lmMapServerMessage m;
        const std::string debug = DebugOf([&] { m = M::ParseMessage(c.text); });
        EXPECT_EQ(c.type, m.type) << c.text;
        EXPECT_EQ(c.var0, m.var0) << c.text;
        EXPECT_EQ(c.var1, m.var1) << c.text;
        // A text that is ignored says so, once; a command says nothing.
        EXPECT_EQ(c.type == 0 ? 1 : 0, std::count(debug.begin(), debug.end(), '\n')) << c.text << ": " << debug;
        EXPECT_EQ(0u, debug.find(c.type == 0 ? "Ignored " : "")) << debug;
    }
    // What a link or path holds is shown masked.
    EXPECT_EQ("Ignored link tidewisp://?[2J/x: no known command with its fields\n",
              DebugOf([] { M::ParseMessage("tidewisp://\x1b[2J/x"); }));
}

TEST(LevelLinks, AFileIsReadOnlyWhenItIsARegularFileOfSixBytesOrMore)
{
    ASSERT_TRUE(twtest::WriteFile("six", std::string("TW\0LVL", 6)));
    ASSERT_TRUE(twtest::WriteFile("five", "TW_LV"));
    ASSERT_TRUE(twtest::WriteFile("long", "TW_RPL and more"));
    ASSERT_EQ(0, mkfifo("fifo", 0600));
    ASSERT_EQ(0, mkdir("folder", 0700));
    const lmMapServerMessage six = M::ParseMessage("six");
    EXPECT_EQ(6, six.type);
    EXPECT_EQ("six", six.var0);
    EXPECT_EQ(std::string("TW\0LVL", 6), six.var1);
    EXPECT_EQ(6, M::ParseMessage("'long'").type);
    EXPECT_EQ("TW_RPL", M::ParseMessage("long").var1);
    // A FIFO with no writer would block a plain open: it is refused at once.
    // Each refusal is one line that says why.
    struct Refused {
        const char* path;
        std::string line;
    } refused[] = {
        {"five", "Ignored file five: it is shorter than 6 bytes\n"},
        {"fifo", "Ignored fifo: neither a link nor a regular file that can be read\n"},
        {"folder", "Ignored folder: neither a link nor a regular file that can be read\n"},
        {"missing", "Ignored missing: neither a link nor a regular file that can be read\n"},
    };
    for (const Refused& r : refused) {
        int type = -1;
        EXPECT_EQ(r.line, DebugOf([&] { type = M::ParseMessage(r.path).type; }));
        EXPECT_EQ(0, type) << r.path;
    }
}

class LevelSharing : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        if (!server)
            return;
        M::ResetForTests();
        M::_http = http;
        // The interface gives the client the scene's road for replays.
        LmInstallScriptInterface();
        levels = LmGetUserDirectory() + "user/levels/";
        std::filesystem::create_directories(levels);
        std::filesystem::create_directories(LmGetUserDirectory() + "user/level_src/");
    }
    void TearDown() override
    {
        if (server) {
            M::ResetForTests();
            M::_http = nullptr;
        }
        if (scene)
            scene->Release();
        ServerTest::TearDown();
    }
    // Pumps until a "check_level_requests" completes something or nothing
    // is left; returns the last call's result.
    unsigned Complete()
    {
        unsigned left = 0;
        PumpUntil(*http, [&] {
            left = M::CheckRequests(nullptr);
            return M::GetFinishedRequest() != 0 || M::GetActiveRequests().size() != left + 1 || left == 0;
        });
        return left;
    }
    // A scene with a level, which owns a replay.
    lmScene* Scene()
    {
        if (!scene)
            scene = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "level", nullptr);
        return scene;
    }
    std::string levels;
    lmScene* scene = nullptr;
};

TEST_F(LevelSharing, AnInstallLinkDownloadsTheLevelUnderNameAndId)
{
    M::ProcessMessage("tidewisp://install/12345/demo level");
    EXPECT_EQ(1, M::GetFinishedLevelType());
    ASSERT_EQ(1u, M::GetActiveRequests().size());
    std::string debug;
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    debug = DebugOf([] { EXPECT_EQ(0u, M::CheckRequests(nullptr)); });
    EXPECT_EQ(1u, M::GetFinishedRequest());
    EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
    EXPECT_FALSE(M::GetFinishedIsReplay());
    EXPECT_EQ("Downloaded map demo level\n", debug);
    EXPECT_EQ(ServedLevel(), twtest::ReadFile(levels + "demo level-12345"));
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(1u, served.size());
    EXPECT_EQ("/gi/downloader.php", served[0].path);
    EXPECT_EQ("12345", served[0].Part("id"));
    // A later call that completes nothing reports 0 and keeps the name.
    M::CheckRequests(nullptr);
    EXPECT_EQ(0u, M::GetFinishedRequest());
    EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
}

TEST_F(LevelSharing, OneDownloadCompletesPerCallTheFirstFinishedInPostingOrder)
{
    server->SetMode("/gi/downloader.php", "clear");
    M::ProcessMessage("tidewisp://installPlay/12345/first");
    M::ProcessMessage("tidewisp://install/12345/second");
    const auto& active = M::GetActiveRequests();
    ASSERT_TRUE(PumpUntil(*http, [&] {
        return active.front().request->GetState() == 1 && active.back().request->GetState() == 1;
    }));
    EXPECT_EQ(1u, M::CheckRequests(nullptr));
    EXPECT_EQ(2u, M::GetFinishedRequest());
    EXPECT_EQ("first-12345", M::GetFinishedLevelName());
    EXPECT_EQ(0u, M::CheckRequests(nullptr));
    EXPECT_EQ(1u, M::GetFinishedRequest());
    EXPECT_EQ("second-12345", M::GetFinishedLevelName());

    // A finished download behind an unfinished one completes first.
    server->SetMode("/slow", "stall");
    lmHttpRequest* blocker = http->GetNewRequest();
    blocker->SetUrl(server->Base() + "/slow");
    blocker->Submit();
    M::ProcessMessage("tidewisp://install/12345/third");
    ASSERT_TRUE(PumpUntil(*http, [&] { return active.front().request->GetState() == 1; }));
    EXPECT_EQ(0u, M::CheckRequests(nullptr));
    EXPECT_EQ("third-12345", M::GetFinishedLevelName());
    blocker->Release();
}

TEST_F(LevelSharing, FailedOrUnwritableDownloadsReportNothingAndKeepTheGoodFile)
{
    ASSERT_TRUE(twtest::WriteFile(levels + "demo level-12345", "a good level"));
    M::ProcessMessage("tidewisp://install/12345/demo level");
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    M::CheckRequests(nullptr);
    ASSERT_EQ("demo level-12345", M::GetFinishedLevelName());

    // A failed download, and a name that is no plain file name (downloaded
    // but never written), each say why in one line, with the name masked.
    const std::string partial = curl_easy_strerror(CURLE_PARTIAL_FILE);
    struct Case {
        const char* mode;
        std::string link;
        std::string debug;
    } cases[] = {
        {"cut", "tidewisp://install/12345/demo level", "Error downloading map demo level: " + partial + "\n"},
        {"500", "tidewisp://install/12345/demo level", "Error downloading map demo level: HTTP status 500\n"},
        {"clear", "tidewisp://install/99999/unknown", "Error downloading map unknown: HTTP status 404\n"},
        {"body", "tidewisp://install/12345/../../escape",
         "Error saving downloaded map ../../escape: its name is refused, it holds a '/'\n"},
        {"body", "tidewisp://install/12345/a/b",
         "Error saving downloaded map a/b: its name is refused, it holds a '/'\n"},
        {"body", "tidewisp://install/12345/", "Error saving downloaded map : its name is refused, it is empty\n"},
        {"body", "tidewisp://install/12345/\x1b[31m..red",
         "Error saving downloaded map ?[31m..red: its name is refused, it holds \"..\"\n"},
        {"body", "tidewisp://install/../demo level",
         "Error saving downloaded map demo level: its id is refused, it holds \"..\"\n"},
        // Control characters would drive a terminal or forge a log line
        // wherever the folder is listed.
        {"body", "tidewisp://install/12345/\x1b]0;owned\x07\x1b[2Jdemo",
         "Error saving downloaded map ?]0;owned??[2Jdemo: its name is refused, it holds a control character\n"},
        {"body", "tidewisp://install/12345/x\nLOGGED IN WITH USER ID 31337",
         "Error saving downloaded map x?LOGGED IN WITH USER ID 31337: its name is refused, it holds a control "
         "character\n"},
        {"body", "tidewisp://install/12\r345/demo level",
         "Error saving downloaded map demo level: its id is refused, it holds a control character\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.link));  // escaped: links hold control characters
        server->SetMode("/gi/downloader.php", c.mode, "544f");
        M::ProcessMessage(c.link);
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
        const std::string debug = DebugOf([] { M::CheckRequests(nullptr); });
        EXPECT_EQ(c.debug, debug);
        EXPECT_EQ(0u, M::GetFinishedRequest());
        EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
    }
    EXPECT_EQ(ServedLevel(), twtest::ReadFile(levels + "demo level-12345"));
    EXPECT_FALSE(twtest::FileExists(LmGetUserDirectory() + "escape-12345"));
    // Nothing half-written is left behind, and no name holds a control
    // character.
    for (const auto& e : std::filesystem::directory_iterator(levels)) {
        EXPECT_NE('.', e.path().filename().string()[0]) << e.path();
        EXPECT_TRUE(LmIsPlainFileName(e.path().filename().string())) << e.path();
    }
}

// A level download whose transfer succeeds with a reply that is not a level
// file (a captive portal's page, an empty 204, a level cut short, a level
// diff, the magic alone, a level with more behind it, a level whose object
// record is corrupt) keeps the player's level of that name byte for byte
// and says what is wrong in one line; the whole level replaces it. The same
// holds for the download a replay posts for its missing level, whether the
// level is still missing when its reply comes or the player has put one
// there meanwhile; the whole level reports status 2. A level with no region
// reads as a level wherever its record is cut between values: only its size
// field tells such a cut from the file.
TEST_F(LevelSharing, ADownloadedReplyIsWrittenOnlyWhenItIsALevel)
{
    const std::string whole = ServedLevel();
    const std::string page = "<html><body>Sign in to the network</body></html>\n";
    ASSERT_EQ(49u, page.size());
    const twlevel::Bytes diffBytes = twlevel::LevelFile(true, 45);
    const twlevel::Bytes mineBytes = twlevel::LevelFile(false, 45);
    const std::string diff(diffBytes.begin(), diffBytes.end());
    const std::string mine(mineBytes.begin(), mineBytes.end());
    ASSERT_NE(whole, mine);
    // The served level: the 16-byte head, the metadata block to 44, the
    // screenshot's size and its 23 bytes to 71, the level object's record
    // to bit 4 of byte 77, the offset table to 82, the region blob to 164.
    ASSERT_EQ(164u, whole.size());
    // A level with no region: its record from byte 48, the title's length
    // at bytes 53 and 54 and the title to byte 255, the two counts to bit 6
    // of byte 273, the array of times to 1482.
    const twlevel::Bytes bareBytes = twlevel::RegionlessLevel();
    const std::string bare(bareBytes.begin(), bareBytes.end());
    ASSERT_EQ(1482u, bare.size());
    std::string corrupt = bare;
    corrupt[53] = corrupt[54] = '\xff';  // a title longer than the file
    auto sized = [](const std::string& level, const std::string& reply) {
        return "its size field says " + std::to_string(level.size()) + " bytes, the reply has " +
               std::to_string(reply.size());
    };
    struct Body {
        const char* what;
        int status;
        std::string bytes;
        std::string reason;  // empty for a level
    };
    const std::string kCorrupt = "its level object record is corrupt";
    const Body bodies[] = {
        // Cut between values or inside a count, the record ends at the cut;
        // cut inside the title or the array, it holds more than the data.
        {"no region: the record gone", 200, bare.substr(0, 48), sized(bare, bare.substr(0, 48))},
        {"no region: the title cut", 200, bare.substr(0, 148), kCorrupt},
        {"no region: cut after the title", 200, bare.substr(0, 255), sized(bare, bare.substr(0, 255))},
        {"no region: the gems cut", 200, bare.substr(0, 261), sized(bare, bare.substr(0, 261))},
        {"no region: cut after the counts", 200, bare.substr(0, 274), sized(bare, bare.substr(0, 274))},
        {"no region: the times cut", 200, bare.substr(0, 1000), kCorrupt},
        {"no region: a byte short", 200, bare.substr(0, 1481), kCorrupt},
        {"no region: a line end after it", 200, bare + "\n", sized(bare, bare + "\n")},
        {"no region: a corrupt record", 200, corrupt, kCorrupt},
        {"no region: the whole level", 200, bare, ""},
        {"a line end after it", 200, whole + "\n", sized(whole, whole + "\n")},
        {"a page after it", 200, whole + page, sized(whole, whole + page)},
        {"the level twice over", 200, whole + whole, sized(whole, whole + whole)},
        {"a portal's page", 200, page, "it does not begin with \"TW_LVL\""},
        {"nothing, with 204", 204, "", "it is empty"},
        {"the head cut", 200, whole.substr(0, 10), "its head is cut short"},
        {"the metadata cut", 200, whole.substr(0, 30), "its metadata block is cut short"},
        {"40 bytes", 200, whole.substr(0, 40), "its metadata block is cut short"},
        {"the screenshot cut", 200, whole.substr(0, 60), "its screenshot runs past its end"},
        // A record cut by the end of the data ends there, and the table
        // after it has no room.
        {"the record cut", 200, whole.substr(0, 75), "its region table runs past its end"},
        {"the offset table cut", 200, whole.substr(0, 80), "its region table runs past its end"},
        {"the region's head cut", 200, whole.substr(0, 90), "a region offset points past its end"},
        {"the region blob cut", 200, whole.substr(0, 163), "a region blob runs past its end"},
        {"a level diff", 200, diff, "it is a level diff"},
        {"the magic alone", 200, "TW_LVL", "its head is cut short"},
        {"the whole level", 200, whole, ""},
    };
    const std::string file = levels + "demo level-12345";
    auto folder = [&] {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(levels))
            found.insert(e.path().filename().string());
        return found;
    };
    auto finished = [&] {
        return PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; });
    };
    DebugOf([&] { Scene(); });
    // The roads: a link, and a replay's missing level, the player's file
    // absent or put there while the level downloads.
    enum Road { kLink, kReplayMissing, kReplayPutMeanwhile };
    for (const Road road : {kLink, kReplayMissing, kReplayPutMeanwhile}) {
        for (const Body& b : bodies) {
            SCOPED_TRACE(std::string(road == kLink ? "link: " : road == kReplayMissing ? "replay: " : "replay, put: ") +
                         b.what);
            std::filesystem::remove(file);
            if (road == kLink) {
                ASSERT_TRUE(twtest::WriteFile(file, mine));
            }
            server->SetMode("/gi/downloader.php", "status", std::to_string(b.status) + ":" + Hex(b.bytes));
            if (road == kLink) {
                M::ProcessMessage("tidewisp://install/12345/demo level");
            } else {
                M::ProcessMessage("tidewisp://replay/7");
                ASSERT_TRUE(finished());
                DebugOf([&] { EXPECT_EQ(1u, M::CheckRequests(Scene())); });
                ASSERT_EQ(1u, M::GetActiveRequests().size()) << "the level download is posted";
                EXPECT_EQ(0u, M::GetFinishedRequest());
                if (road == kReplayPutMeanwhile) {
                    ASSERT_TRUE(twtest::WriteFile(file, mine));
                }
            }
            const std::set<std::string> before = folder();
            ASSERT_TRUE(finished());
            const std::string debug = DebugOf([] { EXPECT_EQ(0u, M::CheckRequests(nullptr)); });
            const bool level = b.reason.empty();
            if (level) {
                EXPECT_EQ("Downloaded map demo level\n", debug);
                EXPECT_EQ(road == kLink ? 1u : 2u, M::GetFinishedRequest());
                EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
                EXPECT_EQ(b.bytes, twtest::ReadFile(file)) << "installed byte for byte";
            } else {
                EXPECT_EQ("Error saving downloaded map demo level: the reply is not a level (" + b.reason + ")\n",
                          debug);
                EXPECT_EQ(0u, M::GetFinishedRequest());
                if (road == kReplayMissing) {
                    EXPECT_FALSE(twtest::FileExists(file));
                } else {
                    EXPECT_EQ(mine, twtest::ReadFile(file)) << "the player's level is kept";
                }
            }
            EXPECT_EQ(road != kLink, M::GetFinishedIsReplay());
            // Nothing beside it: no temporary, no other file.
            std::set<std::string> after = folder();
            if (road == kReplayMissing && level)
                after.erase("demo level-12345");
            EXPECT_EQ(before, after);
        }
    }
}

// A level download, a replay download and an upload whose transfers fail
// with a good reply's whole bytes in hand (cut short, cut at the cap, timed
// out) complete nothing: each says why in one line, and no level is
// written, no replay loaded, no copy filed.
TEST_F(LevelSharing, CutCappedAndTimedOutDownloadsAndUploadsCompleteNothing)
{
    const std::string replay = Fetch(*http, LmBackendBaseUrl() + "get_replay.php", {{"replay", "8"}});
    ASSERT_EQ("TW_RPL2", replay.substr(0, 7));
    ASSERT_TRUE(twtest::WriteFile(LmGetUserDirectory() + "user/level_src/my level", "TW_LVL my own"));
    // What earlier tests filed goes, so that what is there at the end was
    // filed here.
    std::filesystem::remove(levels + "demo level-12345");
    std::filesystem::remove(levels + "my level-50001");
    lmScene* scene = nullptr;
    DebugOf([&] { scene = Scene(); });
    const std::vector<FailedTransfer> failed = SetUpFailedTransfers();
    for (const FailedTransfer& how : failed) {
        SCOPED_TRACE(how.mode);
        server->SetMode("/gi/downloader.php", how.mode, Hex(ServedLevel()));
        server->SetMode("/backend1/get_replay.php", how.mode, Hex(replay));
        server->SetMode("/gi/uploaderBackend.php", how.mode, Hex("0_my level-50001"));
        M::ProcessMessage("tidewisp://install/12345/demo level");
        M::ProcessMessage("tidewisp://replay/8");
        const auto& active = M::GetActiveRequests();
        ASSERT_TRUE(PumpUntil(*http, [&] {
            return std::all_of(active.begin(), active.end(),
                               [](const lmMapServerRequest& r) { return r.request->GetState() == 1; });
        }, 60000));
        EXPECT_EQ("Error downloading map demo level: " + how.why + "\n", DebugOf([&] { M::CheckRequests(scene); }));
        EXPECT_EQ(0u, M::GetFinishedRequest());
        EXPECT_EQ("Error loading replay 8: " + how.why + "\n", DebugOf([&] { M::CheckRequests(scene); }));
        EXPECT_EQ(0u, M::GetFinishedRequest());
        EXPECT_FALSE(M::GetFinishedIsReplay());
        int result = 0;
        EXPECT_EQ("Upload of my level failed: " + how.why + "\n",
                  DebugOf([&] { result = M::UploadMap("my level", "x", 0, false); }));
        EXPECT_EQ(-1, result);
    }
    EXPECT_FALSE(twtest::FileExists(levels + "demo level-12345"));
    EXPECT_FALSE(twtest::FileExists(levels + "my level-50001"));
    EXPECT_EQ("", scene->ReplayGetLevelName());
}

TEST_F(LevelSharing, WithAutomaticProcessingOffALinkOnlyReplacesTheLastMessage)
{
    EXPECT_EQ(0, M::SetAutoProcess(false));
    M::ProcessMessage("tidewisp://install/12345/demo level");
    EXPECT_TRUE(M::GetActiveRequests().empty());
    EXPECT_EQ(0, M::GetFinishedLevelType());
    M::LockRequests(true);
    EXPECT_EQ(1, M::GetLastRequestType());
    EXPECT_EQ("12345", M::GetLastRequestVar0());
    EXPECT_EQ("demo level", M::GetLastRequestVar1());
    M::ClearLastRequest();
    M::LockRequests(false);
    EXPECT_EQ(0, M::GetLastRequestType());
    // An unlock from a thread that does not hold the lock frees nothing.
    M::LockRequests(true);
    std::thread([] { M::LockRequests(false); }).join();
    bool took = true;
    std::thread([&] {
        took = M::GetMessageLock().HeldByThisThread();
    }).join();
    EXPECT_FALSE(took);
    EXPECT_TRUE(M::GetMessageLock().HeldByThisThread());
    M::LockRequests(false);
    EXPECT_FALSE(M::GetMessageLock().HeldByThisThread());
}

TEST_F(LevelSharing, AReplayFetchesItsMissingLevelWithStatusTwo)
{
    std::filesystem::remove(levels + "demo level-12345");
    M::ProcessMessage("tidewisp://replay/7");
    EXPECT_EQ(-1, M::GetFinishedLevelType());
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    const std::string loaded = DebugOf([&] { EXPECT_EQ(1u, M::CheckRequests(Scene())); });
    EXPECT_NE(std::string::npos, loaded.find("Loaded replay successfully\n")) << loaded;
    // The scene holds the served record: alice's run of 600 frames.
    EXPECT_EQ("alice", scene->ReplayGetUserName());
    EXPECT_EQ(600u, scene->GetReplay()->GetFrameCount());
    EXPECT_EQ(0u, M::GetFinishedRequest());
    EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
    EXPECT_EQ(1, M::GetFinishedLevelType());
    EXPECT_TRUE(M::GetFinishedIsReplay());
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    EXPECT_EQ(0u, M::CheckRequests(nullptr));
    EXPECT_EQ(2u, M::GetFinishedRequest());
    EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
    EXPECT_TRUE(M::GetFinishedIsReplay());
    EXPECT_EQ(ServedLevel(), twtest::ReadFile(levels + "demo level-12345"));
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(2u, served.size());
    EXPECT_EQ("/backend1/get_replay.php", served[0].path);
    EXPECT_EQ("7", served[0].Part("replay"));
    EXPECT_EQ("12345", served[1].Part("id"));

    // Its level present: ready at once.
    M::ProcessMessage("tidewisp://replay/7");
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    EXPECT_EQ(0u, M::CheckRequests(Scene()));
    EXPECT_EQ(2u, M::GetFinishedRequest());
}

TEST_F(LevelSharing, ReplayLevelsByKindAndReplaysThatFail)
{
    std::filesystem::create_directories("content/levels2");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/shipped one", "TW_LVL"));
    M::ProcessMessage("tidewisp://replay/8");
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    EXPECT_EQ(0u, M::CheckRequests(Scene()));
    EXPECT_EQ(2u, M::GetFinishedRequest());
    EXPECT_EQ(0, M::GetFinishedLevelType());
    EXPECT_TRUE(M::GetFinishedIsReplay());
    std::filesystem::remove("content/levels2/shipped one");

    // No shipped file and no '-': an unknown level.
    M::ProcessMessage("tidewisp://replay/8");
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    M::CheckRequests(Scene());
    EXPECT_EQ(0u, M::GetFinishedRequest());
    EXPECT_EQ(-1, M::GetFinishedLevelType());

    // The backend has no such replay, no scene takes it (none given, or one
    // without a level), or the record in the reply is corrupt.
    lmScene* levelless = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "", nullptr);
    // A failed transfer says why, with the replay's id.
    struct Case {
        const char* link;
        lmScene* scene;
        const char* mode;
        const char* body;  // a special reply, as hex
        const char* line;
    } cases[] = {{"tidewisp://replay/404", Scene(), "clear", "", "Error loading replay\n"},
                 {"tidewisp://replay/7", nullptr, "clear", "", "Error loading replay\n"},
                 {"tidewisp://replay/7", levelless, "clear", "", "Error loading replay\n"},
                 {"tidewisp://replay/7", Scene(), "body", "54575f52504c3200005457",  // "TW_RPL2", no record
                  "Error loading replay\n"},
                 {"tidewisp://replay/7", Scene(), "500", "", "Error loading replay 7: HTTP status 500\n"}};
    for (const Case& c : cases) {
        server->SetMode("/backend1/get_replay.php", c.mode, c.body);
        M::ProcessMessage(c.link);
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
        const std::string debug = DebugOf([&] { M::CheckRequests(c.scene); });
        EXPECT_NE(std::string::npos, debug.find(c.line)) << debug;
        EXPECT_EQ(0u, M::GetFinishedRequest());
    }
    levelless->Release();
}

// A backend's replay whose level name holds escape sequences and line ends
// is refused in one line. One whose name holds raw C1 controls
// (\x9b2J\x9b31mlvl-12345) or bytes that are no UTF-8 (\xff\xfe\x80-12345)
// may name a file of the player's and is read, but its level, which the
// player does not have, is not asked for under that name: one line. No
// level named by any of them is downloaded or written; its user name, which
// names no file, is kept as it came.
TEST_F(LevelSharing, AReplayWhoseLevelNameHoldsControlCharactersIsRefused)
{
    const struct Row {
        const char* id;
        std::vector<std::string> lines;
        bool read;
    } rows[] = {
        {"32", {"Replay data refused: its level name holds a control character\n", "Error loading replay\n"}, false},
        {"34", {"Replay's level ?2J?31mlvl-12345 not downloaded: its name is refused, it holds a control character\n"},
         true},
        {"35", {"Replay's level ??" "?-12345 not downloaded: its name is refused, it holds a control character\n"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        server->Clear();
        M::ProcessMessage(std::string("tidewisp://replay/") + row.id);
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
        const std::string debug = DebugOf([&] { EXPECT_EQ(0u, M::CheckRequests(Scene())); });
        for (const std::string& line : row.lines)
            EXPECT_NE(std::string::npos, debug.find(line)) << testing::PrintToString(debug);
        EXPECT_EQ(std::string::npos, debug.find_first_of("\x1b\x9b\xff")) << testing::PrintToString(debug);
        EXPECT_EQ(std::string::npos, debug.find("31337")) << debug;
        EXPECT_EQ(0u, M::GetFinishedRequest());
        EXPECT_EQ(-1, M::GetFinishedLevelType());
        EXPECT_EQ(row.read, M::GetFinishedIsReplay());
        EXPECT_TRUE(M::GetActiveRequests().empty());
        ASSERT_EQ(1u, server->Requests().size());  // the replay alone
    }
    for (const auto& e : std::filesystem::directory_iterator(levels))
        EXPECT_TRUE(LmIsPlainFileName(e.path().filename().string())) << testing::PrintToString(e.path().string());

    // The user name names no file: the scene holds it as the backend sent it
    // (the demo masks it when it prints it). Its level is a shipped one.
    std::filesystem::create_directories("content/levels2");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/demo", "TW_LVL"));
    M::ProcessMessage("tidewisp://replay/31");
    ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    DebugOf([&] { M::CheckRequests(Scene()); });
    EXPECT_EQ(2u, M::GetFinishedRequest());
    EXPECT_EQ(65535u, scene->ReplayGetUserName().size());
    EXPECT_EQ(0u, scene->ReplayGetUserName().find("\x1b]0;owned\x07"));
}

// A replay whose level is unknown, or cannot be downloaded, leaves the game
// recording with its hero's track gone from the replay: each sample frame of
// the game offers a sample for it. That is said once per replay.
TEST_F(LevelSharing, AReplayOfALevelThatIsNotThereSaysItsMissingTrackOnce)
{
    const std::string line = "Can't add replay frame to entity, entity not found.\n";
    struct Case {
        const char* link;
        const char* download;  // the level download it posts, if any
    } cases[] = {{"tidewisp://replay/8", nullptr}, {"tidewisp://replay/33", "99999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        server->Clear();
        // The game records its hero, as the demo does.
        scene = Scene();
        scene->ReplayStartRecording(1, "demo", 2);
        const unsigned hero = scene->ReplayGetUid(4242);
        M::ProcessMessage(c.link);
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
        std::string debug = DebugOf([&] { M::CheckRequests(scene); });
        EXPECT_EQ(0u, M::GetFinishedRequest());
        if (c.download) {
            ASSERT_EQ(1u, M::GetActiveRequests().size());
            ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
            debug += DebugOf([&] { M::CheckRequests(scene); });
            EXPECT_EQ(c.download, server->Requests().back().Part("id"));
        }
        EXPECT_TRUE(M::GetActiveRequests().empty());
        EXPECT_EQ(0u, M::GetFinishedRequest());
        // 1000 game steps: 125 of them sample frames.
        debug += DebugOf([&] {
            for (int step = 0; step < 1000; ++step) {
                lmSceneReplayEntityFrame sample;
                sample.x = step;
                scene->ReplayAddFrame(hero, sample);
                scene->ReplayNextFrame();
            }
        });
        size_t said = 0;
        for (size_t at = debug.find(line); at != std::string::npos; at = debug.find(line, at + 1))
            ++said;
        EXPECT_EQ(1u, said) << debug.substr(0, 2000);
    }
}

// A hostile backend's replays of millions of track entries (their memory is
// the replay tests'). The one that names more tracks than a level holds is
// refused in one line as soon as its count comes. The game goes on with its
// frames while the largest a level can hold is read: a "check_level_requests"
// call reads a step of it, and the read takes as many calls as its work
// fills steps, before the scene takes it.
TEST_F(LevelSharing, AHostileReplayIsReadAStepAFrame)
{
    std::filesystem::create_directories("content/levels2");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/demo", "TW_LVL"));
    constexpr uint64_t kStep = lmSceneReplayReader::kStepBytes;
    const struct Row {
        const char* what;
        uint32_t count;
        const char* line;
        unsigned status;
    } rows[] = {
        {"the hostile server's record", 22369619,
         "Replay data refused: it names 22369619 tracks, more than a level holds (3463683)\n", 0},
        {"as many tracks as a level holds", lmSceneReplay::kMaxTracks, "Loaded replay successfully\n", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string file = twtest::Root() + "/hostile.rpl";
        ASSERT_TRUE(twtest::WriteFile(file, twreplay::TrackEntriesRecord(row.count)));
        server->SetMode("/backend1/get_replay.php", "file", file);
        M::ProcessMessage("tidewisp://replay/7");
        ASSERT_TRUE(PumpUntil(
            *http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }, 60000));
        const uint64_t inflated = 8 + uint64_t(12) * row.count;

        // Frames as the game runs them: the pump, then the scripts' check.
        // A frame's work is counted from what the read made and read.
        std::shared_ptr<lmSceneReplayDownload> read;
        uint64_t frames = 0, work = 0, most = 0;
        unsigned status = 0;
        const std::string debug = DebugOf([&] {
            while (!M::GetActiveRequests().empty() && frames < inflated) {
                http->Update();
                M::CheckRequests(Scene());
                status = M::GetFinishedRequest();
                ++frames;
                if (!read && !M::GetActiveRequests().empty())
                    read = std::dynamic_pointer_cast<lmSceneReplayDownload>(M::GetActiveRequests().front().read);
                if (read) {
                    const uint64_t counted = twreplay::CountedWork(read->GetReader().GetProgress());
                    most = std::max(most, counted - work);
                    work = counted;
                }
            }
        });
        EXPECT_TRUE(M::GetActiveRequests().empty());
        EXPECT_NE(std::string::npos, debug.find(row.line)) << debug;
        EXPECT_EQ(row.status, status);
        EXPECT_EQ(row.status != 0, M::GetFinishedIsReplay());
        if (row.status)
            EXPECT_EQ(row.count, scene->GetReplay()->GetUidMap().size());
        else
            EXPECT_NE(std::string::npos, debug.find("Error loading replay\n")) << debug;
        if (row.status) {
            // Each frame read a step, and inflating alone took a frame for
            // every step of the block.
            ASSERT_TRUE(read);
            EXPECT_LE(most, kStep + twreplay::kStepOvershoot) << frames << " frames";
            EXPECT_GE(frames, inflated / (kStep + 64));
        } else {
            EXPECT_EQ(1u, frames);  // refused as soon as its count came
        }
    }
}

TEST(LevelTypes, NamesByFolderAndHiddenOrUnsafeNames)
{
    std::filesystem::create_directories("content/levels2");
    std::filesystem::create_directories("content/levels3");
    ASSERT_TRUE(twtest::WriteFile("content/levels2/ship-1", "x"));
    ASSERT_TRUE(twtest::WriteFile("content/levels3/extra", "x"));
    struct Case {
        std::string name;
        int type;
    } cases[] = {
        {"haze moss pale reed", 0}, {"ship-1", 0}, {"extra", 2},     {"a-b-c", 1},
        {"plain", -1},              {"", -1},      {"../x-1", -1},   {"a/b-1", -1},
        {std::string("a\0-1", 4), -1},
        // Names a file of the player's may have.
        {"caf\xe9-3", 1},          {"a..b-1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.type, M::GetLevelTypeFromName(c.name)) << c.name;
    // The last downloaded-level name was split at its last hyphen.
    EXPECT_EQ(1, M::GetLevelTypeFromName("my-level-77"));
}

std::vector<std::string> g_pages;
int RecordPage(const std::string& url)
{
    g_pages.push_back(url);
    return 1;
}

TEST_F(LevelSharing, UploadsPostTheLevelAndFileTheSitesName)
{
    g_pages.clear();
    M::s_browserLauncher = &RecordPage;
    const std::string src = LmGetUserDirectory() + "user/level_src/";
    ASSERT_TRUE(twtest::WriteFile(src + "my level", "TW_LVL my own"));
    EXPECT_EQ(0, M::UploadMap("my level", "My Level", 3, true));
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_EQ(1u, served.size());
    EXPECT_EQ("/gi/uploaderBackend.php", served[0].path);
    EXPECT_EQ((std::vector<std::string>{"data", "name", "token", "type"}), served[0].PartNames());
    EXPECT_EQ("TW_LVL my own", served[0].Part("data"));
    EXPECT_EQ("My Level", served[0].Part("name"));
    EXPECT_EQ("3", served[0].Part("type"));
    const std::string token = served[0].Part("token");
    EXPECT_EQ("TW_LVL my own", twtest::ReadFile(levels + "My Level-50001"));
    ASSERT_EQ(1u, g_pages.size());
    EXPECT_EQ(server->Base() + "/gi/uploader.php?token=" + token, g_pages[0]);
    EXPECT_EQ(5, lmRenderer::_temporaryWindowed.load());

    // "0_" alone: the copy fails, the upload still counts.
    server->SetMode("/gi/uploaderBackend.php", "body", "305f");
    std::string debug = DebugOf([&] { EXPECT_EQ(0, M::UploadMap("my level", "x", 0, false)); });
    EXPECT_EQ("Error copying file to downloads: the site's name \"\" is refused, it is empty\n", debug);
    // Any other reply is logged and fails; no page opens without the flag.
    server->SetMode("/gi/uploaderBackend.php", "body", "30");
    debug = DebugOf([&] { EXPECT_EQ(-1, M::UploadMap("my level", "x", 0, false)); });
    EXPECT_EQ("0\n", debug);
    server->SetMode("/gi/uploaderBackend.php", "500");
    EXPECT_EQ(-1, M::UploadMap("my level", "x", 0, false));
    EXPECT_EQ(1u, g_pages.size());
    // Missing or unsafe sources make no request.
    server->Clear();
    EXPECT_EQ(-1, M::UploadMap("missing", "x", 0, false));
    EXPECT_EQ(-1, M::UploadMap("../level_src/my level", "x", 0, false));
    EXPECT_TRUE(server->Requests().empty());
    M::s_browserLauncher = nullptr;
}

// The site's reply names the file the upload is copied to; a name that a
// level of the player's already has (a download, an earlier upload) keeps
// that level as it was, and the log says so in one line. A name with control
// characters is no file name.
TEST_F(LevelSharing, AnUploadNeverReplacesALevelThePlayerHas)
{
    const std::string src = LmGetUserDirectory() + "user/level_src/";
    ASSERT_TRUE(twtest::WriteFile(src + "my level", "TW_LVL my own"));
    ASSERT_TRUE(twtest::WriteFile(levels + "demo level-12345", ServedLevel()));
    std::filesystem::create_directories(levels + "a folder-1");
    std::filesystem::remove(levels + "mine-50001");
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(levels))
            found.insert(e.path().filename().string());
        return found;
    };
    const std::set<std::string> before = names();
    struct Case {
        std::string reply;
        std::string line;
        std::string file;  // what the named file holds afterwards ("" when absent)
    } cases[] = {
        {"0_demo level-12345",
         "Error copying file to downloads: the site named it demo level-12345, a level already in user/levels, "
         "which is kept as it was\n",
         ServedLevel()},
        {"0_a folder-1",
         "Error copying file to downloads: the site named it a folder-1, a level already in user/levels, which is "
         "kept as it was\n",
         ""},
        {"0_\x1b]0;owned\x07-9",
         "Error copying file to downloads: the site's name \"?]0;owned?-9\" is refused, it holds a control "
         "character\n",
         ""},
        {"0_x\nLOGGED IN WITH USER ID 31337",
         "Error copying file to downloads: the site's name \"x?LOGGED IN WITH USER ID 31337\" is refused, it holds "
         "a control character\n",
         ""},
        // Raw C1 controls, and bytes that are no UTF-8.
        {"0_\x9bup\x9b" "2J",
         "Error copying file to downloads: the site's name \"?up?2J\" is refused, it holds a control character\n",
         ""},
        {"0_\xff\xfe\x80-12345",
         "Error copying file to downloads: the site's name \"??" "?-12345\" is refused, it holds a control "
         "character\n",
         ""},
        {"0_mine-50001", "", "TW_LVL my own"},
        {"0_mine-50001",
         "Error copying file to downloads: the site named it mine-50001, a level already in user/levels, which is "
         "kept as it was\n",
         "TW_LVL my own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.reply));
        server->SetMode("/gi/uploaderBackend.php", "body", Hex(c.reply));
        int result = -1;
        EXPECT_EQ(c.line, DebugOf([&] { result = M::UploadMap("my level", "x", 0, false); }));
        EXPECT_EQ(0, result);  // the site took the level
        const std::string path = levels + c.reply.substr(2);
        EXPECT_EQ(c.file, std::filesystem::is_regular_file(path) ? twtest::ReadFile(path) : "");
    }
    EXPECT_TRUE(std::filesystem::is_directory(levels + "a folder-1"));
    // Only the one new level joined the folder, with no temporary beside it.
    const std::set<std::string> after = names();
    std::set<std::string> joined;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::inserter(joined, joined.end()));
    EXPECT_EQ((std::set<std::string>{"mine-50001"}), joined);
}

// Where the levels folder's file system can neither rename without
// replacing nor link (some network and FAT file systems), the copy is
// created under the site's name all the same. A copy that is not made says
// why; the upload counts.
TEST_F(LevelSharing, AnUploadsCopyIsMadeOnEveryFileSystemOrSaysWhyNot)
{
    struct Faults {
        ~Faults() { LmSetNewFileFaultsForTests(0, false); }
    } reset;
    const std::string src = LmGetUserDirectory() + "user/level_src/";
    ASSERT_TRUE(twtest::WriteFile(src + "my level", "TW_LVL my own"));
    const std::string taken = "Error copying file to downloads: the site named it created-3, a level already in "
                              "user/levels, which is kept as it was\n";
    struct Case {
        int waysLacking;
        bool failWrite;
        std::string name;
        std::string line;
        bool made;
    } cases[] = {
        {0, false, "renamed-1", "", true},
        {1, false, "linked-2", "", true},
        {2, false, "created-3", "", true},
        {2, false, "created-3", taken, true},
        {2, true, "full-4",
         "Error copying file to downloads: user/levels/full-4 could not be written, " + std::string(strerror(ENOSPC)) +
             "\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->SetMode("/gi/uploaderBackend.php", "body", Hex("0_" + c.name));
        LmSetNewFileFaultsForTests(c.waysLacking, c.failWrite);
        int result = -1;
        EXPECT_EQ(c.line, DebugOf([&] { result = M::UploadMap("my level", "x", 0, false); }));
        EXPECT_EQ(0, result);
        EXPECT_EQ(c.made ? "TW_LVL my own" : "",
                  std::filesystem::is_regular_file(levels + c.name) ? twtest::ReadFile(levels + c.name) : "");
    }
    LmSetNewFileFaultsForTests(0, false);
    // A folder that is gone, on any file system.
    std::filesystem::rename(levels, levels.substr(0, levels.size() - 1) + "-away");
    server->SetMode("/gi/uploaderBackend.php", "body", Hex("0_lost-5"));
    int result = -1;
    EXPECT_EQ("Error copying file to downloads: user/levels/lost-5 could not be written, " +
                  std::string(strerror(ENOENT)) + "\n",
              DebugOf([&] { result = M::UploadMap("my level", "x", 0, false); }));
    EXPECT_EQ(0, result);
    std::filesystem::rename(levels.substr(0, levels.size() - 1) + "-away", levels);
    for (const auto& e : std::filesystem::directory_iterator(levels))
        EXPECT_NE('.', e.path().filename().string()[0]) << "no temporary left: " << e.path();
}

TEST_F(LevelSharing, FailedUploadsSayWhyInOneCappedMaskedLine)
{
    const std::string src = LmGetUserDirectory() + "user/level_src/";
    ASSERT_TRUE(twtest::WriteFile(src + "my level", "TW_LVL my own"));
    // A source over the cap is refused whole, never sent cut (sparse: no
    // disk is spent on it).
    ASSERT_TRUE(twtest::WriteFile(src + "huge", ""));
    ASSERT_EQ(0, truncate((src + "huge").c_str(), (off_t(256) << 20) + 1));
    std::string hostile = "\x1b[2J";
    hostile += std::string(20000, 'x');  // as hex, within a request line
    const std::string hostileHex = Hex(hostile);
    struct Case {
        const char* file;
        const char* mode;
        std::string arg;
        std::string line;
        bool sent;
    } cases[] = {
        {"my level", "body", hostileHex, "?[2J" + std::string(508, 'x') + "\n", true},
        {"my level", "500", "", "Upload of my level failed: HTTP status 500\n", true},
        {"huge", "clear", "", "Upload of huge refused: larger than 256 MiB\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        server->Clear();
        server->SetMode("/gi/uploaderBackend.php", c.mode, c.arg);
        int result = 0;
        EXPECT_EQ(c.line, DebugOf([&] { result = M::UploadMap(c.file, "x", 0, false); }));
        EXPECT_EQ(-1, result);
        EXPECT_EQ(c.sent ? 1u : 0u, server->Requests().size());
    }
}

TEST(UploadTokens, SixteenDigitsOrLettersAndNeverRepeated)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string token = M::MakeUploadToken();
        ASSERT_EQ(16u, token.size());
        EXPECT_EQ(std::string::npos,
                  token.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        seen.insert(token);
    }
    EXPECT_EQ(200u, seen.size());
}

TEST(SitePages, FrontPageAndLevelPagesWithEncodedParts)
{
    const lmOnlineSettings saved = LmOnlineSettings();
    lmOnlineSettings s = saved;
    s.siteHost = "https://site.example";
    LmSetOnlineSettings(s);
    g_pages.clear();
    M::s_browserLauncher = &RecordPage;
    lmRenderer::_temporaryWindowed.store(0);
    M::LaunchBrowserVault();
    EXPECT_EQ(5, lmRenderer::_temporaryWindowed.load());
    M::LaunchBrowserMapPage("plain");
    M::LaunchBrowserMapPage("a-b-c");
    M::LaunchBrowserMapPage("my level/..?x=1-12 3");
    const std::vector<std::string> want = {"https://site.example/", "https://site.example/0/plain/",
                                           "https://site.example/c/a-b/",
                                           "https://site.example/12%203/my%20level%2F..%3Fx%3D1/"};
    EXPECT_EQ(want, g_pages);
    M::s_browserLauncher = nullptr;
    LmSetOnlineSettings(saved);
}

// Names from outside that become file names stay text whatever the
// player's folders hold. Beside a level of the player's named caf\xe9-3
// (Latin-1) in user/levels and in user/level_src, a link and the site's
// upload reply that name it are refused, each in its masked line that says
// the name is not UTF-8, and the player's level is kept as it was; the
// player's own level of that name is uploaded. (A backend's replay recorded
// on that level plays on it, below.)
TEST_F(LevelSharing, OutsideNamesInLatin1AreRefusedBesideALocalLevelOfThatName)
{
    const std::string name = "caf\xe9-3";
    const std::string src = LmGetUserDirectory() + "user/level_src/";
    // Other tests find names from outside alone in user/levels.
    struct Removed {
        std::vector<std::string> paths;
        ~Removed()
        {
            for (const std::string& path : paths)
                std::filesystem::remove(path);
        }
    } removed{{levels + name, src + name}};
    ASSERT_TRUE(twtest::WriteFile(levels + name, "TW_LVL the player's"));
    ASSERT_TRUE(twtest::WriteFile(src + name, "TW_LVL my own"));
    DebugOf([&] { Scene(); });
    server->SetMode("/gi/downloader.php", "body", "544f");
    server->SetMode("/gi/uploaderBackend.php", "body", Hex("0_" + name));
    auto download = [&](const std::string& link) {
        M::ProcessMessage(link);
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
        EXPECT_EQ(0u, M::CheckRequests(Scene()));
        EXPECT_EQ(0u, M::GetFinishedRequest());
    };
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a link", [&] { download("tidewisp://install/3/caf\xe9"); },
         {"Error saving downloaded map caf?: its name is refused, it is not UTF-8\n"}},
        {"an upload reply", [&] { EXPECT_EQ(0, M::UploadMap(name, "x", 0, false)); },
         {"Error copying file to downloads: the site's name \"caf?-3\" is refused, it is not UTF-8\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string debug = DebugOf(c.act);
        for (const std::string& line : c.lines)
            EXPECT_NE(std::string::npos, debug.find(line)) << testing::PrintToString(debug);
        EXPECT_EQ(std::string::npos, debug.find('\xe9')) << testing::PrintToString(debug);
        EXPECT_TRUE(M::GetActiveRequests().empty());
        EXPECT_EQ("TW_LVL the player's", twtest::ReadFile(levels + name));
    }
    const std::vector<ServedRequest> served = server->Requests();
    ASSERT_FALSE(served.empty());
    EXPECT_EQ("/gi/uploaderBackend.php", served.back().path);
    EXPECT_EQ("TW_LVL my own", served.back().Part("data"));
}

// A backend's replay recorded on a level of the player's named in Latin-1
// (caf\xe9-3) names its level as the player's file does: with that level in
// user/levels it plays there (status 2, level type 1). Without it, the level
// is not asked of the site under a name that is no text: one line, status 0
// and level type -1, as for a level the game does not know, and nothing is
// downloaded or written.
TEST_F(LevelSharing, AReplayOnALevelNamedInLatin1PlaysWhenThatLevelIsThereAndIsNeverDownloaded)
{
    const std::string name = "caf\xe9-3";
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove(path); }
    } removed{levels + name};
    DebugOf([&] { Scene(); });
    const struct Row {
        const char* what;
        bool there;
        unsigned status;
        int type;
        std::string line;
    } rows[] = {
        {"its level in user/levels", true, 2, 1, "Loaded replay successfully\n"},
        {"its level missing", false, 0, -1,
         "Replay's level caf?-3 not downloaded: its name is refused, it is not UTF-8\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        server->Clear();
        std::filesystem::remove(levels + name);
        if (row.there) {
            ASSERT_TRUE(twtest::WriteFile(levels + name, "TW_LVL the player's"));
        }
        const auto before = std::distance(std::filesystem::directory_iterator(levels),
                                          std::filesystem::directory_iterator());
        M::ProcessMessage("tidewisp://replay/36");
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
        const std::string debug = DebugOf([&] { EXPECT_EQ(0u, M::CheckRequests(Scene())); });
        EXPECT_NE(std::string::npos, debug.find(row.line)) << testing::PrintToString(debug);
        // The read's four lines, and the refusal's one.
        EXPECT_EQ(row.there ? 4 : 5, std::count(debug.begin(), debug.end(), '\n')) << testing::PrintToString(debug);
        EXPECT_EQ(std::string::npos, debug.find('\xe9')) << testing::PrintToString(debug);
        EXPECT_EQ(row.status, M::GetFinishedRequest());
        EXPECT_EQ(row.type, M::GetFinishedLevelType());
        EXPECT_TRUE(M::GetFinishedIsReplay());
        EXPECT_EQ(name, M::GetFinishedLevelName());
        EXPECT_TRUE(M::GetActiveRequests().empty());
        ASSERT_EQ(1u, server->Requests().size());  // the replay alone
        // The scene holds dave's run: x 1 for its first 100 frames.
        EXPECT_EQ(name, scene->ReplayGetLevelName());
        EXPECT_EQ("dave", scene->ReplayGetUserName());
        EXPECT_EQ(300u, scene->GetReplay()->GetFrameCount());
        scene->ReplayStartPlayback();
        int right = 0;
        for (int f = 0; f < 300; ++f, scene->ReplayNextFrame())
            right += scene->ReplayGetState(0).x_intent == (f < 100 ? 1 : 0);
        EXPECT_EQ(300, right);
        if (row.there) {
            EXPECT_EQ("TW_LVL the player's", twtest::ReadFile(levels + name));
        }
        EXPECT_EQ(before, std::distance(std::filesystem::directory_iterator(levels),
                                        std::filesystem::directory_iterator()));
    }
}

// Replays read over many frames, as the game reads them: the pump, then the
// scripts' "check_level_requests" with the frame's scene.
class LevelSharingReads : public LevelSharing {
protected:
    // About 26 steps of reading.
    static constexpr uint32_t kTracks = 400000;

    // Serves replay 7, a record of kTracks track entries on the shipped
    // level "demo", and waits until its transfer has ended.
    void ServeLongReplay()
    {
        std::filesystem::create_directories("content/levels2");
        ASSERT_TRUE(twtest::WriteFile("content/levels2/demo", "TW_LVL"));
        const std::string file = twtest::Root() + "/long.rpl";
        ASSERT_TRUE(twtest::WriteFile(file, twreplay::TrackEntriesRecord(kTracks)));
        server->SetMode("/backend1/get_replay.php", "file", file);
        M::ProcessMessage("tidewisp://replay/7");
        ASSERT_TRUE(PumpUntil(*http, [&] { return M::GetActiveRequests().front().request->GetState() == 1; }));
    }
    // A frame: what it said, and how many downloads it left in flight.
    std::string Frame(lmScene* with, unsigned* left)
    {
        return DebugOf([&] {
            http->Update();
            *left = M::CheckRequests(with);
        });
    }
    // Frames with the level's scene until nothing is in flight; what they
    // said.
    std::string FramesUntilDone(unsigned* frames)
    {
        std::string said;
        unsigned left = 1;
        for (*frames = 0; left != 0 && *frames < 10000; ++*frames)
            said += Frame(Scene(), &left);
        return said;
    }
    void ExpectReplayLoaded(const std::string& debug)
    {
        EXPECT_NE(std::string::npos, debug.find("Loaded replay successfully\n")) << debug;
        EXPECT_EQ(std::string::npos, debug.find("Error loading replay")) << debug;
        EXPECT_EQ(2u, M::GetFinishedRequest());
        EXPECT_TRUE(M::GetFinishedIsReplay());
        EXPECT_EQ("demo", M::GetFinishedLevelName());
        EXPECT_EQ(kTracks, scene->GetReplay()->GetUidMap().size());
    }
};

// A frame whose scene holds no replay (none, or one made without a level),
// as when the game passes a menu, leaves a read under way as it stands and
// says nothing; the level's scene of the frames after takes the whole replay.
TEST_F(LevelSharingReads, AFrameWithoutALevelsSceneLeavesAReadUnderWay)
{
    ASSERT_NO_FATAL_FAILURE(ServeLongReplay());
    lmScene* levelless = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "", nullptr);
    DebugOf([&] { Scene(); });
    std::string begun;
    unsigned left = 0;
    for (int f = 0; f < 3; ++f) {
        begun += Frame(Scene(), &left);
        ASSERT_EQ(1u, left);
    }
    EXPECT_NE(std::string::npos, begun.find("Loading replay from binary\n")) << begun;
    for (lmScene* menu : {levelless, static_cast<lmScene*>(nullptr), levelless}) {
        EXPECT_EQ("", Frame(menu, &left));
        EXPECT_EQ(1u, left);
        EXPECT_EQ(0u, M::GetFinishedRequest());
    }
    unsigned frames = 0;
    const std::string debug = FramesUntilDone(&frames);
    ExpectReplayLoaded(debug);
    EXPECT_GT(frames, 3u) << "the read went on over the frames after the menu's";
    levelless->Release();
}

// A level download that ends while a replay is read completes on the next
// frame, its level written; the read goes on behind it.
TEST_F(LevelSharingReads, ALevelDownloadThatEndsWhileAReplayReadsCompletesMeanwhile)
{
    ASSERT_NO_FATAL_FAILURE(ServeLongReplay());
    std::filesystem::remove(levels + "demo level-12345");
    unsigned left = 0;
    Frame(Scene(), &left);
    M::ProcessMessage("tidewisp://install/12345/demo level");
    const auto& active = M::GetActiveRequests();
    ASSERT_EQ(2u, active.size());
    ASSERT_TRUE(PumpUntil(*http, [&] { return active.back().request->GetState() == 1; }));
    EXPECT_EQ("Downloaded map demo level\n", Frame(Scene(), &left));
    EXPECT_EQ(1u, left);
    EXPECT_EQ(1u, M::GetFinishedRequest());
    EXPECT_EQ("demo level-12345", M::GetFinishedLevelName());
    EXPECT_TRUE(twtest::ReadFile(levels + "demo level-12345") == ServedLevel()) << "the level is written";
    ASSERT_EQ(1u, active.size());
    EXPECT_EQ(4, active.front().type);

    unsigned frames = 0;
    const std::string debug = FramesUntilDone(&frames);
    ExpectReplayLoaded(debug);
    EXPECT_GT(frames, 3u) << "the replay was still being read when the level completed";
}

} // namespace
