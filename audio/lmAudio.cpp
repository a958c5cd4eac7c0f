/*
 * Brings up OpenAL, lends its buffers and voices out by name and takes it all down again.
 * Initialise generates the names once and puts them on free lists; the Take calls move them off
 * and the Return calls put them back. Clip buffers are also counted per playing voice, so those of
 * a replaced clip wait in retiredBuffers until the last voice lets go. poolLock guards the lists,
 * the counts and the set of live sources, but not the clip and stream tables.
 */
#include "audio/lmAudio.h"

#include "audio/lmAudioSource.h"
#include "audio/lmThreadAudio.h"
#include "core/HackCout.h"

#include <cstdlib>

lmAudio::lmAudio() : decodeBuffer(static_cast<char*>(std::malloc(kDecodeBufferSize))) {}

lmAudio::~lmAudio()
{
    // The thread ends before the decode buffer it writes goes; requests it
    // never served release their sources while the voices still exist.
    if (thread) {
        thread->Finish();
        delete thread;
        thread = nullptr;
    }
    std::free(decodeBuffer);
    decodeBuffer = nullptr;

    // Sources that scripts or scenes still hold would otherwise reach a
    // device that is gone.
    std::set<lmAudioSource*> live;
    {
        std::lock_guard<std::mutex> hold(poolLock);
        // The set is swapped out and the lock dropped before the sources are stopped: the calls
        // that return voices and buffers take poolLock themselves, and one thread cannot lock a
        // std::mutex twice.
        live.swap(liveSources);
    }
    for (lmAudioSource* source : live) {
        source->Stop();
        // Cleared after Stop, so a source stops while it still has its device.
        source->owner = nullptr;
    }

    // Initialise can end part way, so each group of names is deleted only if its flag says it was
    // made.
    if (context) {
        // Sources first: a buffer still attached to one cannot be deleted.
        if (soundVoicesMade)
            alDeleteSources(kSoundVoiceCount, soundVoiceNames);
        if (streamVoicesMade)
            alDeleteSources(kStreamVoiceCount, streamVoiceNames);
        if (buffersMade)
            alDeleteBuffers(kBufferCount, bufferNames);
        // A context must not be current when it is destroyed, and the device can only be closed
        // once its context is gone.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        context = nullptr;
    }
    if (device) {
        alcCloseDevice(device);
        device = nullptr;
    }
    freeSoundVoices.clear();
    freeStreamVoices.clear();
    freeBuffers.clear();
    clips.clear();
    streams.clear();
    scriptStreams.clear();
}

