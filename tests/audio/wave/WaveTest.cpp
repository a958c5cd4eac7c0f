// End to end through OpenAL's wave writer: what a clip and a looping stream
// really sound like, and what the device leaves behind when it goes.
#include "tests/audio/wave/WaveSupport.h"

#include <chrono>
#include <thread>

using namespace twaudio;
using namespace twwave;

namespace {

class AudioWave : public testing::Test {
protected:
    void SetUp() override
    {
        mkdir("content", 0755);
        mkdir("content/audio", 0755);
        audio = new lmAudio();
        ASSERT_TRUE(audio->Initialise());
        scene = new lmAudioScene(audio);
    }

    void TearDown() override { Close(); }

    // Closing the device completes its file.
    void Close()
    {
        if (scene)
            scene->Release();
        scene = nullptr;
        delete audio;
        audio = nullptr;
    }

    // Updates the scene every 10 ms for the given time.
    void Play(double seconds, const lmVector3& listener)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            scene->UpdateSounds(1, 1, 1, listener, lmVector3());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    lmAudio* audio = nullptr;
    lmAudioScene* scene = nullptr;
};

TEST_F(AudioWave, AToneComesOutAtItsGainsLevelOnTheSideItWasPlacedOn)
{
    struct Placement {
        const char* what;
        bool positional;
        float x;
        lmVector3 listener;
        float volume;
        double gain;  // of the positional model
        int side;     // the channel it must come out of
    };
    const Placement cases[] = {
        // Listener at z 0: voice 0, the clip's left channel, is hard left.
        {"hard left", false, 0, lmVector3(0, 0, 0), 0.5f, 0.9666666, 0},
        // 800 units right of a listener at z -30: both voices hard right,
        // |d| = 908 so the gain is 1.3 - 908.2 / 1536.
        {"far right", true, 800, lmVector3(0, 0, -30), 1.0f, 1.3 - std::sqrt(800.0 * 800 + 430 * 430) / 1536, 1},
    };
    const double amplitude = 12000;
    // The tone is in the clip's left channel only.
    WriteSound("tone.ogg", TwEncodeOggVorbis(TwSineTone(22050, 1000.0, 44100, amplitude, 2, 0), 2, 44100));
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.what);
        if (!audio) {
            audio = new lmAudio();
            ASSERT_TRUE(audio->Initialise());
            scene = new lmAudioScene(audio);
        }
        audio->LoadClip("", "tone");
        scene->UpdateSounds(1, 1, 1, c.listener, lmVector3());
        lmAudioSource* s = scene->PlaySnd("tone", c.x, 0, false, c.volume, c.positional);
        ASSERT_NE(nullptr, s);
        ASSERT_TRUE(WaitUntil([&] { return !s->IsPlaying(); }, 3000));
        s->Release();
        Close();

        const std::vector<int16_t> pcm = ReadOutput();
        const size_t onset = Onset(pcm);
        ASSERT_LT(onset + 15000, Frames(pcm));
        // A steady stretch, clear of the start and the end of the tone.
        const size_t from = onset + 2205, count = 11025;
        const double want = amplitude * c.gain * c.volume / std::sqrt(2.0);
        EXPECT_NEAR(want, Rms(pcm, c.side, from, count), want * 0.04);
        EXPECT_LT(Rms(pcm, 1 - c.side, from, count), want * 0.02);
        EXPECT_NEAR(1000.0, ToneHz(pcm, c.side, from, count), 5.0);
    }
}

