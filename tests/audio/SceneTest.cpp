// Audio scenes: the list of sources, what the update drops, muting,
// handing sources over, stopping script audio, and the release pass.
#include "tests/audio/AudioTestSupport.h"

#include <vector>

using namespace twaudio;

namespace {

// Gives the tests a device and a scene from AudioTest, plus sounds chosen by length. "long" has
// four seconds of frames, so it is still playing when a test checks it; "blip" has 441 frames, so
// a test can wait for its end. A source here has up to two holders, the scene's list and the test.
// The tests therefore release their own handle at the end, whatever the scene did with the source.
class AudioScenes : public AudioTest {
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the loads below would run on a device that failed to start.
        if (HasFatalFailure())
            return;
        LoadToneClip("long", 4 * 44100);
        LoadToneClip("blip", 441);
        WriteSound("music.ogg", TwEncodeOggVorbis(TwSineTone(5 * 44100, 330.0, 44100, 8000.0, 2), 2, 44100));
        audio->LoadStream("", "music", 0);
    }

    bool Listed(lmAudioScene* in, lmAudioSource* s) const
    {
        const auto& list = in->GetSources();
        return std::find(list.begin(), list.end(), s) != list.end();
    }

    // Sources that have stopped or finished stay listed until UpdateSounds runs, so tests call
    // this between checking that a source is silent and checking that it is gone.
    void Update(lmAudioScene* in) { in->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3()); }

    // A clip holds two voices, left and right, so one clip shifts this count by 2.
    size_t FreeVoices() const { return audio->FreeSoundVoices().size(); }
};

TEST_F(AudioScenes, PlayCallsListTheSourceAndHandTheCallerTheCreationReference)
{
    lmAudioSource* clip = scene->PlaySnd("long", 10, 20, false, 0.5f, true);
    lmAudioSource* unknownStream = scene->PlayStream("nothing", 1, 0, 0, true, 1);
    // An unknown clip name gives null, while the unknown stream name above still gives a source,
    // listed but silent.
    EXPECT_EQ(nullptr, scene->PlaySnd("nothing", 0, 0, false, 1, true));
    ASSERT_NE(nullptr, clip);
    // One reference belongs to the caller and one to the list; the update below drops the list's,
    // which takes the silent stream from 2 to 1.
    EXPECT_EQ(2, clip->GetRefCount());
    EXPECT_EQ(2, unknownStream->GetRefCount());
    EXPECT_EQ("long", clip->GetSoundName());
    EXPECT_EQ(0.5f, clip->GetVolume());
    EXPECT_TRUE(clip->GetPositional());
    EXPECT_TRUE(clip->IsPlaying());
    EXPECT_FALSE(unknownStream->IsPlaying());

    // The silent stream goes at the next update; the clip stays.
    Update(scene);
    EXPECT_EQ(1, unknownStream->GetRefCount());
    EXPECT_TRUE(Listed(scene, clip));
    EXPECT_FALSE(Listed(scene, unknownStream));
    clip->Release();
    unknownStream->Release();
}

TEST_F(AudioScenes, AFinishedClipIsDroppedByTheNextUpdateOnly)
{
    lmAudioSource* blip = scene->PlaySnd("blip", 0, 0, false, 1, false);
    ASSERT_TRUE(WaitUntil([&] { return !blip->IsPlaying(); }));
    EXPECT_TRUE(Listed(scene, blip));
    // Counted after the blip has ended but before the update: a finished clip keeps its two voices
    // until the update gives them back.
    const size_t voices = FreeVoices();
    Update(scene);
    EXPECT_FALSE(Listed(scene, blip));
    EXPECT_EQ(voices + 2, FreeVoices());
    // The caller's handle outlives the list's: a stopped source with its name.
    EXPECT_EQ(1, blip->GetRefCount());
    EXPECT_EQ("blip", blip->GetSoundName());
    blip->Stop();
    blip->Stop();
    EXPECT_FALSE(blip->IsPlaying());
    blip->Release();
}

TEST_F(AudioScenes, StoppedLoopsNoLongerPlay)
{
    // Looped, because a single pass of 441 frames could end by itself and hide whether Stop() did
    // anything.
    lmAudioSource* loop = scene->PlaySnd("blip", 0, 0, true, 1, false);
    EXPECT_TRUE(loop->IsPlaying());
    loop->Stop();
    EXPECT_FALSE(loop->IsPlaying());
    EXPECT_FALSE(loop->active);
    loop->Release();
}