bool lmAudio::Initialise()
{
    // A second call does not retry once a device is open; it only tells whether the streaming
    // thread runs. If no device could be opened, device is still null and the call tries again.
    if (device)
        return thread != nullptr;

    device = alcOpenDevice(nullptr);
    if (!device) {
        // Without a device there is no context: no OpenAL call may follow.
        // The line says what failed: the game itself goes on.
        lmDbg << "Error initialising. No audio device could be opened: the game runs without sound.\n";
        return false;
    }
    // Pairs of attribute and value, ended by 0. If the device refuses them, the context is tried
    // again with its defaults, so the line logged below does not by itself mean there is no sound.
    const ALCint attributes[] = {ALC_REFRESH, 60, ALC_STEREO_SOURCES, 16, 0};
    context = alcCreateContext(device, attributes);
    if (!context) {
        alcGetError(device);
        context = alcCreateContext(device, nullptr);
        lmDbg << "Audio context create failed\n";
    }
    // The order matters: alGetError may only be asked once a context exists and is current.
    if (!context || alcMakeContextCurrent(context) != ALC_TRUE || alGetError() != AL_NO_ERROR) {
        lmDbg << "Error initialising. The audio device did not start: the game runs without sound.\n";
        return false;
    }

    // At (0, 0, 1) looking along +z with -y up, so +x is to the right.
    const ALfloat position[3] = {0.0f, 0.0f, 1.0f};
    const ALfloat velocity[3] = {0.0f, 0.0f, 0.0f};
    const ALfloat orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    alListenerfv(AL_POSITION, position);
    alListenerfv(AL_VELOCITY, velocity);
    alListenerfv(AL_ORIENTATION, orientation);
    if (alGetError() != AL_NO_ERROR) {
        lmDbg << "Error setting listener.\n";
        return false;
    }

    alGenBuffers(kBufferCount, bufferNames);
    // Reading the error also resets it, so it is kept for the comparisons below.
    const ALenum bufferError = alGetError();
    if (bufferError != AL_NO_ERROR) {
        lmDbg << "Error generating buffers.\n";
        if (bufferError == AL_INVALID_VALUE)
            lmDbg << "INVALID_VALUE" << "\n";
        else if (bufferError == AL_OUT_OF_MEMORY)
            lmDbg << "OUT_OF_MEMORY" << "\n";
        else
            lmDbg << "......\n";
        return false;
    }
    buffersMade = true;

    alGenSources(kSoundVoiceCount, soundVoiceNames);
    soundVoicesMade = alGetError() == AL_NO_ERROR;
    // Each group has its own flag, so if the stream voices fail, the destructor still deletes the
    // sound voices.
    if (soundVoicesMade) {
        alGenSources(kStreamVoiceCount, streamVoiceNames);
        streamVoicesMade = alGetError() == AL_NO_ERROR;
    }
    if (!soundVoicesMade || !streamVoicesMade) {
        lmDbg << "Error generating sources.\n";
        return false;
    }

    {
        // If the buffers were named 1 to 960, the list would run from 960 at the front to 1 at the
        // back. Streams take from the back and clips from the front, so the two work from opposite
        // ends.
        std::lock_guard<std::mutex> hold(poolLock);
        // Each name goes in at the front, so the last one made is first.
        for (uint32_t name : bufferNames)
            freeBuffers.push_front(name);
        for (uint32_t name : soundVoiceNames)
            freeSoundVoices.push_front(name);
        for (uint32_t name : streamVoiceNames)
            freeStreamVoices.push_front(name);
    }
    callbacks = VorbisCallbacks();

    thread = new lmThreadAudio(this);
    thread->Run(nullptr);
    // Without a running thread the pointer goes back to null, which is how IsInitialised and
    // GetThreadAudioLock tell that there is no streaming.
    if (!thread->thread) {
        lmDbg << "Audio: the streaming thread could not start\n";
        thread->running = false;
        delete thread;
        thread = nullptr;
        return false;
    }
    return true;
}

std::recursive_mutex* lmAudio::GetThreadAudioLock()
{
    return thread ? &thread->GetLock() : nullptr;
}

float lmAudio::GetGroupVolume(int32_t group) const
{
    if (group == 2)
        return volumeAmbience;
    if (group == 1)
        return volumeMusic;
    return volumeEffects;
}

// Takes both voices or none: when it returns false, the list and the outputs are untouched.
bool lmAudio::TakeSoundVoices(uint32_t* voice0, uint32_t* voice1)
{
    std::lock_guard<std::mutex> hold(poolLock);
    if (freeSoundVoices.size() < 2)
        return false;
    *voice0 = freeSoundVoices.back();
    freeSoundVoices.pop_back();
    *voice1 = freeSoundVoices.back();
    freeSoundVoices.pop_back();
    return true;
}

// Returning a pair swaps its order for the next caller. With 5 and 6 at the back, a take gives 6
// then 5; putting them back in that order leaves 5 last, so the next take gives 5 then 6.
void lmAudio::ReturnSoundVoices(uint32_t voice0, uint32_t voice1)
{
    std::lock_guard<std::mutex> hold(poolLock);
    freeSoundVoices.push_back(voice0);
    freeSoundVoices.push_back(voice1);
}

// The voice and all its buffers are checked for under one lock before anything is taken, so a
// failure never leaves a stream half supplied.
bool lmAudio::TakeStream(uint32_t* voice, uint32_t buffers[kStreamBuffers])
{
    std::lock_guard<std::mutex> hold(poolLock);
    if (freeStreamVoices.empty() || freeBuffers.size() < size_t(kStreamBuffers))
        return false;
    *voice = freeStreamVoices.back();
    freeStreamVoices.pop_back();
    for (int i = 0; i < kStreamBuffers; ++i) {
        buffers[i] = freeBuffers.back();
        freeBuffers.pop_back();
    }
    return true;
}

