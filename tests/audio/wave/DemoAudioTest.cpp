// The demo's sound script (content_src/scripts/source/audio_demo.cpp) on the
// sounds the build makes, through the wave writer: the music plays from the
// start, and a jump right of centre sounds louder on the right, near the
// start of the level and far from it alike (the listener follows the
// camera). The audio scene comes from a helper global that only this test
// registers.
#include "tests/audio/wave/WaveSupport.h"
#include "tests/scriptapi/ApiTestSupport.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace twaudio;
using namespace twwave;

namespace {

lmAudioScene* g_scene = nullptr;

lmAudioScene* TestAudioScene()
{
    g_scene->AddRef();
    return g_scene;
}

class DemoAudio : public twapi::ApiHost {
protected:
    void SetUp() override
    {
        ApiHost::SetUp();
        if (HasFatalFailure())
            return;
        // A game folder of its own whose content/audio is what the build made.
        previous = std::filesystem::current_path();
        std::filesystem::create_directories("demo/content");
        std::error_code ec;
        std::filesystem::create_directory_symlink(
            std::filesystem::path(TW_GAME_BINARY).parent_path() / "content" / "audio", "demo/content/audio", ec);
        ASSERT_EQ(0, chdir("demo"));
        engine->RegisterGlobalFunction("lm_audio_scene@ test_audio_scene()", asFUNCTION(TestAudioScene),
                                       asCALL_CDECL);
    }

    void TearDown() override
    {
        ApiHost::TearDown();
        CloseDevice();
        std::filesystem::current_path(previous);
    }

    void CloseDevice()
    {
        if (g_scene)
            g_scene->Release();
        g_scene = nullptr;
        lmScript::s_audio = nullptr;
        delete audio;
        audio = nullptr;
    }

    void Call(const char* name)
    {
        ASSERT_NE(nullptr, module);
        if (!context)
            context = engine->CreateContext();
        context->Prepare(module->GetFunctionByName(name));
        ASSERT_EQ(asEXECUTION_FINISHED, context->Execute()) << name;
    }