TEST_F(AudioWave, ALoopingStreamPlaysItsIntroOnceThenItsLoopSection)
{
    // Tone A for 0.4 s, then tone B for 0.4 s; the loop sample is where B begins.
    const int introFrames = 17640, loopFrames = 17640;
    std::vector<int16_t> pcm = TwSineTone(introFrames, 441.0, 44100, 9000.0, 2);
    const std::vector<int16_t> b = TwSineTone(loopFrames, 1323.0, 44100, 9000.0, 2);
    pcm.insert(pcm.end(), b.begin(), b.end());
    WriteSound("music/ab.ogg", TwEncodeOggVorbis(pcm, 2, 44100));
    audio->LoadStream("music/", "ab", introFrames);
    lmAudioSource* s = scene->PlayStream("ab", 1, 0, 0, true, 1);
    ASSERT_TRUE(s->active);
    Play(2.2, lmVector3(0, 0, -30));
    EXPECT_TRUE(s->IsPlaying());
    s->Release();
    Close();

    const std::vector<int16_t> out = ReadOutput();
    const size_t onset = Onset(out);
    // 20 ms windows from the onset: A, then only B, with no gap.
    const size_t window = 882;
    int aWindows = 0, bWindows = 0, aAfterB = 0;
    for (size_t from = onset; from + window < onset + size_t(2.0 * 44100) && from + window < Frames(out);
         from += window) {
        const double hz = ToneHz(out, 0, from, window);
        EXPECT_GT(Rms(out, 0, from, window), 1000.0) << "silent at frame " << from - onset;
        if (std::abs(hz - 441.0) < 60) {
            ++aWindows;
            aAfterB += bWindows > 0;
        } else if (std::abs(hz - 1323.0) < 120) {
            ++bWindows;
        }
    }
    EXPECT_NEAR(20, aWindows, 1);  // 0.4 s
    EXPECT_EQ(0, aAfterB);
    EXPECT_GE(bWindows, 75);  // the rest of the two seconds, looped
}

// The main thread stalls for a second, twice as long as four buffers last,
// right after the stream starts: the streaming thread keeps refilling it, so
// the recording has no gap.
TEST_F(AudioWave, AStreamHasNoGapThroughAMainThreadThatStallsForASecond)
{
    WriteSound("music/tone.ogg", TwEncodeOggVorbis(TwSineTone(2 * 44100, 660.0, 44100, 9000.0, 2), 2, 44100));
    audio->LoadStream("music/", "tone", 0);
    lmAudioSource* s = scene->PlayStream("tone", 1, 0, 0, true, 1);
    ASSERT_TRUE(s->active);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Play(0.3, lmVector3(0, 0, -30));
    s->Release();
    Close();

    const std::vector<int16_t> out = ReadOutput();
    const size_t onset = Onset(out);
    const size_t window = 882;  // 20 ms
    ASSERT_LT(onset + size_t(1.2 * 44100), Frames(out));
    for (size_t from = onset; from + window < onset + size_t(1.2 * 44100); from += window)
        EXPECT_GT(Rms(out, 0, from, window), 1000.0) << "silent at frame " << from - onset;
}

TEST_F(AudioWave, TheDeviceLeavesNothingBehindWhenItGoes)
{
    WriteSound("tone.ogg", TwEncodeOggVorbis(TwSineTone(44100, 440.0, 44100, 8000.0, 2), 2, 44100));
    audio->LoadClip("", "tone");
    audio->LoadStream("", "tone", 0);
    std::vector<lmAudioSource*> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(scene->PlaySnd("tone", 0, 0, true, 1, false));
        kept.push_back(scene->PlayStream("tone", 1, 0, 0, true, 1));
    }
    Play(0.2, lmVector3(0, 0, -30));
    // Reloaded while playing: its old buffers wait for their voices.
    audio->LoadClip("", "tone");
    for (lmAudioSource* s : kept)
        s->Release();
    // OpenAL logs its warnings on standard error, unbuffered.
    testing::internal::CaptureStderr();
    Close();
    const std::string ours = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, ours.find("Deleted")) << ours;

    // The log does show what a device that keeps its objects leaves.
    testing::internal::CaptureStderr();
    ALCdevice* device = alcOpenDevice(nullptr);
    ASSERT_NE(nullptr, device);
    ALCcontext* context = alcCreateContext(device, nullptr);
    alcMakeContextCurrent(context);
    ALuint source = 0, buffer = 0;
    alGenSources(1, &source);
    alGenBuffers(1, &buffer);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    const std::string leaky = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, leaky.find("Deleted 1 Source")) << leaky;
    EXPECT_NE(std::string::npos, leaky.find("Deleted 1 Buffer")) << leaky;
}

} // namespace
