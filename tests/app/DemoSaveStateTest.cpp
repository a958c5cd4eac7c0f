// The demo's save states, as processes on a screen of their own. The first
// run plays the shipped replay; where the hero first stands still, F5 writes
// the game to user/demo.state and the run goes on from that state read back.
// A second run, started with that file, goes on from it too: both log the
// same 300 lines after "state restored" (the hero's exact position, the
// replay's frame and intents, the live emitters each step), and both finish
// the replay with every sample matched. Back at the start once the replay is
// over, the keys walk the hero on, F5 saves him standing there, and once he
// has walked further, F9 puts him back where F5 saved him: the screen shows
// the level around him as it did after F5, not as at the start. Each
// screenshot is taken of the hero standing still, as the step lines logged
// around it prove, so that however slowly the machine runs the game it
// shows what it is compared for. The screenshots are saved in the test's
// folder (saved.png, start.png, back.png).
#include "tests/app/DemoSession.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using twtest::Drain;
using twtest::Shot;
using twtest::WaitFor;

// What a restore logs: its own line, the next 300 step lines, and the
// replay's summary wherever it falls among them; empty until all are there.
std::vector<std::string> RestoredBlock(const std::string& log, size_t from = 0)
{
    std::vector<std::string> block;
    const size_t at = log.find("state restored: frame ", from);
    if (at == std::string::npos)
        return block;
    const std::regex line("(state restored: frame [0-9]+|frame [0-9]+: [^\n]*|Replay: [^\n]*)\n");
    int steps = 0;
    for (std::sregex_iterator i(log.begin() + long(at), log.end(), line), end; i != end && steps < 300; ++i) {
        const std::string text = (*i)[1];
        if (!block.empty() && text.rfind("state restored", 0) == 0)
            break;
        block.push_back(text);
        steps += text.rfind("frame ", 0) == 0;
    }
    if (steps < 300)
        block.clear();
    return block;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// One step line of a restore ("frame N: hero X Y, ..."): the step, and
// where the hero stood (his exact position, as logged).
struct Step {
    int frame;
    std::string hero;
};

// The step lines logged after offset `at` of the log, up to the next
// restore.
std::vector<Step> StepsOf(const std::string& log, size_t at)
{
    const size_t next = log.find("state restored: frame ", at + 1);
    const std::string part = log.substr(at, next == std::string::npos ? std::string::npos : next - at);
    std::vector<Step> steps;
    const std::regex line("\nframe ([0-9]+): hero ([^,\n]*),");
    for (std::sregex_iterator i(part.begin(), part.end(), line), end; i != end; ++i)
        steps.push_back({std::stoi((*i)[1]), (*i)[2]});
    return steps;
}

// A screenshot of the game restored at offset `at` of the log (its "state
// restored" line), its hero standing where the state put him; empty when he
// moves. The step lines prove what it shows: a frame runs at most `most`
// steps and is shown before the next one steps, so a picture taken once the
// log shows more than `most` steps since the restore is of one of them or
// of a later step, and of none later than those logged once it is taken.
std::vector<uint32_t> ShotStanding(twtest::X11& x, const std::string& log, size_t at, size_t most,
                                   const std::string& path)
{
    std::vector<Step> steps;
    twtest::WaitFor([&] { return (steps = StepsOf(twtest::ReadFile(log), at)).size() > most; }, 60000);
    if (steps.size() <= most)
        return {};
    const std::vector<uint32_t> screen = x.Grab(0, 0, 1280, 800);
    bool stood = true;
    for (const Step& s : StepsOf(twtest::ReadFile(log), at))
        stood = stood && s.hero == steps.front().hero;
    twtest::SaveShot(screen, path);
    return stood ? screen : std::vector<uint32_t>();
}

// The share of the level's pixels (between the texts at the top and the
// bottom of the screen) that two screenshots have alike.
double Alike(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0;
    size_t same = 0, all = 0;
    for (int y = 120; y < 680; ++y)
        for (int col = 0; col < 1280; ++col) {
            const uint32_t p = a[size_t(y) * 1280 + size_t(col)], q = b[size_t(y) * 1280 + size_t(col)];
            bool near = true;
            for (int shift = 0; shift < 24; shift += 8)
                near = near && std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) < 12;
            same += near;
            ++all;
        }
    return double(same) / double(all);
}

