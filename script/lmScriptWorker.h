#pragma once
// One of the four script workers: runs "void thread_work(uint)" of module
// "main" with its number on its own context, once per post of its work
// semaphore, and posts its done semaphore after each item.
#include "core/lmSemaphore.h"
#include "core/lmThread.h"

#include <atomic>

class asIScriptContext;
class asIScriptFunction;

class lmScriptWorker : public lmThread {
public:
    // Takes over the context's reference.
    lmScriptWorker(asIScriptContext* context, asIScriptFunction* function, unsigned int index);
    ~lmScriptWorker() override;

    void ThreadFunc() override;

    asIScriptContext* context;
    asIScriptFunction* function;
    unsigned int index;
    std::atomic<bool> quit{false};
    // Must-finish items signalled and not yet collected: the end of the frame
    // waits for each. A count rather than a flag, so that two signals in one
    // frame, or a script that collects such an item itself, cannot leave the
    // outstanding-work count stuck.
    std::atomic<int> mustFinish{0};
    lmSemaphore work{0};
    lmSemaphore done{0};
};
