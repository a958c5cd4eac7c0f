// The shipped game against the loopback site and backend, as processes: it
// reads its online settings at start-up, logs in as guest in its frames,
// installs the level of a link that a second copy hands over, and shows a
// hostile backend's names as text.
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/DemoFrames.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/X11Session.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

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
    const std::map<std::string, std::string> env = GameAimedAt(server->Base());
    ASSERT_FALSE(env.empty());
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    const std::string log = game + "/output.log";
    auto logHas = [&](const char* text) { return twtest::ReadFile(log).find(text) != std::string::npos; };
    EXPECT_TRUE(WaitFor([&] { return logHas("LOGGED IN WITH USER ID 1001\n"); }, 60000)) << twtest::ReadFile(log);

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

// A score-list reply ("TW_GSC", version 2) whose SS list holds one record
// for each name, ranked from 1, the other lists empty; as hex, as the
// server's "body" mode takes it.
std::string ScoreList(const std::vector<std::string>& names)
{
    auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    std::string reply = "TW_GSC1" + le(2, 4) + le(uint32_t(names.size()), 2) + le(0, 2) + le(0, 2) + le(0, 2) +
                        le(1, 4) + le(1, 4) + le(uint32_t(names.size()), 4);
    uint32_t rank = 0;
    for (const std::string& name : names) {
        ++rank;
        reply += le(500 + rank, 4) + le(uint32_t(name.size()), 2) + name + le(rank, 4) + le(1000 + rank, 4) +
                 le(9000 + rank, 4) + le(1, 2) + le(70, 1) + le(80, 1) + le(61000, 4);
    }
    return Hex(reply);
}

// The demo's score panel, left of the level (over the wall there), as the
// pixels of its white text: which of them are lit.
std::vector<bool> ScorePanelText(twtest::X11& x)
{
    const std::vector<uint32_t> pixels = x.Grab(0, 40, 360, 560);
    std::vector<bool> lit(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        lit[i] = (pixels[i] >> 16 & 0xFF) >= 0xC0 && (pixels[i] >> 8 & 0xFF) >= 0xC0 && (pixels[i] & 0xFF) >= 0xC0;
    return lit;
}

// A backend's score names are drawn on their line, as the log shows them: a
// name that begins with two line ends draws no line of its own, and the
// panel is the very one a game draws for the name with "??" in their place.
TEST(OnlineGame, ABackendsScoreNamesAreDrawnOnTheirLineMasked)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    const char* display = std::getenv("DISPLAY");
    const std::string shared = display ? display : "";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    const bool loaded = x.Load();
    setenv("DISPLAY", shared.c_str(), 1);
    ASSERT_TRUE(loaded) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    std::map<std::string, std::string> env = GameAimedAt(server->Base());
    ASSERT_FALSE(env.empty());
    env["DISPLAY"] = screen.Name();

    struct Run {
        const char* shot;
        std::string name;
    } runs[] = {{"plain.png", "??LOGGED IN WITH USER ID 31337"}, {"hostile.png", "\n\nLOGGED IN WITH USER ID 31337"}};
    std::vector<bool> plain;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.shot);
        server->Clear();
        server->SetMode("/backend1/scores.php", "body", ScoreList({run.name, "bob"}));
        twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
        bool shown = false;
        if (plain.empty()) {
            // The scores are drawn once the panel holds text, the same on two
            // looks in a row.
            std::vector<bool> last;
            shown = WaitFor(
                [&] {
                    std::vector<bool> now = ScorePanelText(x);
                    const bool steady = now == last && std::count(now.begin(), now.end(), true) > 0;
                    last = std::move(now);
                    return steady;
                },
                60000);
            plain = last;
        } else {
            shown = WaitFor([&] { return ScorePanelText(x) == plain; }, 60000);
        }
        twtest::Shot(x, twtest::Root() + "/" + run.shot);
        kill(running.pid, SIGTERM);
        EXPECT_EQ(0, twtest::Wait(running, 20000).status);
        ASSERT_TRUE(shown) << "see plain.png and hostile.png in " << twtest::Root();
    }
}

