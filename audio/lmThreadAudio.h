#pragma once
// The streaming thread: a ring of 128 refill requests guarded by a
// recursive lock and a semaphore posted once per request. One pass serves
// every request queued before it, decoding while it holds the lock; the
// lock also guards the decoder and stream state of every playing stream.
// Producers (scene updates and stream starts, under the script lock) yield
// while the ring is full. The thread never takes the script lock.
#include "core/lmSemaphore.h"
#include "core/lmThread.h"

#include <cstdint>
#include <mutex>

class lmAudio;
class lmAudioSource;
class lmAudioStreamDecoder;

struct lmThreadAudioRequest {
    uint32_t buffer = 0;
    lmAudioSource* source = nullptr;  // one reference per request
    lmAudioStreamDecoder* decoder = nullptr;
    int32_t rate = 0;
};

class lmThreadAudio : public lmThread {
public:
    static constexpr int64_t kRingSize = 128;

    explicit lmThreadAudio(lmAudio* owner);
    // The owner has stopped and joined the thread first.
    ~lmThreadAudio() override;

    void ThreadFunc() override;
    // Queues a refill of the buffer for the source (taking a reference on
    // it); nothing once the thread has been told to stop.
    void AddRequest(uint32_t* buffer, lmAudioSource* source, lmAudioStreamDecoder* decoder, int32_t rate);
    // Clears the running flag, wakes the thread once and joins it; then drops
    // the references of the requests it never served.
    void Finish();

    std::recursive_mutex& GetLock() { return lock; }
    int64_t GetCount();

private:
    lmAudio* owner;
    lmThreadAudioRequest ring[kRingSize];
    int64_t count = 0;
    int64_t head = 0;
    std::recursive_mutex lock;
    lmSemaphore* semaphore;
};
