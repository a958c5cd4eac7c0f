// The audio area of the script interface, called from scripts: sounds,
// the globals, audio scenes (reached through a helper global that only this
// test registers), calls from script workers, and the collector.
#include "tests/audio/AudioTestSupport.h"
#include "tests/scriptapi/ApiTestSupport.h"

#include "scriptapi/lmRegister.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace twaudio;

namespace {

// Borrowed from the running test's fixture and set back to null in TearDown. The functions
// registered with the engine are plain ones without a fixture pointer, so they find the scene, the
// device and the Ogg bytes through these three globals.
lmAudioScene* g_scene = nullptr;
lmAudio* g_audio = nullptr;
std::string g_ogg;

lmAudioScene* TestAudioScene()
{
    // As a game scene hands its audio scene out: one reference added.
    g_scene->AddRef();
    return g_scene;
}

// The new object carries two references afterwards: the one from its creation, which goes to the
// script with the returned handle, and the one the collector takes when it is told of the object.
// Dropping every script handle therefore leaves the scene alive until a collection finds it.
lmAudioScene* NewAudioScene()
{
    // As a game scene's factory makes one: announced to the collector, the
    // creation reference to the caller.
    auto* scene = new lmAudioScene(g_audio);
    asIScriptEngine* engine = lmScript::_instance->GetEngine();
    engine->NotifyGarbageCollectorOfNewObject(scene, engine->GetTypeInfoByName("lm_audio_scene"));
    return scene;
}

std::string TestOgg()
{
    return g_ogg;
}

// Runs scripts against a real device with one audio scene on it. SetUp readies the engine first
// and registers the helpers last, so each test can build its script straight away.
class AudioScript : public twapi::ApiHost {
protected:
    void SetUp() override
    {
        ApiHost::SetUp();
        // An ASSERT that fails in the base SetUp leaves only that function, so without this test
        // the code below would go on with an engine that may not be there.
        if (HasFatalFailure())
            return;
        mkdir("content", 0755);
        mkdir("content/audio", 0755);
        mkdir("content/scripts", 0755);
        audio = new lmAudio();
        ASSERT_TRUE(audio->Initialise());
        scene = new lmAudioScene(audio);
        // Set before any script can run: NewAudioScene builds its scenes on g_audio.
        lmScript::s_audio = g_audio = audio;
        g_scene = scene;
        // Two seconds of stereo tone, 88200 frames at 44100 Hz. This one is a file that scripts
        // load by name, while the 330 Hz one stays in memory and reaches them as a string through
        // test_ogg().
        WriteSound("tone.ogg", TwEncodeOggVorbis(TwSineTone(2 * 44100, 440.0, 44100, 8000.0, 2), 2, 44100));
        g_ogg = TwEncodeOggVorbis(TwSineTone(2 * 44100, 330.0, 44100, 8000.0, 2), 2, 44100);
        // Registered before a test calls Build, as the compiler knows just the functions the
        // engine has by then. The plain "@" in the return type means the reference is already
        // counted for the script, which is why both scene helpers hand one over.
        engine->RegisterGlobalFunction("lm_audio_scene@ test_audio_scene()", asFUNCTION(TestAudioScene),
                                       asCALL_CDECL);
        engine->RegisterGlobalFunction("lm_audio_scene@ test_new_audio_scene()", asFUNCTION(NewAudioScene),
                                       asCALL_CDECL);
        engine->RegisterGlobalFunction("string test_ogg()", asFUNCTION(TestOgg), asCALL_CDECL);
    }

    void TearDown() override
    {
        // The host goes first: its collector drops what scripts still hold.
        ApiHost::TearDown();
        lmScript::s_audio = g_audio = nullptr;
        g_scene = nullptr;
        // Null when SetUp stopped before making the scene. The device goes last because the
        // scenes, those of the scripts included, were made on it.
        if (scene)
            scene->Release();
        delete audio;
    }

    // Runs a "void name()" function of the built module in a context made on first use and kept
    // for later calls. The ASSERTs end this helper alone, not the test that calls it.
    void RunVoid(const char* name)
    {
        ASSERT_NE(nullptr, module);
        if (!context)
            context = engine->CreateContext();
        context->Prepare(module->GetFunctionByName(name));
        ASSERT_EQ(asEXECUTION_FINISHED, context->Execute());
    }