// A backend's replay names hold escape sequences (a terminal's title, a
// cleared screen) and line ends that forge a log line. The one in a level
// name is refused before it names a file; the player's name (65,535 bytes)
// reaches standard output and the log masked and capped, as reply text is.
TEST(OnlineGame, AHostileBackendsNamesReachTheLogAsText)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    server->Clear();
    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> env = GameAimedAt(server->Base());
    ASSERT_FALSE(env.empty());
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    const std::string log = game + "/output.log";
    auto logHas = [&](const std::string& text) { return twtest::ReadFile(log).find(text) != std::string::npos; };
    // The log as a failure shows it: escaped, for it may hold what it must not.
    auto logShown = [&] { return testing::PrintToString(twtest::ReadFile(log).substr(0, 20000)); };
    ASSERT_TRUE(WaitFor([&] { return logHas("LOGGED IN WITH USER ID 1001\n"); }, 30000)) << logShown();

    // The level name: refused, no level looked up or written.
    EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://replay/32"}, env, 20000).status);
    EXPECT_TRUE(WaitFor([&] { return logHas("Error loading replay\n"); }, 30000)) << logShown();
    EXPECT_TRUE(logHas("Replay data refused: its level name holds a control character\n"));
    // The player's name, on a shipped level: the replay plays, its names shown.
    EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://replay/31"}, env, 20000).status);
    const std::string shownName = "?]0;owned??[2J?LOGGED IN WITH USER ID 31337?";
    const std::string line = "Replay of demo by \"" + shownName + std::string(512 - shownName.size(), 'x') + "\"\n";
    EXPECT_TRUE(WaitFor([&] { return logHas(line); }, 30000)) << logShown();

    kill(running.pid, SIGTERM);
    const auto result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status);
    const std::string text = twtest::ReadFile(log);
    for (const std::string* out : {&text, &result.output}) {
        SCOPED_TRACE(out == &text ? "output.log" : "standard output");
        EXPECT_EQ(std::string::npos, out->find('\x1b'));
        EXPECT_EQ(std::string::npos, out->find('\x07'));
        EXPECT_EQ(std::string::npos, out->find("\nLOGGED IN WITH USER ID 31337"));
        EXPECT_NE(std::string::npos, out->find(line));
    }
    for (const auto& e : std::filesystem::directory_iterator(twtest::Home() + "/.Lathmoor/Tidewisp/user/levels"))
        EXPECT_EQ(std::string::npos, e.path().filename().string().find("31337")) << testing::PrintToString(e.path());
}

TEST(OnlineGame, OfflineItSaysSoOnceAndHandedOverFilesSayWhyTheyAreNotPlayed)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    // Nothing listens on port 1: every login and every request fails at once.
    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> env = GameAimedAt("http://127.0.0.1:1");
    ASSERT_FALSE(env.empty());
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
    const std::string log = game + "/output.log";
    auto count = [&](const std::string& text) {
        const std::string all = twtest::ReadFile(log);
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return count("Top scores: offline, no answer from the backend\n") == 1; }, 60000))
        << twtest::ReadFile(log);

    // Handed over: a file too short to be anything, and one that is no replay.
    const std::string shortFile = twtest::Root() + "/short.rpl";
    const std::string foreign = twtest::Root() + "/notes.txt";
    ASSERT_TRUE(twtest::WriteFile(shortFile, "TW_R"));
    ASSERT_TRUE(twtest::WriteFile(foreign, "plain notes, no replay"));
    for (const std::string& file : {shortFile, foreign})
        EXPECT_EQ(0, twtest::Run({game + "/tidewisp", file}, env, 20000).status);
    EXPECT_TRUE(WaitFor([&] { return count("File " + foreign + " not played: it is no replay\n") == 1; }, 30000))
        << twtest::ReadFile(log);
    EXPECT_EQ(1u, count("Ignored file " + shortFile + ": it is shorter than 6 bytes\n")) << twtest::ReadFile(log);

    // The login is tried again on the 301st frame that sees it failed, and
    // fails again at once; the log says so once, with libcurl's words. The
    // failure was seen by the frame of the wisp's next line (the demo's
    // frame count); the frames it logs after that show the retry made and
    // failed, however slowly they come.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string all = twtest::ReadFile(log);
            const size_t failed = all.find("Backend login failed: ");
            const int seenBy = failed == std::string::npos ? 0 : twtest::DemoFrameOfNextLine(all, failed);
            return seenBy > 0 && twtest::DemoFramesLogged(all) >= seenBy + 301 + 60;
        },
        90000))
        << twtest::ReadFile(log);
    kill(running.pid, SIGTERM);
    const auto result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_EQ(1u, count("Backend login failed: ")) << twtest::ReadFile(log);
    EXPECT_EQ(1u, count("Backend login failed: Couldn't connect to server\n")) << twtest::ReadFile(log);
    EXPECT_EQ(1u, count("Top scores: offline")) << twtest::ReadFile(log);
}


