#pragma once
// A counting semaphore over SDL; every operation may be called from any thread.

struct SDL_semaphore;

class lmSemaphore {
public:
    explicit lmSemaphore(int initial);
    virtual ~lmSemaphore();

    lmSemaphore(const lmSemaphore&) = delete;
    lmSemaphore& operator=(const lmSemaphore&) = delete;

    // Increments the count; true on success.
    bool Post();
    // Blocks until the count can be decremented; true on success.
    bool Wait();
    // Decrements when the count is above zero; never blocks. True when it did.
    bool TryWait();
    // Blocks until the count can be decremented or the milliseconds have
    // passed; true when it decremented.
    bool WaitTimeout(unsigned milliseconds);

private:
    SDL_semaphore* _sem = nullptr;
};
