#pragma once
// A recursive mutex that scripts lock and unlock, shared between the main
// script and the worker-thread scripts; script type "lm_lock". Independent of
// the host's own script lock.
#include "core/lmRefCounted.h"

#include <pthread.h>

#include <atomic>
#include <thread>

class lmScriptLock : public lmRefCounted {
public:
    lmScriptLock();
    ~lmScriptLock() override;
    lmScriptLock(const lmScriptLock&) = delete;
    lmScriptLock& operator=(const lmScriptLock&) = delete;

    // Waits while another thread holds it; the holder may lock it again.
    void Lock();
    // Unlocks once; free when every Lock has been matched. An unlock by a
    // thread that does not hold it is refused with one debug line.
    void Unlock();
    // Takes it only when no other thread holds it.
    bool TryLock();

private:
    void Taken();

    pthread_mutex_t mutex;
    // The holder and its lock depth, written only by the holder; others read
    // the holder to see that it is not them.
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;
};
