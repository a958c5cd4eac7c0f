#include "script/lmScriptLock.h"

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

void lmScriptLock::Lock()
{
    pthread_mutex_lock(&mutex);
}

void lmScriptLock::Unlock()
{
    // A recursive mutex refuses an unlock by a thread that does not hold it
    // (EPERM), so an unbalanced script unlock cannot free another's lock.
    pthread_mutex_unlock(&mutex);
}

bool lmScriptLock::TryLock()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

lmScriptLock* lmScript::lmScriptLock_Factory()
{
    return new lmScriptLock();
}
