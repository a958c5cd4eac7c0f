/*
 * Forwards to an SDL semaphore; a negative initial count becomes 0, and without a semaphore each
 * operation returns false.
 */
#include "core/lmSemaphore.h"

#include <SDL.h>

lmSemaphore::lmSemaphore(int initial)
    : _sem(SDL_CreateSemaphore(initial > 0 ? static_cast<Uint32>(initial) : 0u))
{
}

lmSemaphore::~lmSemaphore()
{
    if (_sem)
        SDL_DestroySemaphore(_sem);
}

bool lmSemaphore::Post()
{
    return _sem && SDL_SemPost(_sem) == 0;
}

bool lmSemaphore::Wait()
{
    return _sem && SDL_SemWait(_sem) == 0;
}

bool lmSemaphore::TryWait()
{
    // SDL returns nonzero both for a zero count and for an error.
    return _sem && SDL_SemTryWait(_sem) == 0;
}

bool lmSemaphore::WaitTimeout(unsigned milliseconds)
{
    return _sem && SDL_SemWaitTimeout(_sem, milliseconds) == 0;
}
