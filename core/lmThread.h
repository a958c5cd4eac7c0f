#pragma once
// Base of every engine thread: the body is the virtual ThreadFunc. The owner
// starts it once with Run, asks it to stop by clearing running, wakes it in
// the subclass's own way, joins it with Wait and only then destroys it.
#include <atomic>

struct SDL_Thread;

class lmThread {
public:
    lmThread() = default;
    // Does not join: the owner must have called Wait first.
    virtual ~lmThread() = default;

    lmThread(const lmThread&) = delete;
    lmThread& operator=(const lmThread&) = delete;

    // Sets running and starts the SDL thread; a null name becomes "Unnamed".
    // A failed start leaves thread null.
    void Run(const char* name);
    // Joins the thread; does nothing when it was never started or is joined.
    void Wait();

    virtual void ThreadFunc() = 0;

    // Written by the owner, read by the body on another thread.
    std::atomic<bool> running{false};
    SDL_Thread* thread = nullptr;
};

// The SDL entry of every lmThread: runs object->ThreadFunc() and returns 0.
int __lmThreadFunc(void* object);
