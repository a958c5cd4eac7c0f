#pragma once
// The streaming thread: a ring of 128 refill requests guarded by a
// recursive lock and a semaphore posted once per request, and the list of
// streams whose buffers circulate. Every few milliseconds while a stream
// circulates, the thread takes back the buffers its voice has played and
// refills them itself, so music plays on through a main thread that stalls
// for longer than four buffers last; the scenes' updates may hand played
// buffers back as well.
//
// The ring lock guards the ring, the list and the OpenAL side of every
// playing stream (queueing, uploads, stopping). It is never held while the
// thread decodes: a request is taken off the ring under the lock, decoded
// under its source's own decode lock, and uploaded under the ring lock
// again, so a stop or a scene update never waits for a decode. Producers
// (scene updates and stream starts, under the script lock) yield while the
// ring is full. The thread never takes the script lock.
#include "core/lmSemaphore.h"
#include "core/lmThread.h"

#include <cstdint>
#include <mutex>
#include <vector>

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
    // How often the thread looks for played buffers while streams circulate:
    // a tenth of the 0.56 s that four buffers of 44.1 kHz stereo last, a
    // fifth of the 0.26 s of 96 kHz stereo, and rarely enough that waking
    // costs little beside decoding.
    static constexpr unsigned kPollMilliseconds = 50;

    explicit lmThreadAudio(lmAudio* owner);
    // The owner has stopped and joined the thread first.
    ~lmThreadAudio() override;

    void ThreadFunc() override;
    // Queues a refill of the buffer for the source (taking a reference on
    // it); nothing once the thread has been told to stop.
    void AddRequest(uint32_t* buffer, lmAudioSource* source, lmAudioStreamDecoder* decoder, int32_t rate);
    // Lists a stream that has started to circulate (taking a reference on
    // it) until it stops or runs dry.
    void AddStream(lmAudioSource* source);
    // Clears the running flag, wakes the thread once and joins it; then drops
    // the references of the requests it never served and of its streams.
    void Finish();

    std::recursive_mutex& GetLock() { return lock; }
    int64_t GetCount();
    size_t GetStreamCount();

private:
    // Under the lock: moves the ring's requests, and a request for every
    // buffer a listed stream's voice has played, into the batch; streams that
    // no longer circulate leave the list into `dropped`.
    void TakeWork();
    // A request taken for a pass, with its source's loop flag as it was
    // under the lock (a stop clears it).
    struct Work {
        lmThreadAudioRequest request;
        bool loop = false;
    };
    // Decodes one request outside the ring lock and queues the piece under it.
    void Serve(const Work& work);

    lmAudio* owner;
    lmThreadAudioRequest ring[kRingSize];
    int64_t count = 0;
    int64_t head = 0;
    std::vector<lmAudioSource*> streams;  // one reference each
    std::recursive_mutex lock;
    lmSemaphore* semaphore;
    // The thread's own: what one pass serves and releases.
    std::vector<Work> batch;
    std::vector<lmAudioSource*> dropped;
};