// --- Outside names drawn with their letters ---------------------------------

// The pixels of the demo's green line of installed levels and replays, left
// of the level (over the wall there): which of them are lit.
std::vector<bool> InstallLineText(twtest::X11& x)
{
    const std::vector<uint32_t> pixels = x.Grab(0, 370, 360, 50);
    std::vector<bool> lit(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        lit[i] = (pixels[i] >> 8 & 0xFF) >= 0xC0;
    return lit;
}

// Waits until look shows text, the same on two looks in a row; that text,
// or nothing when none came.
std::vector<bool> SteadyText(const std::function<std::vector<bool>()>& look)
{
    std::vector<bool> last;
    const bool steady = WaitFor(
        [&] {
            std::vector<bool> now = look();
            const bool same = now == last && std::count(now.begin(), now.end(), true) > 0;
            last = std::move(now);
            return same;
        },
        60000);
    return steady ? last : std::vector<bool>();
}

// Games on a screen of the test's own, aimed at the loopback server: the
// shipped demo, and the demo as it would draw outside text unmasked (its
// scripts with replay_demo_drawn giving the text as it is), whose drawing of
// a name is the name's own, over the same level.
class OnlineGameText : public testing::Test {
protected:
    void SetUp() override
    {
        if (!twtest::HaveDisplay())
            GTEST_SKIP() << "needs an X display";
        server = LoopbackServer::Get();
        if (!server)
            GTEST_SKIP() << "the loopback server needs python3";
        ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
        const char* display = std::getenv("DISPLAY");
        const std::string shared = display ? display : "";
        setenv("DISPLAY", screen.Name().c_str(), 1);
        const bool loaded = x.Load();
        setenv("DISPLAY", shared.c_str(), 1);
        ASSERT_TRUE(loaded) << "libX11 or the display is missing";
        env = GameAimedAt(server->Base());
        ASSERT_FALSE(env.empty());
        env["DISPLAY"] = screen.Name();
    }

    std::string UnmaskedGame()
    {
        const std::string source = std::string(TW_SOURCE_DIR) + "/content_src/scripts/source/replay_demo.cpp";
        std::string script = twtest::ReadFile(source);
        const std::string opening = "string replay_demo_drawn(const string &in text)\n{\n";
        const size_t at = script.find(opening);
        if (at == std::string::npos) {
            ADD_FAILURE() << source << " has no \"" << opening << "\"";
            return "";
        }
        script.insert(at + opening.size(), "    return text;\n");
        return twtest::InstallGameCopyWithScript("replay_demo.cpp", script);
    }

    LoopbackServer* server = nullptr;
    twtest::PrivateDisplay screen;
    twtest::X11 x;
    std::map<std::string, std::string> env;
};

// A backend's score names are drawn with their letters beyond ASCII as they
// are, and their controls (a raw CSI, a line end, an encoded CSI, DEL, ESC)
// and their bytes that are no UTF-8 (a Latin-1 letter, malformed sequences)
// as '?', one for each byte, on their line: the panel is the very one that
// the unmasked game draws for the names as they should look.
TEST_F(OnlineGameText, ScoreNamesAreDrawnWithTheirLettersAndTheirControlsMasked)
{
    // The fifth: an overlong NUL, a surrogate, a value past U+10FFFF and a
    // sequence cut by the end.
    const std::vector<std::string> served = {"Jos\xc3\xa9", "M\xc3\xbcller", "Jos\xc3\xa9\x9b\nM\xc3\xbcller",
                                             "caf\xe9 \xc2\x9b" "2J\x7f\x1b[0m",
                                             "\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80 ok\xc3"};
    const std::vector<std::string> drawn = {"Jos\xc3\xa9", "M\xc3\xbcller", "Jos\xc3\xa9??M\xc3\xbcller",
                                            "caf? ??2J??[0m", "????????? ok?"};
    struct Run {
        const char* shot;
        bool unmasked;
        const std::vector<std::string>& names;
    } runs[] = {{"unmasked-scores.png", true, drawn}, {"scores.png", false, served}};
    std::vector<bool> expected;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.shot);
        const std::string game = run.unmasked ? UnmaskedGame() : twtest::InstallGameCopy();
        ASSERT_FALSE(game.empty());
        server->Clear();
        server->SetMode("/backend1/scores.php", "body", ScoreList(run.names));
        twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
        bool shown = false;
        if (run.unmasked) {
            expected = SteadyText([&] { return ScorePanelText(x); });
            shown = !expected.empty();
        } else {
            shown = WaitFor([&] { return ScorePanelText(x) == expected; }, 60000);
        }
        twtest::Shot(x, twtest::Root() + "/" + run.shot);
        kill(running.pid, SIGTERM);
        EXPECT_EQ(0, twtest::Wait(running, 20000).status);
        ASSERT_TRUE(shown) << "see unmasked-scores.png and scores.png in " << twtest::Root();
    }
}

