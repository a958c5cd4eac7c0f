#include "audio/lmThreadAudio.h"

#include "audio/lmAudio.h"
#include "audio/lmAudioSource.h"

#include <AL/al.h>
#include <sched.h>

#include <cstdio>

lmThreadAudio::lmThreadAudio(lmAudio* device) : owner(device), semaphore(new lmSemaphore(0)) {}

lmThreadAudio::~lmThreadAudio()
{
    delete semaphore;
}

int64_t lmThreadAudio::GetCount()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return count;
}

void lmThreadAudio::AddRequest(uint32_t* buffer, lmAudioSource* source, lmAudioStreamDecoder* decoder,
                               int32_t rate)
{
    if (!running)
        return;
    source->AddRef();
    if (*buffer == 0) {
        std::fputs("Buffer == 0\n", stdout);
        std::fflush(stdout);
    }
    lock.lock();
    while (count >= kRingSize) {
        lock.unlock();
        sched_yield();
        lock.lock();
    }
    lmThreadAudioRequest& request = ring[(head + count) % kRingSize];
    request.buffer = *buffer;
    request.source = source;
    request.decoder = decoder;
    request.rate = rate;
    ++count;
    lock.unlock();
    semaphore->Post();
}

void lmThreadAudio::ThreadFunc()
{
    while (running) {
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            for (int64_t served = 0; served < count; ++served) {
                lmThreadAudioRequest request = ring[head];
                ring[head] = lmThreadAudioRequest();
                head = (head + 1) % kRingSize;
                lmAudioSource* source = request.source;
                if (source->streaming) {
                    if (owner->Stream(&request.buffer, source, request.decoder, request.rate)) {
                        if (source->active && source->stream && source->streaming) {
                            const ALuint voice = source->voices[0];
                            ALuint buffer = request.buffer;
                            alSourceQueueBuffers(voice, 1, &buffer);
                            ALint state = 0;
                            alGetSourcei(voice, AL_SOURCE_STATE, &state);
                            // Also restarts a voice that ran dry.
                            if (state != AL_PLAYING)
                                alSourcePlay(voice);
                        }
                    } else {
                        source->pending -= 1;
                    }
                }
                // May be the last reference: the source's Stop then takes this
                // same (recursive) lock.
                source->Release();
            }
            count = 0;
        }
        semaphore->Wait();
    }
}

void lmThreadAudio::Finish()
{
    running = false;
    semaphore->Post();
    Wait();
    std::lock_guard<std::recursive_mutex> hold(lock);
    while (count > 0) {
        lmThreadAudioRequest request = ring[head];
        ring[head] = lmThreadAudioRequest();
        head = (head + 1) % kRingSize;
        --count;
        request.source->Release();
    }
}
