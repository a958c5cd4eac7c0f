#pragma once
// The engine's one audio device: the OpenAL device and context, fixed pools
// of buffers and voices handed out through free lists, the three group
// volumes, the loaded clips, the streams read from the content folder, the
// streams handed over by scripts, and the streaming thread that decodes
// playing streams. Every OpenAL buffer and source is made by Initialise;
// playing, stopping and loading only move names between the free lists.
//
// Script entry points reach it under the script host's lock; the free lists
// have a small lock of their own as well, because a stream source may be
// stopped on the streaming thread when that thread drops its last reference.
#include "audio/lmAudioClip.h"
#include "audio/lmAudioStream.h"
#include "core/lmVector3.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class lmAudioSource;
class lmAudioStreamDecoder;
class lmThreadAudio;

class lmAudio {
public:
    static constexpr int kBufferCount = 960;
    static constexpr int kSoundVoiceCount = 128;
    static constexpr int kStreamVoiceCount = 16;
    static constexpr int kStreamBuffers = 4;
    static constexpr uint32_t kDecodeBufferSize = 0x6000;

    // Empty tables and lists, group volumes 1.0, the decode buffer; no
    // OpenAL call.
    lmAudio();
    // Stops the streaming thread and releases what its ring still holds,
    // frees the decode buffer, stops the sources still alive and cuts them
    // loose (they stay silent and safe to call), deletes every OpenAL source
    // and buffer, destroys the context and closes the device.
    ~lmAudio();
    lmAudio(const lmAudio&) = delete;
    lmAudio& operator=(const lmAudio&) = delete;

    // Opens the default device, makes the pools and starts the streaming
    // thread; at the first failure it writes one debug line and stops there,
    // and the game goes on without sound. True when every step succeeded.
    bool Initialise();
    bool IsInitialised() const { return thread != nullptr; }

    // Decodes content/audio/<folder><name>.ogg (else .wav) into two buffers
    // taken from the front of the free list and files the clip under name,
    // also when neither file decodes (it then plays silence). A reloaded
    // clip's old buffers go back to the pool once no voice plays them.
    void LoadClip(const std::string& folder, const std::string& name);
    // Reads content/audio/<folder><name>.ogg whole and files it as stream
    // name; nothing when the file cannot be opened.
    void LoadStream(const std::string& folder, const std::string& name, uint32_t loopSample);
    // Files a buffer of Ogg Vorbis bytes as script stream name (its own
    // reference), or a copy of the bytes.
    void LoadScriptStream(lmImmutableRefBuffer* data, const std::string& name, uint32_t loopSample);
    void LoadScriptStream(const std::string& bytes, const std::string& name, uint32_t loopSample);
    // Playing sources keep their own reference to the bytes and play on.
    void ClearScriptSounds();

    // The streaming thread's recursive lock, or null without a thread.
    std::recursive_mutex* GetThreadAudioLock();

    // A new source playing the clip (creation reference to the caller), or
    // null for an unknown clip or with fewer than two free sound voices.
    lmAudioSource* PlayClipAt(const std::string& name, float x, float y, float groupTimeScale,
                              const lmVector3& listener, const lmVector3& second, bool loop, float volume,
                              bool positional);
    // A new source playing the stream (creation reference to the caller),
    // never null: silent when the name is not filed or no stream voice and
    // four buffers are free.
    lmAudioSource* PlayStreamAt(const std::string& name, uint32_t group, float x, float y, float groupTimeScale,
                                const lmVector3& listener, const lmVector3& second, bool loop, float volume,
                                bool fromScriptStreams);
    // Opens the source's decoder, asks the thread to fill its four buffers
    // and lists it with the thread, which refills them from then on.
    void StartSourceStream(lmAudioSource* source);
    // Streaming thread only, in two steps so that no lock is held while it
    // decodes: the next piece of the stream into the decode buffer (its
    // length in bytes, 0 when nothing more plays), then that piece into the
    // buffer, true when OpenAL accepted it.
    uint32_t DecodePiece(lmAudioStreamDecoder* decoder, bool loop);
    bool UploadPiece(uint32_t buffer, int channels, uint32_t filled, int32_t rate);

    // Group 2 ambience, group 1 music, any other effects.
    float GetGroupVolume(int32_t group) const;

    // The free lists. Voices and stream buffers come off the back and go
    // back to the back, so they are reused last-in first-out; clip buffers
    // come off the front.
    bool TakeSoundVoices(uint32_t* voice0, uint32_t* voice1);
    void ReturnSoundVoices(uint32_t voice0, uint32_t voice1);
    bool TakeStream(uint32_t* voice, uint32_t buffers[kStreamBuffers]);
    void ReturnStreamBuffers(const uint32_t buffers[kStreamBuffers]);
    void ReturnStreamVoice(uint32_t voice);
    // A clip's voices let go of its buffers: buffers of a replaced clip that
    // no voice plays any more go back to the front of the buffer list.
    void AttachClipBuffers(uint32_t left, uint32_t right);
    void DetachClipBuffers(uint32_t left, uint32_t right);
    size_t FreeSoundVoiceCount() const;
    std::vector<uint32_t> FreeBuffers() const;
    std::vector<uint32_t> FreeSoundVoices() const;
    std::vector<uint32_t> FreeStreamVoices() const;

    // Every source made by this device, from its play call to its destructor.
    void AddLiveSource(lmAudioSource* source);
    void RemoveLiveSource(lmAudioSource* source);

    const lmAudioClip* FindClip(const std::string& name) const;
    const lmAudioStream* FindStream(const std::string& name, bool fromScriptStreams) const;
    lmThreadAudio* GetThread() const { return thread; }
    ALCdevice* GetDevice() const { return device; }
    ALCcontext* GetContext() const { return context; }
    const ov_callbacks& GetCallbacks() const { return callbacks; }

    // The decoder's callbacks over an lmAudioStream's bytes, in the order the
    // library expects them.
    static size_t VorbisRead(void* destination, size_t size, size_t count, void* stream);
    static int VorbisSeek(void* stream, ogg_int64_t offset, int whence);
    static int VorbisClose(void* stream);
    static long VorbisTell(void* stream);
    static const ov_callbacks& VorbisCallbacks();

    // True when folder and name stay inside content/audio: no "..", no
    // absolute path, no backslash and no NUL.
    static bool IsSafeSoundPath(const std::string& folder, const std::string& name);

    float volumeEffects = 1.0f;
    float volumeMusic = 1.0f;
    float volumeAmbience = 1.0f;

private:
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    lmThreadAudio* thread = nullptr;
    uint32_t bufferNames[kBufferCount] = {};
    uint32_t soundVoiceNames[kSoundVoiceCount] = {};
    uint32_t streamVoiceNames[kStreamVoiceCount] = {};
    bool buffersMade = false;
    bool soundVoicesMade = false;
    bool streamVoicesMade = false;
    std::map<std::string, lmAudioClip> clips;
    std::map<std::string, lmAudioStream> streams;
    std::map<std::string, lmAudioStream> scriptStreams;
    mutable std::mutex poolLock;
    std::deque<uint32_t> freeSoundVoices;
    std::deque<uint32_t> freeStreamVoices;
    std::deque<uint32_t> freeBuffers;
    // Clip buffers by how many voices play them, and the replaced clips'
    // buffers waiting for their last voice.
    std::map<uint32_t, int> clipBufferUse;
    std::set<uint32_t> retiredBuffers;
    std::set<lmAudioSource*> liveSources;
    char* decodeBuffer = nullptr;
    ov_callbacks callbacks{};

    void RetireClipBuffers(const lmAudioClip& clip);
};