// The line of a level installed from a link and of a replay on a level
// whose name holds a letter beyond ASCII draws the letter: each line is the
// very one that the unmasked game draws.
TEST_F(OnlineGameText, InstalledAndReplayLinesDrawTheLevelsLetters)
{
    std::vector<bool> expected[2];
    for (const bool unmasked : {true, false}) {
        SCOPED_TRACE(unmasked ? "unmasked game" : "shipped game");
        const std::string prefix = unmasked ? "unmasked-" : "";
        const std::string game = unmasked ? UnmaskedGame() : twtest::InstallGameCopy();
        ASSERT_FALSE(game.empty());
        server->Clear();
        twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
        const std::string log = game + "/output.log";
        auto logHas = [&](const char* text) { return twtest::ReadFile(log).find(text) != std::string::npos; };
        // Once the line is set (the log says so), it is drawn from the next
        // frame on.
        struct Step {
            const char* link;
            const char* logged;
            const char* shot;
        } steps[] = {{"tidewisp://install/12345/caf\xc3\xa9", "Downloaded map caf??\n", "installed.png"},
                     {"tidewisp://replay/37", "Replay: ", "replay.png"}};
        // Each line is looked at, unless the game did not set it or the
        // unmasked game did not draw it.
        bool ready = true;
        for (int i = 0; i < 2 && ready; ++i) {
            SCOPED_TRACE(steps[i].link);
            const bool set = WaitFor([&] { return logHas("LOGGED IN WITH USER ID 1001\n"); }, 60000) &&
                             twtest::Run({game + "/tidewisp", steps[i].link}, env, 20000).status == 0 &&
                             WaitFor([&] { return logHas(steps[i].logged); }, 30000);
            EXPECT_TRUE(set) << twtest::ReadFile(log);
            bool shown = false;
            if (set && unmasked) {
                expected[i] = SteadyText([&] { return InstallLineText(x); });
                shown = !expected[i].empty();
            } else if (set) {
                shown = WaitFor([&] { return InstallLineText(x) == expected[i]; }, 60000);
            }
            twtest::Shot(x, twtest::Root() + "/" + prefix + steps[i].shot);
            EXPECT_TRUE(shown) << "see " << steps[i].shot << " and unmasked-" << steps[i].shot << " in "
                               << twtest::Root();
            ready = set && (shown || !unmasked);
        }
        kill(running.pid, SIGTERM);
        EXPECT_EQ(0, twtest::Wait(running, 20000).status);
        ASSERT_TRUE(ready);
    }
}


// --- Replay links whose level comes later ------------------------------------

