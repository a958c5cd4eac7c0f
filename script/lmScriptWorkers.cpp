// The script functions that drive the workers, and paced garbage collection.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "script/lmScriptWorker.h"

#include <angelscript.h>

namespace {

// Runs plug-in destructors, whose calls reach game code that may wait for a
// script's lock: no lock is held around it. The modules the collection
// deletes go under the plug-in host's module lock, which the engine takes
// only around their deletion (lmScriptApi::GuardModuleDeletion).
void CollectPluginGarbage(asDWORD flags, asUINT iterations)
{
    if (asIScriptEngine* plugins = lmScript::GetPluginEngine())
        plugins->GarbageCollect(flags, iterations);
}

lmScriptWorker* WorkerFor(unsigned int worker, const char* function)
{
    lmScript* host = lmScript::_instance;
    if (host && worker < host->workers.size())
        return host->workers[worker];
    lmDbg << function << ": there is no worker " << worker << "\n";
    return nullptr;
}

} // namespace

void lmScript::ThreadSignalWork(unsigned int worker, bool mustFinishItem)
{
    lmScriptWorker* w = WorkerFor(worker, "thread_signal_work");
    if (!w)
        return;
    _instance->outstandingWork.fetch_add(1);
    w->Signal(mustFinishItem);
}

void lmScript::ThreadWait(unsigned int worker)
{
    lmScriptWorker* w = WorkerFor(worker, "thread_wait");
    if (!w)
        return;
    // The script waits for its own item (its oldest background one), not for
    // whatever finishes next; with nothing left to collect, blocking would
    // only wait for an item that may never be signalled.
    const uint64_t item = w->ClaimScriptItem();
    if (!item) {
        lmDbg << "thread_wait: worker " << worker << " has no work to wait for\n";
        return;
    }
    _instance->outstandingWork.fetch_sub(1);
    w->WaitUntilFinished(item);
}

bool lmScript::ThreadTryWait(unsigned int worker)
{
    lmScriptWorker* w = WorkerFor(worker, "thread_try_wait");
    if (!w || !w->TakeScriptItemIfDone())
        return false;
    _instance->outstandingWork.fetch_sub(1);
    return true;
}

void lmScript::UpdateFinish()
{
    for (lmScriptWorker* w : workers) {
        uint64_t last = 0;
        if (const unsigned n = w->ClaimMustFinishItems(&last)) {
            w->WaitUntilFinished(last);
            outstandingWork.fetch_sub(int32_t(n));
        }
    }
    // Background items of worker 0 are collected here once done.
    if (!workers.empty() && workers[0]->TakeBackgroundItemIfDone())
        outstandingWork.fetch_sub(1);
    if (outstandingWork.load() == 0)
        CollectSomeGarbage();
}

void lmScript::GCSetAggressive(bool aggressive)
{
    if (_instance)
        _instance->aggressiveGC.store(aggressive);
}

unsigned int lmScript::PacedIterations(unsigned int objects, bool aggressive)
{
    return (objects / 60) * (aggressive ? 10u : 1u);
}

void lmScript::CollectSomeGarbage()
{
    // The pace is the main engine's; the plug-in engine takes the same step.
    lmScript* host = _instance;
    if (!host || !host->engine)
        return;
    asUINT current = 0;
    host->engine->GetGCStatistics(&current, nullptr, nullptr, nullptr, nullptr);
    const unsigned int n = PacedIterations(current, host->aggressiveGC.load());
    host->lastPacedIterations.store(n);
    host->engine->GarbageCollect(asGC_ONE_STEP, n);
    CollectPluginGarbage(asGC_ONE_STEP, n);
}

void lmScript::CollectAllGarbage()
{
    lmScript* host = _instance;
    if (host && host->engine)
        host->engine->GarbageCollect(asGC_FULL_CYCLE, 0);
    CollectPluginGarbage(asGC_FULL_CYCLE, 0);
}
