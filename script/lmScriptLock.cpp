#include "script/lmScriptLock.h"

#include "core/HackCout.h"
#include "script/lmScript.h"

lmScriptLock::lmScriptLock()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

lmScriptLock::~lmScriptLock()
{
    pthread_mutex_destroy(&mutex);
}

void lmScriptLock::Taken()
{
    if (depth++ == 0)
        owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void lmScriptLock::Lock()
{
    pthread_mutex_lock(&mutex);
    Taken();
}

void lmScriptLock::Unlock()
{
    // Checked here rather than left to the mutex: an unbalanced script unlock
    // must neither free another thread's lock nor reach the mutex at all.
    if (owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        lmDbg << "lm_lock: unlock by a thread that does not hold the lock, ignored\n";
        return;
    }
    if (--depth == 0)
        owner.store(std::thread::id(), std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex);
}

bool lmScriptLock::TryLock()
{
    if (pthread_mutex_trylock(&mutex) != 0)
        return false;
    Taken();
    return true;
}

lmScriptLock* lmScript::lmScriptLock_Factory()
{
    return new lmScriptLock();
}