// What the demo played, in order, from its log: for each replay its status
// said ready ("Replay on <name>"), that name and the level of the run it then
// played ("Replay of <level> by ..."), "<none>" when it played none.
std::vector<std::pair<std::string, std::string>> PlayedReplays(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> played;
    for (size_t at = log.find("Replay on "); at != std::string::npos; at = log.find("Replay on ", at + 1)) {
        const size_t end = log.find('\n', at);
        const std::string said = log.substr(at + 10, end - at - 10);
        const size_t of = log.find("Replay of ", end);
        const size_t by = of == std::string::npos ? of : log.find(" by \"", of);
        played.emplace_back(said, by == std::string::npos ? "<none>" : log.substr(of + 10, by - of - 10));
    }
    return played;
}

// The player lacks the level of replay 7 ("demo level-12345"), and has that
// of replay 31 (the shipped "demo"); second copies hand in both links, at
// once or one after the other, while the site holds replay 7's level back
// until replay 31 has played. When the level comes, the demo plays only a
// replay its status names: replay 31 was played once, and the level is
// installed alone, or (replay 7 taken after 31) replay 7 plays.
TEST(OnlineGame, TwoReplayLinksPlayOnlyTheReplaysTheirStatusesName)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    LoopbackServer* server = LoopbackServer::Get();
    if (!server)
        GTEST_SKIP() << "the loopback server needs python3";
    const std::string levelFile = twtest::Home() + "/.Lathmoor/Tidewisp/user/levels/demo level-12345";
    using Played = std::vector<std::pair<std::string, std::string>>;
    const Played only31 = {{"demo", "demo"}};
    const Played then7 = {{"demo", "demo"}, {"demo level-12345", "demo level-12345"}};
    for (const bool together : {true, false}) {
        SCOPED_TRACE(together ? "at once" : "one after the other");
        server->Clear();
        server->SetMode("/gi/downloader.php", "hold", Hex(ServedLevel()));
        std::filesystem::remove(levelFile);
        const std::string game = twtest::InstallGameCopy();
        const std::map<std::string, std::string> env = GameAimedAt(server->Base());
        ASSERT_FALSE(env.empty());
        twtest::Child running = twtest::Spawn({game + "/tidewisp"}, env);
        const std::string log = game + "/output.log";
        auto logHas = [&](const std::string& text) { return twtest::ReadFile(log).find(text) != std::string::npos; };
        auto levelAsked = [&] {
            for (const ServedRequest& r : server->Requests())
                if (r.path == "/gi/downloader.php")
                    return true;
            return false;
        };
        EXPECT_TRUE(WaitFor([&] { return logHas("LOGGED IN WITH USER ID 1001\n"); }, 60000)) << twtest::ReadFile(log);
        if (together) {
            twtest::Child seven = twtest::Spawn({game + "/tidewisp", "tidewisp://replay/7"}, env);
            twtest::Child thirtyOne = twtest::Spawn({game + "/tidewisp", "tidewisp://replay/31"}, env);
            EXPECT_EQ(0, twtest::Wait(seven, 20000).status);
            EXPECT_EQ(0, twtest::Wait(thirtyOne, 20000).status);
        } else {
            EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://replay/7"}, env, 20000).status);
            EXPECT_TRUE(WaitFor(levelAsked, 30000)) << twtest::ReadFile(log);
            EXPECT_EQ(0, twtest::Run({game + "/tidewisp", "tidewisp://replay/31"}, env, 20000).status);
        }
        EXPECT_TRUE(WaitFor([&] { return levelAsked() && logHas("Replay of demo by \""); }, 30000))
            << twtest::ReadFile(log);
        server->Control("/__release");
        EXPECT_TRUE(WaitFor([&] { return logHas("Installed: demo level-12345\n") ||
                                         logHas("Replay on demo level-12345\n"); }, 30000))
            << twtest::ReadFile(log);
        kill(running.pid, SIGTERM);
        EXPECT_EQ(0, twtest::Wait(running, 20000).status);
        const std::string text = twtest::ReadFile(log);
        const Played played = PlayedReplays(text);
        if (together && played == then7) {
            EXPECT_EQ(std::string::npos, text.find("Installed: demo level-12345\n")) << text;
        } else {
            EXPECT_EQ(only31, played) << text;
            EXPECT_NE(std::string::npos, text.find("Installed: demo level-12345\n")) << text;
        }
        EXPECT_EQ(ServedLevel(), twtest::ReadFile(levelFile));
    }
}

} // namespace
