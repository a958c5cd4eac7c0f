// The shipped demo as a process on OpenAL's wave writer, on a screen of its
// own: the level's music plays from the start, Up makes the hero jump and the
// jump is heard where he is, in the middle of the screen (the listener
// follows the camera, which follows him), and the game logs no audio error.
#include "tests/audio/wave/WaveSupport.h"
#include "tests/support/X11Session.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace twwave;

namespace {

const char* const kAudioErrors[] = {"Error initialising", "Audio context create failed", "Error setting listener",
                                    "Error generating", "Error loading sound", "not RIFF", "not WAVE", "Audio:",
                                    "Can't play sound", "Buffer == 0"};

// A second difference of one channel: a high pass that keeps the jump's
// rising chirp and its harmonics and all but removes the low notes of the
// music's intro.
std::vector<double> HighPass(const std::vector<int16_t>& pcm, int channel)
{
    std::vector<double> out(Frames(pcm), 0.0);
    for (size_t f = 2; f < out.size(); ++f)
        out[f] = double(pcm[2 * f + channel]) - 2.0 * pcm[2 * (f - 1) + channel] + pcm[2 * (f - 2) + channel];
    return out;
}

// The samples written so far to a device's file that is still open (its
// header does not count them yet).
std::vector<int16_t> SamplesSoFar(const std::string& path)
{
    const std::string bytes = twtest::ReadFile(path);
    const size_t data = bytes.find("data");
    std::vector<int16_t> out;
    if (data == std::string::npos || data + 8 > bytes.size())
        return out;
    out.resize((bytes.size() - data - 8) / 4 * 2);
    std::memcpy(out.data(), bytes.data() + data + 8, out.size() * 2);
    return out;
}

double Level(const std::vector<double>& v, size_t from, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (size_t f = from; f < from + count && f < v.size(); ++f, ++n)
        sum += v[f] * v[f];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

TEST(GameDemoSound, MusicFromTheStartAndAJumpHeardInTheMiddleOfTheScreen)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    twtest::X11 x;
    setenv("DISPLAY", screen.Name().c_str(), 1);
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string output = twtest::Root() + "/demo-out.wav";
    const std::string config = twtest::Root() + "/demo-wave.conf";
    ASSERT_TRUE(twtest::WriteFile(config, twaudio::WaveConfig(output)));
    const std::string game = twtest::InstallGameCopy();
    std::remove((game + "/output.log").c_str());
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, {{"HOME", twtest::Home()},
                                                                {"DISPLAY", screen.Name()},
                                                                {"ALSOFT_DRIVERS", "wave"},
                                                                {"ALSOFT_CONF", config},
                                                                {"ALSOFT_LOGLEVEL", "2"},
                                                                {"ALSOFT_TRAP_AL_ERROR", "1"}});
    // The script's initialise() has run (and started the music) once the
    // sprite buffers are cleared; then the window gets the key.
    const std::string log = game + "/output.log";
    Window window = 0;
    EXPECT_TRUE(twaudio::WaitUntil(
        [&] {
            if (!window)
                window = x.Find(x.defaultRootWindow(x.display), "Tidewisp");
            return (window && twtest::ReadFile(log).find("Clearing sprite buffers") != std::string::npos) ||
                   !twtest::IsRunning(running);
        },
        60000));
    ASSERT_NE(0u, window);
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
    // Up once the music is heard, well inside its two-second intro.
    size_t heard = 0;
    EXPECT_TRUE(twaudio::WaitUntil(
        [&] {
            const std::vector<int16_t> so = SamplesSoFar(output);
            heard = Frames(so);
            return Onset(so) + 44100 / 5 < heard;
        },
        30000));
    // Up is held until the log says the hero jumped, or for 300 ms (a
    // short press may fall between two slow frames, and then be no press to
    // the game); the first frames may miss the focus or the key, so both are
    // given again while no jump comes, after a pause that keeps the release
    // and the next press apart (back to back, they read as the key held).
    // The jump sound starts between the first press and the line.
    const size_t pressed = Frames(SamplesSoFar(output));
    bool jump = false;
    const auto pressing = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!jump && std::chrono::steady_clock::now() < pressing) {
        x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
        x.Key(window, XK_Up, true);
        jump = twaudio::WaitUntil(
            [&] { return twtest::ReadFile(log).find("hero jumps at x ") != std::string::npos; }, 300);
        x.Key(window, XK_Up, false);
        if (!jump)
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const size_t jumped = Frames(SamplesSoFar(output));
    EXPECT_TRUE(jump) << twtest::ReadFile(log);
    // A second and a half more of the device's output.
    EXPECT_TRUE(twaudio::WaitUntil([&] { return Frames(SamplesSoFar(output)) > heard + 44100 * 3 / 2; }, 30000));
    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 30000);
    EXPECT_EQ(0, result.status) << result.output;
    const std::string text = twtest::ReadFile(log);
    for (const char* error : kAudioErrors)
        EXPECT_EQ(std::string::npos, text.find(error)) << error << " in\n" << text;

    const std::vector<int16_t> pcm = ReadWave(output);
    const size_t rate = 44100;
    // The music plays from the start on: heard at once, before the jump, in
    // every tenth of a second until the game is told to quit (the streaming
    // thread refills it by itself, so a start-up frame that stalls cannot
    // run it dry), and in all but a few tenths of the whole recording, whose
    // end follows the quit. Under the sanitizers every frame is several
    // times slower: there the test is about memory and races, and only the
    // onset is checked.
    const size_t start = Onset(pcm);
    ASSERT_LT(start, heard);
    ASSERT_LE(heard + rate * 3 / 2, Frames(pcm));
    EXPECT_GT(Rms(pcm, 0, start, rate / 10) + Rms(pcm, 1, start, rate / 10), 200.0);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    size_t windows = 0, playing = 0;
    for (size_t from = start; from + rate / 10 <= Frames(pcm); from += rate / 10, ++windows)
        playing += Rms(pcm, 0, from, rate / 10) + Rms(pcm, 1, from, rate / 10) > 200.0;
    EXPECT_GE(playing * 10, windows * 8) << playing << " of " << windows << " tenths of a second with music";
    for (size_t from = start; from + rate / 10 <= heard + rate * 3 / 2; from += rate / 10)
        EXPECT_GT(Rms(pcm, 0, from, rate / 10) + Rms(pcm, 1, from, rate / 10), 200.0)
            << "no music " << double(from - start) / rate << " s after its start";
#endif

    // The jump falls in the music's two-second intro, whose low notes the
    // high pass all but removes: the fifth of a second from its start, found
    // between the press and the log line, holds the most of it, as loud on
    // either side. (With the listener left at the world origin, the hero's
    // start 264 units right of it made the jump louder on the right.)
    const std::vector<double> left = HighPass(pcm, 0), right = HighPass(pcm, 1);
    const size_t chirp = rate / 5;
    size_t peak = pressed;
    double most = 0;
    for (size_t from = pressed; from <= jumped + rate / 20; from += rate / 200) {
        const double level = Level(left, from, chirp) + Level(right, from, chirp);
        if (level > most) {
            most = level;
            peak = from;
        }
    }
    const double before = Level(left, pressed - chirp, chirp) + Level(right, pressed - chirp, chirp);
    const double l = Level(left, peak, chirp), r = Level(right, peak, chirp);
    EXPECT_GT(most, 2 * before) << "no jump heard after the key; kept in " << twtest::Root();
    EXPECT_LT(std::max(l, r), 1.25 * std::min(l, r))
        << "left " << l << ", right " << r << " at " << double(peak - start) / rate << " s into the music; kept in "
        << twtest::Root();
}

} // namespace