void lmAudio::ReturnStreamBuffers(const uint32_t buffers[kStreamBuffers])
{
    std::lock_guard<std::mutex> hold(poolLock);
    for (int i = 0; i < kStreamBuffers; ++i)
        freeBuffers.push_back(buffers[i]);
}

void lmAudio::ReturnStreamVoice(uint32_t voice)
{
    std::lock_guard<std::mutex> hold(poolLock);
    freeStreamVoices.push_back(voice);
}

void lmAudio::AttachClipBuffers(uint32_t left, uint32_t right)
{
    std::lock_guard<std::mutex> hold(poolLock);
    ++clipBufferUse[left];
    ++clipBufferUse[right];
}

// Undoes one AttachClipBuffers call. Say buffer 7 is played by two voices when its clip is
// replaced: the first detach brings the count to 1 and changes nothing else, the second brings it
// to 0 and frees the buffer.
void lmAudio::DetachClipBuffers(uint32_t left, uint32_t right)
{
    std::lock_guard<std::mutex> hold(poolLock);
    // Right first, so that the pair lies at the front in clip order.
    for (uint32_t name : {right, left}) {
        auto use = clipBufferUse.find(name);
        if (use == clipBufferUse.end() || --use->second > 0)
            continue;
        // Entries are removed at zero because RetireClipBuffers takes the mere presence of one to
        // mean the buffer is playing.
        clipBufferUse.erase(use);
        // A buffer that was not retired still belongs to a filed clip and stays off the free list.
        if (retiredBuffers.erase(name))
            freeBuffers.push_front(name);
    }
}

void lmAudio::RetireClipBuffers(const lmAudioClip& clip)
{
    std::lock_guard<std::mutex> hold(poolLock);
    // Back at the front, where clip loads take from, once no voice plays them
    // (OpenAL refuses new data for a buffer a voice holds).
    for (uint32_t name : {clip.right, clip.left}) {
        if (clipBufferUse.count(name))
            retiredBuffers.insert(name);
        else
            freeBuffers.push_front(name);
    }
}

// The set holds plain pointers without owning them, so a source must be removed before it is
// destroyed; the destructor calls into whatever is still listed.
void lmAudio::AddLiveSource(lmAudioSource* source)
{
    std::lock_guard<std::mutex> hold(poolLock);
    liveSources.insert(source);
}

void lmAudio::RemoveLiveSource(lmAudioSource* source)
{
    std::lock_guard<std::mutex> hold(poolLock);
    liveSources.erase(source);
}

size_t lmAudio::FreeSoundVoiceCount() const
{
    std::lock_guard<std::mutex> hold(poolLock);
    return freeSoundVoices.size();
}

// Copies the list from front to back, so the result stays valid after the lock is released but may
// soon be out of date.
std::vector<uint32_t> lmAudio::FreeBuffers() const
{
    std::lock_guard<std::mutex> hold(poolLock);
    return {freeBuffers.begin(), freeBuffers.end()};
}

std::vector<uint32_t> lmAudio::FreeSoundVoices() const
{
    std::lock_guard<std::mutex> hold(poolLock);
    return {freeSoundVoices.begin(), freeSoundVoices.end()};
}

std::vector<uint32_t> lmAudio::FreeStreamVoices() const
{
    std::lock_guard<std::mutex> hold(poolLock);
    return {freeStreamVoices.begin(), freeStreamVoices.end()};
}

// The pointer leads into the map: filing other clips does not move it, but it ends with its entry.
const lmAudioClip* lmAudio::FindClip(const std::string& name) const
{
    auto it = clips.find(name);
    return it == clips.end() ? nullptr : &it->second;
}

// The two tables are separate, so the same name may stand for a different stream in each.
const lmAudioStream* lmAudio::FindStream(const std::string& name, bool fromScriptStreams) const
{
    const auto& table = fromScriptStreams ? scriptStreams : streams;
    auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}
