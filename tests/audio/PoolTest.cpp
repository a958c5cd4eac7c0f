// The device's fixed pools: voices and stream buffers reused last-in
// first-out, clip buffers taken from the front and given back when a
// reloaded clip's last voice lets go, and what a scene does when no voice
// is free.
#include "tests/audio/AudioTestSupport.h"

#include <vector>

using namespace twaudio;

namespace {

class AudioPools : public AudioTest {
protected:
    void LoadToneStream(const std::string& name, int frames = 5 * 44100)
    {
        WriteSound(name + ".ogg", TwEncodeOggVorbis(TwSineTone(frames, 330.0, 44100, 8000.0, 2), 2, 44100));
        audio->LoadStream("", name, 0);
        ASSERT_NE(nullptr, audio->FindStream(name, false));
    }
};

TEST_F(AudioPools, VoicesAndStreamBuffersComeBackLastInFirstOut)
{
    EXPECT_EQ(size_t(lmAudio::kBufferCount), audio->FreeBuffers().size());
    EXPECT_EQ(size_t(lmAudio::kSoundVoiceCount), audio->FreeSoundVoices().size());
    EXPECT_EQ(size_t(lmAudio::kStreamVoiceCount), audio->FreeStreamVoices().size());
    LoadToneClip("tone");
    LoadToneStream("music");

    // A clip takes voice 0 and then voice 1 from the back; stopping puts
    // voice 0 and then voice 1 back, so the next clip gets them swapped.
    std::vector<uint32_t> voices = audio->FreeSoundVoices();
    const uint32_t last = voices.back(), beforeLast = voices[voices.size() - 2];
    lmAudioSource* first = scene->PlaySnd("tone", 0, 0, false, 1, false);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(last, first->voices[0]);
    EXPECT_EQ(beforeLast, first->voices[1]);
    first->Stop();
    voices = audio->FreeSoundVoices();
    EXPECT_EQ(beforeLast, voices.back());
    lmAudioSource* second = scene->PlaySnd("tone", 0, 0, false, 1, false);
    EXPECT_EQ(beforeLast, second->voices[0]);
    EXPECT_EQ(last, second->voices[1]);

    // A stream takes its voice and four buffers from the back and returns
    // them in slot order, so the next stream gets the same names reversed.
    const std::vector<uint32_t> buffers = audio->FreeBuffers();
    lmAudioSource* music = scene->PlayStream("music", 1, 0, 0, false, 1);
    ASSERT_TRUE(music->active);
    EXPECT_EQ(audio->FreeStreamVoices().size(), size_t(lmAudio::kStreamVoiceCount - 1));
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(buffers[buffers.size() - 1 - slot], music->buffers[slot]) << slot;
    const uint32_t voice = music->voices[0];
    music->Stop();
    EXPECT_EQ(buffers.size(), audio->FreeBuffers().size());
    EXPECT_EQ(voice, audio->FreeStreamVoices().back());
    lmAudioSource* again = scene->PlayStream("music", 1, 0, 0, false, 1);
    EXPECT_EQ(voice, again->voices[0]);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ(music->buffers[3 - slot], again->buffers[slot]) << slot;

    // Clip loads take from the front, for good.
    const uint32_t front = audio->FreeBuffers()[0], next = audio->FreeBuffers()[1];
    LoadToneClip("other");
    EXPECT_EQ(front, audio->FindClip("other")->left);
    EXPECT_EQ(next, audio->FindClip("other")->right);

    for (lmAudioSource* s : {first, second, music, again})
        s->Release();
}

TEST_F(AudioPools, AReloadedClipGivesItsBuffersBackOnceNoVoicePlaysThem)
{
    LoadToneClip("loop", 4410);
    const size_t pool = audio->FreeBuffers().size();
    const lmAudioClip old = *audio->FindClip("loop");
    lmAudioSource* playing = scene->PlaySnd("loop", 0, 0, true, 1, false);
    ASSERT_NE(nullptr, playing);

    // Reloaded while a voice plays it: the old buffers wait for that voice,
    // which plays on undisturbed.
    audio->LoadClip("", "loop");
    EXPECT_EQ(pool - 2, audio->FreeBuffers().size());
    EXPECT_EQ(AL_PLAYING, SourceInt(playing->voices[0], AL_SOURCE_STATE));
    EXPECT_EQ(ALint(old.left), SourceInt(playing->voices[0], AL_BUFFER));
    EXPECT_EQ(AL_NO_ERROR, alGetError());

    playing->Stop();
    EXPECT_EQ(pool, audio->FreeBuffers().size());
    EXPECT_EQ(old.left, audio->FreeBuffers()[0]);
    EXPECT_EQ(old.right, audio->FreeBuffers()[1]);

    for (int i = 0; i < 999; ++i)
        audio->LoadClip("", "loop");
    EXPECT_EQ(pool, audio->FreeBuffers().size());
    // The last load still plays.
    lmAudioSource* after = scene->PlaySnd("loop", 0, 0, false, 1, false);
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(8820, BufferInt(after->buffers[0], AL_SIZE));
    playing->Release();
    after->Release();
}

TEST_F(AudioPools, WithEveryVoiceBusyPlaySoundTakesThisScenesOldestPlainClipOrReturnsNull)
{
    LoadToneClip("long", 4 * 44100);
    LoadToneStream("music");
    lmAudioScene* loops = new lmAudioScene(audio);

    // One scene holds only a loop and a stream, the other a silent stream
    // (its name is not filed) and 63 plain clips: every sound voice is busy.
    lmAudioSource* loop = loops->PlaySnd("long", 0, 0, true, 1, false);
    lmAudioSource* music = loops->PlayStream("music", 1, 0, 0, true, 1);
    lmAudioSource* silent = scene->PlayStream("unfiled", 1, 0, 0, false, 1);
    std::vector<lmAudioSource*> plain;
    for (int i = 0; i < 63; ++i)
        plain.push_back(scene->PlaySnd("long", 0, 0, false, 1, false));
    ASSERT_NE(nullptr, plain.back());
    ASSERT_EQ(0u, audio->FreeSoundVoices().size());

    // The scene with only a loop and a stream has nothing it may take.
    Output out;
    EXPECT_EQ(nullptr, loops->PlaySnd("long", 0, 0, false, 1, false));
    out.Stop();
    EXPECT_EQ("Can't play sound, no sources free!\n", out.Stdout());
    EXPECT_EQ("", out.Log());
    EXPECT_TRUE(loop->IsPlaying());
    EXPECT_TRUE(music->active);

    // The other scene stops and drops its oldest plain clip, and only that;
    // the silent source before it holds no voice to give.
    lmAudioSource* fresh = scene->PlaySnd("long", 0, 0, false, 1, false);
    ASSERT_NE(nullptr, fresh);
    EXPECT_FALSE(plain[0]->active);
    EXPECT_TRUE(plain[1]->active);
    EXPECT_EQ(1, plain[0]->GetRefCount());
    ASSERT_EQ(64u, scene->GetSources().size());
    EXPECT_EQ(silent, scene->GetSources()[0]);
    EXPECT_EQ(plain[1], scene->GetSources()[1]);
    EXPECT_EQ(fresh, scene->GetSources().back());

    for (lmAudioSource* s : plain)
        s->Release();
    for (lmAudioSource* s : {loop, music, silent, fresh})
        s->Release();
    loops->Release();
}

TEST_F(AudioPools, SourcesThatOutliveTheDeviceAreSilentAndSafeToCall)
{
    LoadToneClip("tone");
    LoadToneStream("music");
    lmAudioSource* clip = scene->PlaySnd("tone", 0, 0, true, 1, true);
    lmAudioSource* music = scene->PlayStream("music", 1, 0, 0, true, 1);
    scene->Release();
    scene = nullptr;
    ASSERT_EQ(1, clip->GetRefCount());
    delete audio;
    audio = nullptr;
    for (lmAudioSource* s : {clip, music}) {
        EXPECT_EQ(nullptr, s->owner);
        EXPECT_FALSE(s->IsPlaying());
        s->UpdateTransform(1, lmVector3(), lmVector3());
        s->Update();
        s->Stop();
        s->Release();
    }
}

TEST(AudioWithoutDevice, NothingLoadsAndEveryPlayIsSilent)
{
    // The state a failed start-up leaves: no context, empty pools.
    mkdir("content", 0755);
    mkdir("content/audio", 0755);
    WriteSound("quiet.ogg", TwEncodeOggVorbis(TwSineTone(4410, 440.0, 44100, 8000.0, 2), 2, 44100));
    lmAudio audio;
    lmAudioScene* scene = new lmAudioScene(&audio);
    audio.LoadClip("", "quiet");
    audio.LoadStream("", "quiet", 0);
    EXPECT_EQ(nullptr, audio.FindClip("quiet"));
    EXPECT_NE(nullptr, audio.FindStream("quiet", false));
    EXPECT_EQ(nullptr, scene->PlaySnd("quiet", 0, 0, false, 1, true));
    lmAudioSource* stream = scene->PlayStream("quiet", 1, 0, 0, true, 1);
    ASSERT_NE(nullptr, stream);
    EXPECT_FALSE(stream->active);
    EXPECT_FALSE(stream->IsPlaying());
    scene->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3());
    EXPECT_TRUE(scene->GetSources().empty());
    stream->Stop();
    stream->Release();
    scene->Release();
}

} // namespace
