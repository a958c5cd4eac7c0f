#include "audio/lmAudioSource.h"

#include "audio/lmAudio.h"
#include "audio/lmThreadAudio.h"

#include <AL/al.h>

#include <cmath>
#include <mutex>

namespace {

// A pan position clamped to -1..1; a result that is not a number counts as 1.
float ClampPan(float t)
{
    if (std::isnan(t))
        return 1.0f;
    return t < -1.0f ? -1.0f : (t > 1.0f ? 1.0f : t);
}

void PlaceVoice(ALuint voice, float t)
{
    const float s = std::sqrt(1.0f - t * t);
    alSource3f(voice, AL_POSITION, 100.0f * t, 0.0f, 100.0f * s);
    alSource3f(voice, AL_DIRECTION, -t, 0.0f, -s);
    alSource3f(voice, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
}

} // namespace

lmAudioSource::lmAudioSource(lmAudio* device) : owner(device)
{
    if (owner)
        owner->AddLiveSource(this);
}

lmAudioSource::~lmAudioSource()
{
    Stop();
    if (owner)
        owner->RemoveLiveSource(this);
}

void lmAudioSource::UpdateTransform(float groupTimeScale, const lmVector3& listener, const lmVector3&)
{
    if (!active)
        return;
    lmVector3 d(0.0f, 0.0f, 400.0f);
    if (positional) {
        const float z = 400.0f - listener.z;
        d = lmVector3(x - listener.x, y - listener.y, z > 100.0f ? z : 100.0f);
    }
    const float distance = d.Length() / 512.0f;
    float gain = 0.9666666f;
    if (!(distance <= 1.0f)) {
        // Not a number stays one here, and the gain check below silences it.
        gain = 1.3f - distance / 3.0f;
        gain = gain < 0.0f ? 0.0f : (gain > 1.0f ? 1.0f : gain);
    }
    if (stream && !positional)
        gain = 1.0f;
    gain *= owner->GetGroupVolume(group);

    // Below the smallest pitch the sound is silent on both voices, and OpenAL
    // never sees a negative (or not-a-number) pitch.
    const float pitch = groupTimeScale * timeScale;
    if (!(pitch >= 0.00001f))
        gain = 0.0f;
    const float alPitch = pitch > 0.0f ? pitch : 0.0f;
    // OpenAL refuses a negative gain and would keep the previous one.
    float alGain = volume * gain;
    if (!(alGain >= 0.0f))
        alGain = 0.0f;

    alSourcef(voices[0], AL_GAIN, alGain);
    alSourcef(voices[0], AL_PITCH, alPitch);
    if (stream && !positional)
        return;

    // The listener's z sets the width of the stereo field; the smallest
    // normal float keeps a listener at z = 0 a hard pan rather than 0 / 0.
    const float width = -20.0f * listener.z + 1.1754944e-38f;
    const float dx = positional ? d.x : 0.0f;
    PlaceVoice(voices[0], ClampPan((dx - 200.0f) / width));
    if (stream)
        return;
    PlaceVoice(voices[1], ClampPan((dx + 200.0f) / width));
    alSourcef(voices[1], AL_GAIN, alGain);
    alSourcef(voices[1], AL_PITCH, alPitch);
}

bool lmAudioSource::IsPlaying()
{
    // A stream whose buffers all failed has finished, even when it loops.
    if (stream && streaming)
        return pending.load() != 0;
    if (loop)
        return true;
    if (!active)
        return false;
    ALint state = 0;
    alGetSourcei(voices[0], AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void lmAudioSource::Stop()
{
    std::recursive_mutex* lock = owner ? owner->GetThreadAudioLock() : nullptr;
    std::unique_lock<std::recursive_mutex> hold;
    if (lock)
        hold = std::unique_lock<std::recursive_mutex>(*lock);
    if (active) {
        alSourceStop(voices[0]);
        if (!stream)
            alSourceStop(voices[1]);
        if (stream && streaming) {
            streaming = false;
            ALint queued = 0;
            alGetSourcei(voices[0], AL_BUFFERS_QUEUED, &queued);
            for (ALint i = 0; i < queued; ++i) {
                ALuint buffer = 0;
                alSourceUnqueueBuffers(voices[0], 1, &buffer);
            }
            owner->ReturnStreamBuffers(buffers);
            // Not while the streaming thread decodes from it: the thread
            // closes it once it sees the stream stopped.
            if (decodeLock.try_lock()) {
                decoder.Close();
                decodeLock.unlock();
            }
        }
        RestoreSources();
    }
    streaming = false;
    loop = false;
    stream = false;
}

void lmAudioSource::RestoreSources()
{
    active = false;
    const int count = stream ? 1 : 2;
    for (int v = 0; v < count; ++v) {
        alSourceStop(voices[v]);
        alSourceRewind(voices[v]);
        alSourcei(voices[v], AL_BUFFER, 0);
        alSourceStop(voices[v]);
    }
    if (stream) {
        owner->ReturnStreamVoice(voices[0]);
    } else {
        owner->ReturnSoundVoices(voices[0], voices[1]);
        owner->DetachClipBuffers(buffers[0], buffers[2]);
    }
}

void lmAudioSource::Update()
{
    if (!stream || !streaming)
        return;
    // The streaming thread restarts a voice that ran dry, which makes every
    // buffer queued on it pending again: the processed buffers are counted
    // and unqueued under the thread's lock, so that none of them has become
    // pending in between, and handed back to it once the lock is free (a
    // full ring waits for the thread, which needs the lock).
    ALuint played[lmAudio::kStreamBuffers] = {};
    ALint count = 0;
    {
        std::recursive_mutex* lock = owner->GetThreadAudioLock();
        std::unique_lock<std::recursive_mutex> hold;
        if (lock)
            hold = std::unique_lock<std::recursive_mutex>(*lock);
        ALint processed = 0;
        alGetSourcei(voices[0], AL_BUFFERS_PROCESSED, &processed);
        for (; count < processed && count < lmAudio::kStreamBuffers; ++count)
            alSourceUnqueueBuffers(voices[0], 1, &played[count]);
    }
    lmThreadAudio* thread = owner->GetThread();
    for (ALint i = 0; i < count; ++i) {
        if (thread && thread->running) {
            uint32_t name = played[i];
            thread->AddRequest(&name, this, &decoder, rate);
        }
    }
}