TEST_F(AudioScenes, MutingSilencesWhatItNamesUntilUnmuted)
{
    lmAudioSource* clip = scene->PlaySnd("long", 0, 0, true, 1, false);
    lmAudioSource* music = scene->PlayStream("music", 1, 0, 0, true, 1);

    // Muted sounds: new clips are silent, unlisted dummies; the stream plays
    // on but no longer follows the updates.
    scene->Mute(true, false);
    EXPECT_FALSE(clip->active);
    const size_t voices = FreeVoices();
    lmAudioSource* dummy = scene->PlaySnd("long", 0, 0, true, 1, false);
    ASSERT_NE(nullptr, dummy);
    EXPECT_FALSE(dummy->IsPlaying());
    EXPECT_EQ(nullptr, dummy->owner);
    EXPECT_FALSE(Listed(scene, dummy));
    // The dummy took no voices, so the count is the one read just after muting.
    EXPECT_EQ(voices, FreeVoices());
    EXPECT_TRUE(Listed(scene, music));
    ALfloat before = -1, after = -1;
    alGetSourcef(music->voices[0], AL_GAIN, &before);
    // The new volume must not reach the voice: equal gains show that neither SetVolume nor the
    // update wrote it.
    music->SetVolume(0.25f);
    Update(scene);
    alGetSourcef(music->voices[0], AL_GAIN, &after);
    EXPECT_EQ(before, after);
    EXPECT_TRUE(music->IsPlaying());

    // Muted streams: streams stop and go, clips play on.
    scene->Mute(false, false);
    // Started while nothing is muted; under muted sounds it would be another dummy.
    lmAudioSource* clip2 = scene->PlaySnd("long", 0, 0, true, 1, false);
    scene->Mute(false, true);
    EXPECT_FALSE(music->active);
    // Muting unlists the stream at once, with no update in between.
    EXPECT_FALSE(Listed(scene, music));
    EXPECT_TRUE(clip2->IsPlaying());
    lmAudioSource* silentStream = scene->PlayStream("music", 1, 0, 0, true, 1);
    EXPECT_FALSE(silentStream->active);
    EXPECT_FALSE(Listed(scene, silentStream));
    for (lmAudioSource* s : {clip, music, dummy, clip2, silentStream})
        s->Release();
}

TEST_F(AudioScenes, ReparentingMovesTheOtherScenesSourcesToTheEnd)
{
    lmAudioScene* other = new lmAudioScene(audio);
    lmAudioSource* mine = scene->PlaySnd("long", 0, 0, false, 1, false);
    lmAudioSource* theirs = other->PlaySnd("long", 0, 0, false, 1, false);
    lmAudioSource* theirStream = other->PlayStream("music", 1, 0, 0, false, 1);
    // Handing a scene to itself, or passing null, must change nothing: the list keeps its one
    // source.
    scene->ReparentSources(scene);
    scene->ReparentSources(nullptr);
    EXPECT_EQ(1u, scene->GetSources().size());

    scene->ReparentSources(other);
    ASSERT_EQ(3u, scene->GetSources().size());
    EXPECT_EQ(mine, scene->GetSources()[0]);
    EXPECT_EQ(theirs, scene->GetSources()[1]);
    EXPECT_EQ(theirStream, scene->GetSources()[2]);
    EXPECT_TRUE(other->GetSources().empty());
    // Still 2, the caller's and one list's: the reference moved along with the source.
    EXPECT_EQ(2, theirs->GetRefCount());
    // The other scene no longer reaches them, even when it is released.
    other->ReleaseAllReferences();
    other->Release();
    EXPECT_TRUE(theirs->IsPlaying());
    EXPECT_TRUE(theirStream->active);
    for (lmAudioSource* s : {mine, theirs, theirStream})
        s->Release();
}

TEST_F(AudioScenes, StopScriptAudioStopsMarkedLoopsAndStreamsOnly)
{
    lmAudioSource* markedClip = scene->PlaySnd("long", 0, 0, false, 1, false);
    lmAudioSource* markedLoop = scene->PlaySnd("long", 0, 0, true, 1, false);
    lmAudioSource* plainLoop = scene->PlaySnd("long", 0, 0, true, 1, false);
    lmAudioSource* markedStream = scene->PlayStream("music", 1, 0, 0, false, 1);
    for (lmAudioSource* s : {markedClip, markedLoop, markedStream})
        s->SetIsScript(true);
    scene->StopScriptAudio();
    // The mark alone is not enough: a clip that doesn't loop is left to run out.
    EXPECT_TRUE(markedClip->IsPlaying());
    EXPECT_FALSE(markedLoop->IsPlaying());
    EXPECT_FALSE(markedStream->IsPlaying());
    EXPECT_TRUE(plainLoop->IsPlaying());
    // Still listed until the next update drops them.
    EXPECT_EQ(4u, scene->GetSources().size());
    Update(scene);
    // Of the four, the marked loop and the marked stream go; the marked clip and the plain loop
    // stay.
    EXPECT_EQ(2u, scene->GetSources().size());
    for (lmAudioSource* s : {markedClip, markedLoop, plainLoop, markedStream})
        s->Release();
}

TEST_F(AudioScenes, AReleasePassStopsEverySourceBeforeReleasingIt)
{
    lmAudioSource* loop = scene->PlaySnd("long", 0, 0, true, 1, false);
    lmAudioSource* music = scene->PlayStream("music", 1, 0, 0, true, 1);
    scene->ReleaseAllReferences();
    EXPECT_TRUE(scene->GetSources().empty());
    EXPECT_FALSE(loop->IsPlaying());
    EXPECT_FALSE(music->IsPlaying());
    // The caller's reference keeps the stopped source valid for these checks.
    EXPECT_EQ(1, loop->GetRefCount());
    // Full pools show that the voices went back during the pass, without waiting for an update.
    EXPECT_EQ(size_t(lmAudio::kSoundVoiceCount), FreeVoices());
    EXPECT_EQ(size_t(lmAudio::kStreamVoiceCount), audio->FreeStreamVoices().size());
    // The scene stays usable; what it lists afterwards goes with it.
    lmAudioSource* later = scene->PlaySnd("long", 0, 0, true, 1, false);
    Update(scene);
    EXPECT_TRUE(later->IsPlaying());
    scene->Release();
    // The fixture holds this pointer too, so it is cleared once the scene's reference is given up.
    scene = nullptr;
    EXPECT_FALSE(later->IsPlaying());
    EXPECT_EQ(1, later->GetRefCount());
    for (lmAudioSource* s : {loop, music, later})
        s->Release();
}

} // namespace
