#include "core/lmThread.h"

#include <SDL.h>

int __lmThreadFunc(void* object)
{
    static_cast<lmThread*>(object)->ThreadFunc();
    return 0;
}

void lmThread::Run(const char* name)
{
    running = true;
    thread = SDL_CreateThread(__lmThreadFunc, name ? name : "Unnamed", this);
}

void lmThread::Wait()
{
    if (!thread)
        return;
    SDL_WaitThread(thread, nullptr);
    // SDL frees the handle in the join; a second Wait must not touch it.
    thread = nullptr;
}
