/*
 * Keeps playing streams supplied with decoded sound. Each pass of the thread moves queued requests
 * and played buffers into a private batch under the ring lock, then serves the batch, retaking the
 * lock only to upload and queue. A request and a list entry each carry a reference on their
 * source, given back by the pass or by Finish, so a source outlives the work queued for it.
 */
#include "audio/lmThreadAudio.h"

#include "audio/lmAudio.h"
#include "audio/lmAudioSource.h"

#include <AL/al.h>
#include <sched.h>

#include <cstdio>

lmThreadAudio::lmThreadAudio(lmAudio* device) : owner(device), semaphore(new lmSemaphore(0))
{
    // Room for a full ring plus the buffers of all stream voices, so a pass of that size does not
    // allocate under the ring lock.
    batch.reserve(size_t(kRingSize) + size_t(lmAudio::kStreamVoiceCount) * lmAudio::kStreamBuffers);
}

lmThreadAudio::~lmThreadAudio()
{
    delete semaphore;
}

int64_t lmThreadAudio::GetCount()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return count;
}

size_t lmThreadAudio::GetStreamCount()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return streams.size();
}

void lmThreadAudio::AddRequest(uint32_t* buffer, lmAudioSource* source, lmAudioStreamDecoder* decoder,
                               int32_t rate)
{
    if (!running)
        return;
    // Taken before the request is visible, as the thread may serve and release it at once.
    source->AddRef();
    if (*buffer == 0) {
        std::fputs("Buffer == 0\n", stdout);
        std::fflush(stdout);
    }
    lock.lock();
    // The thread needs the lock to empty the ring, so a caller must not already hold it: one
    // unlock would not free a recursive lock taken twice.
    while (count >= kRingSize) {
        lock.unlock();
        sched_yield();
        lock.lock();
    }
    // The slot after the last used one: with head 126 and count 3, (126 + 3) % 128 = 1.
    lmThreadAudioRequest& request = ring[(head + count) % kRingSize];
    request.buffer = *buffer;
    request.source = source;
    request.decoder = decoder;
    request.rate = rate;
    ++count;
    lock.unlock();
    semaphore->Post();
}

void lmThreadAudio::AddStream(lmAudioSource* source)
{
    if (!running)
        return;
    source->AddRef();
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        streams.push_back(source);
    }
    // Wakes a thread that waits without a time limit while nothing streams.
    semaphore->Post();
}

void lmThreadAudio::TakeWork()
{
    for (; count > 0; --count) {
        lmThreadAudioRequest& slot = ring[head];
        batch.push_back({slot, slot.source->loop});
        slot = lmThreadAudioRequest();
        head = (head + 1) % kRingSize;
    }
    // Streams that stay move forward in order: if the second of three is dropped, the third goes
    // to index 1 and the list shrinks to 2.
    size_t kept = 0;
    for (lmAudioSource* source : streams) {
        if (!source->streaming || !source->active || source->pending.load() <= 0) {
            dropped.push_back(source);
            continue;
        }
        streams[kept++] = source;
        // Unqueued under the lock: restarting a voice that ran dry, also
        // done under it, makes its queued buffers pending again.
        ALint processed = 0;
        alGetSourcei(source->voices[0], AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed && i < lmAudio::kStreamBuffers; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(source->voices[0], 1, &buffer);
            source->AddRef();
            batch.push_back({{buffer, source, &source->decoder, source->rate}, source->loop});
        }
    }
    streams.resize(kept);
}

void lmThreadAudio::Serve(const Work& work)
{
    const lmThreadAudioRequest& request = work.request;
    lmAudioSource* source = request.source;
    if (!source->streaming)
        return;
    uint32_t filled = 0;
    int channels = 0;
    {
        // A stop may come while this waits for the lock, so the flag is read again before
        // decoding.
        std::lock_guard<std::mutex> decoding(source->decodeLock);
        if (source->streaming) {
            filled = owner->DecodePiece(request.decoder, work.loop);
            channels = request.decoder->GetChannels();
        }
        // A stop that came meanwhile left the decoder to this thread.
        if (!source->streaming)
            request.decoder->Close();
    }
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Stopped meanwhile: its buffers may already belong to another stream.
    if (!source->streaming || !source->active || !source->stream)
        return;
    // The buffer is not queued again, so it no longer counts as pending; once the count reaches 0,
    // TakeWork drops the stream.
    if (filled == 0 || !owner->UploadPiece(request.buffer, channels, filled, request.rate)) {
        source->pending -= 1;
        return;
    }
    const ALuint voice = source->voices[0];
    ALuint buffer = request.buffer;
    alSourceQueueBuffers(voice, 1, &buffer);
    // Read after queueing, so a restarted voice has the new piece to play.
    ALint state = 0;
    alGetSourcei(voice, AL_SOURCE_STATE, &state);
    // Also restarts a voice that ran dry.
    if (state != AL_PLAYING)
        alSourcePlay(voice);
}

void lmThreadAudio::ThreadFunc()
{
    while (running) {
        bool polling = false;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            TakeWork();
            // A stream listed after this posts the semaphore, so even the wait without a limit
            // returns for it.
            polling = !streams.empty();
        }
        for (const Work& work : batch) {
            Serve(work);
            // May be the last reference: the source's Stop then takes the
            // ring lock, which this thread does not hold here.
            work.request.source->Release();
        }
        batch.clear();
        for (lmAudioSource* source : dropped)
            source->Release();
        dropped.clear();
        if (polling)
            semaphore->WaitTimeout(kPollMilliseconds);
        else
            semaphore->Wait();
    }
}

void lmThreadAudio::Finish()
{
    // Cleared before the post, so the woken thread sees it and leaves its loop.
    running = false;
    semaphore->Post();
    Wait();
    std::lock_guard<std::recursive_mutex> hold(lock);
    while (count > 0) {
        lmThreadAudioRequest request = ring[head];
        ring[head] = lmThreadAudioRequest();
        head = (head + 1) % kRingSize;
        // Slot and count are settled before the release, which may run the source's Stop under
        // this same lock.
        --count;
        request.source->Release();
    }
    std::vector<lmAudioSource*> listed;
    listed.swap(streams);
    for (lmAudioSource* source : listed)
        source->Release();
}