    lmAudio* audio = nullptr;
    // Holds the creation reference, given up in TearDown. Handles that scripts get from
    // test_audio_scene() come on top of it.
    lmAudioScene* scene = nullptr;
};

TEST_F(AudioScript, SoundsScenesAndGlobalsFromAScript)
{
    // Each check that fails adds to the string run() returns, so one run reports all the failures
    // together and an empty string means none.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_sound@ kept;
string run() {
  lm_audio_scene@ a = test_audio_scene();
  load_sound("", "tone");
  lm_sound@ s = a.play_sound("tone", 10, 20, true, 0.5, true);
  check(s !is null, "play_sound");
  @kept = s;
  check(s.get_sound_name() == "tone", "name");
  check(near(s.get_volume(), 0.5), "volume");
  s.set_volume(2.5);
  check(near(s.get_volume(), 2.5), "volume stored as given");
  s.set_time_scale(0.25);
  check(near(s.get_time_scale(), 0.25), "time scale");
  check(s.get_positional(), "positional");
  s.set_positional(false);
  check(!s.get_positional(), "not positional");
  s.set_position(3, 4);
  check(!s.is_script(), "not marked");
  s.set_is_script(true);
  check(s.is_script(), "marked");
  check(s.is_playing(), "playing");
  a.update_sounds(1, 1, 1, vec3(0, 0, -30), vec3(0, 0, 0));
  a.stop_script_audio();
  check(!s.is_playing(), "stopped as script audio");
  check(a.play_sound("no such clip", 0, 0, false, 1, true) is null, "unknown clip");

  set_volume_music(3.0);
  set_volume_sfx(-1.0);
  set_volume_ambience(0.5);

  load_stream("", "tone", 0);
  lm_sound@ m = a.play_stream("tone", 1, 0, 0, true, 1);
  check(m.is_playing(), "stream plays");
  check(!m.get_positional(), "streams are not positional");
  lm_sound@ none = a.play_stream("no such stream", 1, 0, 0, true, 1);
  check(none !is null && !none.is_playing(), "unknown stream is silent");

  load_script_stream(test_ogg(), "bytes", 0);
  lm_sound@ b = a.play_script_stream("bytes", 2, 0, 0, false, 1);
  check(b.is_playing(), "script stream plays");
  clear_script_sounds();
  check(b.is_playing(), "cleared script stream plays on");
  check(!a.play_script_stream("bytes", 2, 0, 0, false, 1).is_playing(), "cleared name is silent");

  a.mute(true, false);
  lm_sound@ d = a.play_sound("tone", 0, 0, true, 1, true);
  check(d !is null && !d.is_playing(), "muted scene gives a silent sound");
  a.mute(false, false);
  a.reparent_sources(null);
  a.reparent_sources(a);
  m.stop();
  b.stop();
  return failures;
}
)"));
    EXPECT_EQ("", RunString("run"));
    // The values come back just as the script gave them: 3.0 is not cut to 1, nor -1.0 raised to
    // 0.
    EXPECT_EQ(3.0f, audio->volumeMusic);
    EXPECT_EQ(-1.0f, audio->volumeEffects);
    EXPECT_EQ(0.5f, audio->volumeAmbience);
    // Muting dropped the clip from the list: the script's handle holds the
    // play call's own reference and nothing was added to it.
    const int index = module->GetGlobalVarIndexByName("kept");
    ASSERT_GE(index, 0);
    // The global is itself a handle, so its address is that of a pointer and is read through once.
    // This adds no reference, which keeps the count below true.
    lmAudioSource* kept = *static_cast<lmAudioSource**>(module->GetAddressOfGlobalVar(asUINT(index)));
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ("tone", kept->GetSoundName());
    EXPECT_EQ(1, kept->GetRefCount());
    EXPECT_EQ(2.5f, kept->GetVolume());
    EXPECT_EQ(0.25f, kept->GetTimeScale());
}

