#pragma once
// One playing sound: a clip on two voices (its left and right channels
// placed apart in the stereo field) or a stream on one voice that the
// streaming thread feeds. Scenes list and update their sources; scripts hold
// them as "lm_sound". The setters only store: position, volume, time scale
// and the positional flag reach OpenAL at the next transform update.
#include "audio/lmAudioStream.h"
#include "audio/lmAudioStreamDecoder.h"
#include "core/lmRefCounted.h"
#include "core/lmVector3.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class lmAudio;
class lmCheckpoint;
class lmForkState;

class lmAudioSource : public lmRefCounted {
public:
    // A silent source: it holds nothing until a play call gives it voices.
    // owner may be null (the dummy sources of a muted scene).
    explicit lmAudioSource(lmAudio* owner);
    ~lmAudioSource() override;
    lmAudioSource(const lmAudioSource&) = delete;
    lmAudioSource& operator=(const lmAudioSource&) = delete;

    // Save states: a silent source of the script host's audio device, known
    // to it as live (volume 0, not positional), and its record
    // (lmAudioSaveState.cpp): name, volume, time scale and script mark. A
    // loaded source never plays; the next update of a scene listing it
    // drops it.
    explicit lmAudioSource(lmCheckpoint& checkpoint);
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmAudioFork.cpp): a silent source with the name, volume, time
    // scale and script mark.
    lmAudioSource* Tidemod_Fork(lmForkState& state, lmAudioSource* destination);

    // Gain, pitch and pan from the position, the listener, the group volume,
    // the group's time scale and the source's own. The second vector is
    // passed along by every caller and has no effect.
    void UpdateTransform(float groupTimeScale, const lmVector3& listener, const lmVector3& second);
    // A running stream plays while its buffers circulate, looping or not; a
    // looping clip always plays; otherwise voice 0 must be playing.
    bool IsPlaying();
    // Final: voices and buffers go back to the device; never restarts.
    void Stop();
    // Marks the source inactive and hands its voices back.
    void RestoreSources();
    // Streams: takes the played buffers off the voice and asks the streaming
    // thread to refill them.
    void Update();

    void SetPosition(float px, float py) { x = px; y = py; }
    void SetVolume(float v) { volume = v; }
    float GetVolume() const { return volume; }
    void SetTimeScale(float scale) { timeScale = scale; }
    float GetTimeScale() const { return timeScale; }
    void SetIsScript(bool mark) { scriptMark = mark; }
    bool IsScript() const { return scriptMark; }
    void SetPositional(bool on) { positional = on; }
    bool GetPositional() const { return positional; }
    std::string GetSoundName() const { return soundName; }

    lmAudio* owner;
    std::string soundName;
    int32_t group = 0;  // 1 music, 2 ambience, anything else effects
    float x = 0.0f;
    float y = 0.0f;
    float volume = 1.0f;
    bool loop = false;
    bool positional = true;
    bool scriptMark = false;
    float timeScale = 1.0f;
    // A clip uses slot 0 for its left buffer and slot 2 for its right; a
    // stream owns all four.
    uint32_t buffers[4] = {};
    // A clip holds two sound voices; a stream only the first, a stream voice.
    uint32_t voices[2] = {};
    bool active = false;
    bool stream = false;
    // Stream only. Once the stream has started, the decoder and the stream
    // copy are used under the decode lock, which only the streaming thread
    // waits on (a stop that finds it taken leaves closing the decoder to the
    // thread); the pending count and the streaming flag are also read
    // without any lock.
    std::atomic<int32_t> pending{0};
    lmAudioStreamDecoder decoder;
    lmAudioStream streamCopy;
    std::mutex decodeLock;
    int32_t rate = 0;
    std::atomic<bool> streaming{false};
};