TEST(DemoSaveState, AStateGoesOnAlikeInTheGameThatSavedItAndInAFreshOneAndF9PutsTheHeroBack)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    const std::map<std::string, std::string> env = twtest::GameEnvironment(screen.Name());
    const std::string log = game + "/output.log";
    auto logText = [&] { return twtest::ReadFile(log); };
    auto press = [&](Window w, KeySym key, const std::function<bool()>& done) {
        x.setInputFocus(x.display, w, RevertToParent, CurrentTime);
        return twtest::HoldKeyUntil(x, w, key, done);
    };
    auto count = [&](const std::string& what) {
        const std::string t = logText();
        size_t n = 0;
        for (size_t at = 0; (at = t.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    const std::string rpl = std::string(TW_SOURCE_DIR) + "/content/replays/demo.rpl";

    // Run 1: F5 where the replayed hero first stands still.
    twtest::Child first = twtest::Spawn({game + "/tidewisp", rpl}, env);
    const std::string stateFile = twtest::Home() + "/.Lathmoor/Tidewisp/user/demo.state";
    const std::string replayedState = twtest::Root() + "/replayed.state";
    std::vector<uint32_t> saved, start, back;
    std::vector<std::string> firstBlock;
    std::string firstLog;
    {
        Drain output(first);
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; },
                            60000));
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::string t = logText();
                const size_t playing = t.find("Replay of demo by");
                return playing != std::string::npos && t.find("hero stops at x ", playing) != std::string::npos;
            },
            60000))
            << logText();
        ASSERT_TRUE(press(window, XK_F5, [&] { return count("state restored: frame ") == 1; })) << logText();
        std::smatch savedLine;
        const std::string afterSave = logText();
        ASSERT_TRUE(std::regex_search(afterSave, savedLine,
                                      std::regex("state saved: frame ([0-9]+), ([0-9]+) bytes\nstate restored: "
                                                 "frame ([0-9]+)\n")))
            << afterSave;
        EXPECT_EQ(savedLine[1], savedLine[3]);
        EXPECT_EQ(std::stoul(savedLine[2]), twtest::ReadFile(stateFile).size());
        // The second run starts with this state: the F5 below writes another.
        std::filesystem::copy_file(stateFile, replayedState);
        ASSERT_TRUE(WaitFor([&] { return !(firstBlock = RestoredBlock(logText())).empty(); }, 60000)) << logText();

        // Back at the start after the replay: the block's steps since the
        // replay ended, more than a frame's most, stand at one place, and no
        // key has moved him from it yet.
        const size_t most = size_t(twtest::DemoScriptConstant("fixed_step.cpp", "MOST_STEPS_A_FRAME"));
        ASSERT_GT(most, 0u) << "fixed_step.cpp declares no MOST_STEPS_A_FRAME";
        {
            const std::string text = logText();
            const size_t ended = text.find("\nReplay: ");
            ASSERT_NE(std::string::npos, ended) << text;
            const std::vector<Step> sinceEnd = StepsOf(text, ended);
            ASSERT_GT(sinceEnd.size(), most) << text;
            for (const Step& s : sinceEnd)
                ASSERT_EQ(sinceEnd.front().hero, s.hero) << "frame " << s.frame << "\n" << text;
        }
        start = Shot(x, twtest::Root() + "/start.png");

        // The right arrow held until the hero walks into a segment, then he
        // stands where he stopped.
        auto walkInto = [&](const std::string& segment) {
            const size_t from = logText().size();
            x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
            const bool walked = twtest::HoldKeyUntil(
                x, window, XK_Right,
                [&] { return logText().find(" in segment " + segment + "\n", from) != std::string::npos; }, 60000);
            return walked && WaitFor([&] { return logText().find("hero stops at x ", from) != std::string::npos; },
                                     30000);
        };
        ASSERT_TRUE(walkInto("2")) << logText();
        const size_t beforeSave = logText().size();
        ASSERT_TRUE(press(window, XK_F5, [&] { return logText().find("state restored: frame ", beforeSave) !=
                                                      std::string::npos; }))
            << logText();
        const size_t savedAt = logText().find("state restored: frame ", beforeSave);
        saved = ShotStanding(x, log, savedAt, most, twtest::Root() + "/saved.png");
        ASSERT_FALSE(saved.empty()) << "he did not stand after F5\n" << logText();

        // Further on, F9.
        ASSERT_TRUE(walkInto("4")) << logText();
        const size_t beforeBack = logText().size();
        ASSERT_TRUE(press(window, XK_F9, [&] { return logText().find("state restored: frame ", beforeBack) !=
                                                      std::string::npos; }))
            << logText();
        const size_t backAt = logText().find("state restored: frame ", beforeBack);
        back = ShotStanding(x, log, backAt, most, twtest::Root() + "/back.png");
        ASSERT_FALSE(back.empty()) << "he did not stand after F9\n" << logText();
        const std::string text = logText();
        EXPECT_EQ(StepsOf(text, savedAt).front().hero, StepsOf(text, backAt).front().hero) << text;
        firstLog = text;
        kill(first.pid, SIGTERM);
    }
    EXPECT_EQ(0, twtest::Wait(first, 20000).status);

    // Run 2: a fresh process started with the state (its log starts afresh).
    ASSERT_EQ(0, std::rename(log.c_str(), (log + ".first").c_str()));
    twtest::Child second = twtest::Spawn({game + "/tidewisp", replayedState}, env);
    std::vector<std::string> secondBlock;
    {
        Drain output(second);
        WaitFor([&] { return !(secondBlock = RestoredBlock(logText())).empty(); }, 90000);
        kill(second.pid, SIGTERM);
    }
    EXPECT_EQ(0, twtest::Wait(second, 20000).status);
    ASSERT_FALSE(secondBlock.empty()) << logText();

    EXPECT_EQ(Joined(firstBlock), Joined(secondBlock));
    for (const std::vector<std::string>* block : {&firstBlock, &secondBlock}) {
        std::smatch summary;
        const std::string text = Joined(*block);
        ASSERT_TRUE(std::regex_search(text, summary, std::regex("Replay: [0-9]+ frames, ([0-9]+) of ([0-9]+) "
                                                                "samples matched\n")))
            << text;
        EXPECT_EQ(summary[1], summary[2]);
        EXPECT_GT(std::stoi(summary[2]), 0);
    }
    EXPECT_EQ(std::string::npos, firstLog.find("Replay mismatch")) << firstLog;

    // The screen after F9 shows what it showed after F5, and not the start.
    const double again = Alike(saved, back), fromStart = Alike(saved, start);
    EXPECT_GT(again, 0.95) << "see saved.png and back.png in " << twtest::Root();
    EXPECT_LT(fromStart, again - 0.1) << "see saved.png and start.png in " << twtest::Root();
}