TEST_F(AudioScript, TwoWorkersPlayingAtOnceAreBothListed)
{
    mkdir("content_src", 0755);
    mkdir("content_src/scripts", 0755);
    mkdir("content_src/scripts/source", 0755);
    ASSERT_TRUE(twtest::WriteFile("content_src/scripts/source/main.cpp", R"(
lm_audio_scene@ a;
array<lm_sound@> first(2);
void initialise() {}
void main() {}
void draw() {}
void thread_work(uint worker)
{
  for (int i = 0; i < 20; i++) {
    lm_sound@ s = a.play_sound("tone", worker, i, false, 1, false);
    if (i == 0)
      @first[worker] = s;
  }
}
void start()
{
  @a = test_audio_scene();
  load_sound("", "tone");
  thread_signal_work(0, true);
  thread_signal_work(1, true);
  thread_wait(0);
  thread_wait(1);
}
)"));
    // The compiler's messages are held back and shown only if no module came out of the build.
    testing::internal::CaptureStdout();
    host->BuildMain("main.cpp");
    const std::string built = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, host->GetModule()) << built;
    host->ExecuteFunction("main", "void start()");
    // Two workers with 20 calls each. Had both changed the list at the same moment, an entry could
    // be lost and the count would fall short.
    EXPECT_EQ(40u, scene->GetSources().size());
    // Each playing clip takes two voices, so 40 sounds take 80.
    EXPECT_EQ(size_t(lmAudio::kSoundVoiceCount - 80), audio->FreeSoundVoices().size());
    int fromWorker[2] = {0, 0};
    for (lmAudioSource* s : scene->GetSources()) {
        // The scripts pass their worker number as the x position, which tells here who played a
        // sound. It is checked first because it then serves as an index into an array of two.
        ASSERT_TRUE(s->x == 0.0f || s->x == 1.0f);
        ++fromWorker[int(s->x)];
    }
    EXPECT_EQ(20, fromWorker[0]);
    EXPECT_EQ(20, fromWorker[1]);
}

TEST_F(AudioScript, APlayCallWaitsWhileAnotherThreadHoldsTheScriptLock)
{
    ASSERT_TRUE(Build(R"(
void play() { load_sound("", "tone"); test_audio_scene().play_sound("tone", 0, 0, false, 1, false); }
)"));
    std::atomic<bool> finished{false};
    // Taken before the thread starts, so the worker cannot slip past it.
    host->scriptLock.lock();
    std::thread worker([&] {
        // A context runs one script at a time, so the thread makes its own instead of sharing the
        // fixture's.
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(module->GetFunctionByName("play"));
        EXPECT_EQ(asEXECUTION_FINISHED, ctx->Execute());
        ctx->Release();
        // Frees what AngelScript keeps for this thread, and so comes after the context is
        // released.
        asThreadCleanup();
        finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // These are EXPECTs because leaving early would keep the lock held and destroy a thread not
    // yet joined, which ends the process. A worker that starts late cannot make them fail.
    EXPECT_FALSE(finished.load());
    EXPECT_TRUE(scene->GetSources().empty());
    host->scriptLock.unlock();
    worker.join();
    EXPECT_EQ(1u, scene->GetSources().size());
}

TEST_F(AudioScript, AnAudioSceneTheScriptsDropFallsSilentWhenCollected)
{
    ASSERT_TRUE(Build(R"(
void play() {
  load_sound("", "tone");
  lm_audio_scene@ a = test_new_audio_scene();
  a.play_sound("tone", 0, 0, true, 1, false);
  a.play_stream("tone", 1, 0, 0, true, 1);
}
)"));
    // Loaded on the device directly, so that play() finds a stream as well as a clip under the
    // name "tone".
    audio->LoadStream("", "tone", 0);
    RunVoid("play");
    // The script's handle went when play() returned, yet the collector's reference keeps the
    // scene: two voices stay with the clip and one with the stream until the full cycle below.
    EXPECT_EQ(size_t(lmAudio::kSoundVoiceCount - 2), audio->FreeSoundVoices().size());
    EXPECT_EQ(size_t(lmAudio::kStreamVoiceCount - 1), audio->FreeStreamVoices().size());
    engine->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_EQ(size_t(lmAudio::kSoundVoiceCount), audio->FreeSoundVoices().size());
    EXPECT_EQ(size_t(lmAudio::kStreamVoiceCount), audio->FreeStreamVoices().size());
}

} // namespace
