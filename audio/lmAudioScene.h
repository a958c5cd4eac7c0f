#pragma once
// The sounds of one game scene: every clip and stream it starts is listed
// (oldest first, one reference each), updated from one listener, dropped
// once finished, muted or stopped together, and handed to another scene on
// request. Nothing updates a scene by itself: UpdateSounds, called by the
// scripts, is the only place where finished sources are dropped and
// transforms reach OpenAL; it also hands played stream buffers back for
// refilling, which the streaming thread does by itself as well, so streams
// play on between updates that come late. Script type "lm_audio_scene",
// tracked by the script collector.
#include "core/lmRefCounted.h"
#include "core/lmVector3.h"

#include <cstdint>
#include <string>
#include <vector>

class lmAudio;
class lmCheckpoint;
class lmForkState;
class lmAudioSource;

class lmAudioScene : public lmRefCounted {
public:
    explicit lmAudioScene(lmAudio* owner);
    ~lmAudioScene() override;
    lmAudioScene(const lmAudioScene&) = delete;
    lmAudioScene& operator=(const lmAudioScene&) = delete;

    // Save states: an empty scene of the script host's audio device (time
    // scales 0 until read), and its record (lmAudioSaveState.cpp): time
    // scales, listener, second vector, mute flags and the listed sources,
    // which are read as they are: none is started, stopped or registered.
    explicit lmAudioScene(lmCheckpoint& checkpoint);
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmAudioFork.cpp): the settings, and the forks of the listed
    // sources, silent.
    lmAudioScene* Tidemod_Fork(lmForkState& state, lmAudioScene* destination);

    // The source's creation reference goes to the caller, who must release
    // it; the list keeps one of its own. Null for an unknown clip or when no
    // two voices can be had even after taking this scene's oldest plain clip.
    lmAudioSource* PlaySnd(const std::string& name, float x, float y, bool loop, float volume, bool positional);
    // Never null: a stream that cannot play is a silent source that the next
    // update drops.
    lmAudioSource* PlayStream(const std::string& name, uint32_t group, float x, float y, bool loop, float volume);
    lmAudioSource* PlayScriptStream(const std::string& name, uint32_t group, float x, float y, bool loop,
                                    float volume);
    void UpdateSounds(float effects, float music, float ambience, const lmVector3& listener,
                      const lmVector3& second);
    // Sticky until Mute(false, false); stops and drops what it mutes.
    void Mute(bool sounds, bool streams);
    // Moves every source of the other scene to the end of this one's list.
    void ReparentSources(lmAudioScene* other);
    // Stops every playing, script-marked source that streams or loops; they
    // stay listed until the next update.
    void StopScriptAudio();
    // A release pass stops each source before releasing it.
    void EnumRefs(lmEnumContext* context) override;

    // Effects 0, music 1, ambience 2; any other group 1.0.
    float GetTimeScale(uint32_t group) const;
    const std::vector<lmAudioSource*>& GetSources() const { return sources; }
    const lmVector3& GetListener() const { return listener; }
    bool GetMuteSounds() const { return muteSounds; }
    bool GetMuteStreams() const { return muteStreams; }

private:
    lmAudioSource* List(lmAudioSource* source);
    void StopAndReleaseAll();

    lmAudio* owner;
    std::vector<lmAudioSource*> sources;
    float effectsTimeScale = 1.0f;
    float musicTimeScale = 1.0f;
    float ambienceTimeScale = 1.0f;
    lmVector3 listener;
    lmVector3 secondVector;
    bool muteSounds = false;
    bool muteStreams = false;
};
