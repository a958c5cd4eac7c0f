#pragma once
// A recursive mutex that scripts lock and unlock, shared between the main
// script and the worker-thread scripts; script type "lm_lock". Independent of
// the host's own script lock.
#include "core/lmRefCounted.h"

#include <pthread.h>

class lmScriptLock : public lmRefCounted {
public:
    lmScriptLock();
    ~lmScriptLock() override;
    lmScriptLock(const lmScriptLock&) = delete;
    lmScriptLock& operator=(const lmScriptLock&) = delete;

    // Waits while another thread holds it; the holder may lock it again.
    void Lock();
    // Unlocks once; free when every Lock has been matched.
    void Unlock();
    // Takes it only when no other thread holds it.
    bool TryLock();

private:
    pthread_mutex_t mutex;
};
