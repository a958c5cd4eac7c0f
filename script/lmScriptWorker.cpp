/*
 * Runs a script function on its own thread, once per signalled item, and lets other threads
 * collect the items. Signal lists an item before it posts the semaphore; ThreadFunc wakes on the
 * post, executes and raises the finished count, which the collecting methods compare with item
 * numbers. The list and both counts share itemLock, but the script runs outside it. To stop the
 * thread, set quit first and then post, because it sleeps in the semaphore.
 */
#include "script/lmScriptWorker.h"

#include "graphics/lmRenderer.h"
#include "script/lmScript.h"

#include <angelscript.h>

lmScriptWorker::lmScriptWorker(asIScriptContext* ctx, asIScriptFunction* fn, unsigned int number)
    : context(ctx), function(fn), index(number)
{
}

lmScriptWorker::~lmScriptWorker()
{
    if (context)
        context->Release();
}

void lmScriptWorker::ThreadFunc()
{
    work.Wait();
    while (!quit.load()) {
        // A failed prepare leaves the context unprepared, and executing it
        // then ends unfinished, which is fatal like any script failure.
        context->Prepare(function);
        // The argument goes in after Prepare, which resets the arguments for each run.
        context->SetArgDWord(0, index);
        if (lmScript::_instance)
            lmScript::_instance->ExecuteSelectedScript(context, false);
        // What the item drew is finished: the next frame may show it.
        lmRenderer::HandOverDraws();
        {
            std::lock_guard<std::mutex> hold(itemLock);
            ++finished;
        }
        // Waiters may want different numbers, so all are woken and each checks the count itself.
        itemFinished.notify_all();
        work.Wait();
    }
    // The script engine keeps per-thread data; free it before the thread ends.
    asThreadCleanup();
}

void lmScriptWorker::Signal(bool mustFinish)
{
    {
        std::lock_guard<std::mutex> hold(itemLock);
        pending.push_back({++signalled, mustFinish});
    }
    work.Post();
}

// The caller must hold itemLock for as long as it uses the iterator. With items 3 (must finish), 4
// and 5 (background) pending this picks 4; with only 3 left it picks 3.
std::deque<lmScriptWorker::Item>::iterator lmScriptWorker::ScriptItem()
{
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!it->mustFinish)
            return it;
    return pending.begin();
}

uint64_t lmScriptWorker::ClaimScriptItem()
{
    std::lock_guard<std::mutex> hold(itemLock);
    const auto it = ScriptItem();
    if (it == pending.end())
        return 0;
    const uint64_t number = it->number;
    pending.erase(it);
    return number;
}

bool lmScriptWorker::TakeScriptItemIfDone()
{
    std::lock_guard<std::mutex> hold(itemLock);
    const auto it = ScriptItem();
    if (it == pending.end() || it->number > finished)
        return false;
    pending.erase(it);
    return true;
}

unsigned lmScriptWorker::ClaimMustFinishItems(uint64_t* last)
{
    std::lock_guard<std::mutex> hold(itemLock);
    unsigned count = 0;
    *last = 0;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->mustFinish) {
            *last = it->number;
            ++count;
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    return count;
}

bool lmScriptWorker::TakeBackgroundItemIfDone()
{
    std::lock_guard<std::mutex> hold(itemLock);
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->mustFinish)
            continue;
        // Later background items have higher numbers, so none of them can be done either.
        if (it->number > finished)
            return false;
        pending.erase(it);
        return true;
    }
    return false;
}

void lmScriptWorker::WaitUntilFinished(uint64_t number)
{
    std::unique_lock<std::mutex> hold(itemLock);
    // Tests the count, not the list, so it also works for an item already claimed, and returns at
    // once when the number has been reached.
    itemFinished.wait(hold, [&] { return finished >= number; });
}

unsigned lmScriptWorker::PendingCount()
{
    std::lock_guard<std::mutex> hold(itemLock);
    return unsigned(pending.size());
}