    // Runs the demo's per-frame update every 10 ms for the given time.
    void RunFrames(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            Call("frame");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path previous;
    lmAudio* audio = nullptr;
};

TEST_F(DemoAudio, MusicFromTheStartAndAJumpRightOfCentreIsLouderOnTheRightNearTheStartAndFarFromIt)
{
    const std::string demo =
        twtest::ReadFile(std::string(TW_SOURCE_DIR) + "/content_src/scripts/source/audio_demo.cpp");
    ASSERT_FALSE(demo.empty());
    ASSERT_TRUE(Build(demo + R"(
float camera_x = 0;
void start() { audio_demo_load(); audio_demo_start(test_audio_scene()); }
void frame()
{
    camera cam;
    cam.x = camera_x;
    cam.y = 0;
    cam.zoom = 1;
    cam.rotation = 0;
    audio_demo_update(test_audio_scene(), cam);
}
void quiet_music() { set_volume_music(0); }
void jump() { audio_demo_jump(test_audio_scene(), 300, 200); }
void gem() { audio_demo_gem(test_audio_scene(), -300, 60); }
void go_far() { camera_x = 20000; }
void jump_far() { audio_demo_jump(test_audio_scene(), 20300, 200); }
)"));
    // The file's clock starts while the device opens: frames of later
    // moments are bounded by the times around that. The library starts up
    // at its first call, which is not timed here.
    alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT");
    using Clock = std::chrono::steady_clock;
    const Clock::time_point beforeOpen = Clock::now();
    audio = new lmAudio();
    ASSERT_TRUE(audio->Initialise());
    const Clock::time_point afterOpen = Clock::now();
    lmScript::s_audio = audio;
    g_scene = new lmAudioScene(audio);
    const size_t rate = 44100;
    auto latest = [&](Clock::time_point t) {
        return size_t(std::chrono::duration<double>(t - beforeOpen).count() * rate);
    };
    auto earliest = [&](Clock::time_point t) {
        return size_t(std::chrono::duration<double>(t - afterOpen).count() * rate);
    };

    Output out;
    Call("start");
    const Clock::time_point started = Clock::now();
    out.Stop();
    EXPECT_EQ("", out.Log() + out.Stdout());
    ASSERT_NE(nullptr, audio->FindClip("jump"));
    ASSERT_NE(nullptr, audio->FindClip("gem"));
    ASSERT_NE(nullptr, audio->FindStream("tide", false));
    RunFrames(1.0);
    const Clock::time_point musicEnd = Clock::now();
    // The music goes quiet at the next update, so the effects are heard alone.
    Call("quiet_music");
    Call("frame");
    const Clock::time_point quiet = Clock::now();
    // The writer starts somewhere inside the device's open, so a moment is
    // only known to within the open's length: the quiet gap before the jump
    // outlasts it (the open is slow under the thread sanitizer).
    RunFrames(0.5 + std::chrono::duration<double>(afterOpen - beforeOpen).count());
    const Clock::time_point jumped = Clock::now();
    Call("jump");
    RunFrames(0.5);
    const Clock::time_point gemmed = Clock::now();
    Call("gem");
    RunFrames(0.6);
    // The camera, and with it the listener, goes far from the start, where
    // the level goes on: a jump right of centre there sounds as one here.
    Call("go_far");
    RunFrames(0.3);
    const Clock::time_point farJumped = Clock::now();
    Call("jump_far");
    RunFrames(0.5);
    CloseDevice();

    const std::vector<int16_t> pcm = ReadOutput();
    // Music from the moment the script starts it, and on through that second.
    EXPECT_LE(Onset(pcm), latest(started) + rate / 10);
    for (size_t from = latest(started) + rate / 10; from + rate / 10 < earliest(musicEnd); from += rate / 10) {
        EXPECT_GT(Rms(pcm, 0, from, rate / 10) + Rms(pcm, 1, from, rate / 10), 200.0) << "at " << from;
    }
    // Each effect's onset after the moment before it was played, once all
    // else is quiet: the jump right of centre louder on the right, the gem
    // left of centre louder on the left.
    auto onsetAfter = [&](size_t frame) {
        return frame + Onset(std::vector<int16_t>(pcm.begin() + 2 * std::min(frame, Frames(pcm)), pcm.end()));
    };
    ASSERT_LT(latest(quiet) + rate / 20, earliest(jumped));
    const size_t jump = onsetAfter(latest(quiet) + rate / 20);
    // The writer mixes by the clock but can fall behind it for a moment on a
    // loaded machine, so a sound lands up to that lag earlier in the file
    // than the clock says. The gap before the jump is over half a second, so
    // anything heard in it (music left playing) still fails here.
    const size_t writerLag = rate / 5;
    EXPECT_GE(jump + writerLag, earliest(jumped));
    ASSERT_LT(jump + rate / 5, Frames(pcm));
    const double left = Rms(pcm, 0, jump, rate / 5), right = Rms(pcm, 1, jump, rate / 5);
    EXPECT_GT(left, 100.0);
    EXPECT_GT(right, 1.5 * left);
    const size_t gem = onsetAfter(std::max(jump + rate * 3 / 10, earliest(gemmed)));
    ASSERT_LT(gem + rate / 5, Frames(pcm));
    EXPECT_GT(Rms(pcm, 0, gem, rate / 5), 1.5 * Rms(pcm, 1, gem, rate / 5));
    const size_t far = onsetAfter(std::max(gem + rate * 6 / 10, earliest(farJumped)));
    ASSERT_LT(far + rate / 5, Frames(pcm)) << "the jump far from the start was not heard";
    EXPECT_GE(far + writerLag, earliest(farJumped));
    const double farLeft = Rms(pcm, 0, far, rate / 5), farRight = Rms(pcm, 1, far, rate / 5);
    EXPECT_GT(farLeft, 100.0);
    EXPECT_GT(farRight, 1.5 * farLeft);
    EXPECT_NEAR(right, farRight, 0.2 * right);
}

} // namespace