// A ".state" file that holds no game, and F9 before any state: a line each,
// and the game plays on.
TEST(DemoSaveState, AFileThatHoldsNoGameAndF9WithNoStateAreSaidAndTheGameGoesOn)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    twtest::X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    // Its name, as a file handed over may have, holds an escape sequence
    // that would set the terminal's title and a newline that would forge a
    // line of the log: the game shows them masked.
    const std::string broken = twtest::Root() + "/broken\x1b]0;owned\a\nLOGGED IN.state";
    const std::string shown = twtest::Root() + "/broken?]0;owned??LOGGED IN.state";
    // Five records announced, none there.
    ASSERT_TRUE(twtest::WriteFile(broken, std::string("\0\0\0\5\0\0\0\1\0\0\0\0", 12) + std::string(40, '\xff')));
    const std::string log = game + "/output.log";
    auto logText = [&] { return twtest::ReadFile(log); };
    twtest::Child running = twtest::Spawn(
        {game + "/tidewisp", broken},
        twtest::GameEnvironment(screen.Name()));
    {
        Drain output(running);
        EXPECT_TRUE(WaitFor(
            [&] { return logText().find("state not restored: " + shown + " holds no game that loads\n") !=
                         std::string::npos; },
            60000))
            << logText();
        Window window = 0;
        ASSERT_TRUE(WaitFor([&] { return (window = x.Find(x.defaultRootWindow(x.display), "Tidewisp")) != 0; },
                            60000));
        x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
        EXPECT_TRUE(twtest::HoldKeyUntil(x, window, XK_F9, [&] {
            return logText().find("state not restored: none saved yet\n") != std::string::npos;
        })) << logText();
        EXPECT_TRUE(WaitFor([&] { return x.ShirtX(575) >= 0; }, 30000)) << "the hero is not drawn";
        kill(running.pid, SIGTERM);
    }
    EXPECT_EQ(0, twtest::Wait(running, 20000).status);
    EXPECT_EQ(std::string::npos, logText().find("state restored")) << logText();
    EXPECT_EQ(std::string::npos, logText().find('\x1b')) << logText();
    EXPECT_EQ(std::string::npos, logText().find("\nLOGGED IN")) << logText();
}

} // namespace
