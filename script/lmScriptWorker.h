#pragma once
// One of the four script workers: runs "void thread_work(uint)" of module
// "main" with its number on its own context, once per post of its work
// semaphore, and counts each item it has finished.
//
// Every signalled item is remembered, oldest first, with its kind until it is
// collected, so that each collector waits for the item that is its own: the
// end of the frame for must-finish items, the script for background items.
// Items finish in the order they were signalled, so an item is done once the
// finished count has reached its number.
#include "core/lmSemaphore.h"
#include "core/lmThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class asIScriptContext;
class asIScriptFunction;

class lmScriptWorker : public lmThread {
public:
    // Takes over the context's reference.
    lmScriptWorker(asIScriptContext* context, asIScriptFunction* function, unsigned int index);
    ~lmScriptWorker() override;

    void ThreadFunc() override;

    // Remembers one item of the given kind and wakes the worker for it.
    void Signal(bool mustFinish);
    // The item a script's wait collects: the oldest background item, or the
    // oldest item of any kind when there is no background item. It is taken
    // off the list; 0 when nothing is left to collect.
    uint64_t ClaimScriptItem();
    // The same item, taken only when it is done already.
    bool TakeScriptItemIfDone();
    // Takes every must-finish item off the list; returns how many there were
    // and, in *last, the number of the newest (0 when none).
    unsigned ClaimMustFinishItems(uint64_t* last);
    // Takes the oldest background item when it is done.
    bool TakeBackgroundItemIfDone();
    // Blocks until the item with this number (1 for the first) has finished.
    void WaitUntilFinished(uint64_t number);
    // Items signalled and not yet collected.
    unsigned PendingCount();

    asIScriptContext* context;
    asIScriptFunction* function;
    unsigned int index;
    std::atomic<bool> quit{false};
    lmSemaphore work{0};

private:
    struct Item {
        uint64_t number;
        bool mustFinish;
    };
    // The item ClaimScriptItem would take, or pending.end().
    std::deque<Item>::iterator ScriptItem();

    std::mutex itemLock;
    std::condition_variable itemFinished;
    std::deque<Item> pending;
    uint64_t signalled = 0;
    uint64_t finished = 0;
};
