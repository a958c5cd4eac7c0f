// The script functions that drive the workers, and paced garbage collection.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "script/lmScriptWorker.h"

#include <angelscript.h>

namespace {

lmScriptWorker* WorkerFor(unsigned int worker, const char* function)
{
    lmScript* host = lmScript::_instance;
    if (host && worker < host->workers.size())
        return host->workers[worker];
    lmDbg << function << ": there is no worker " << worker << "\n";
    return nullptr;
}

// A done post taken by the script for a must-finish item is no longer the
// end of the frame's to wait for.
void ForgetMustFinish(lmScriptWorker* w)
{
    int n = w->mustFinish.load();
    while (n > 0 && !w->mustFinish.compare_exchange_weak(n, n - 1)) {
    }
}

} // namespace

void lmScript::ThreadSignalWork(unsigned int worker, bool mustFinishItem)
{
    lmScriptWorker* w = WorkerFor(worker, "thread_signal_work");
    if (!w)
        return;
    _instance->outstandingWork.fetch_add(1);
    if (mustFinishItem)
        w->mustFinish.fetch_add(1);
    w->work.Post();
}

void lmScript::ThreadWait(unsigned int worker)
{
    lmScriptWorker* w = WorkerFor(worker, "thread_wait");
    if (!w)
        return;
    w->done.Wait();
    ForgetMustFinish(w);
    _instance->outstandingWork.fetch_sub(1);
}

bool lmScript::ThreadTryWait(unsigned int worker)
{
    lmScriptWorker* w = WorkerFor(worker, "thread_try_wait");
    if (!w || !w->done.TryWait())
        return false;
    ForgetMustFinish(w);
    _instance->outstandingWork.fetch_sub(1);
    return true;
}

void lmScript::UpdateFinish()
{
    for (lmScriptWorker* w : workers) {
        for (int n = w->mustFinish.exchange(0); n > 0; --n) {
            w->done.Wait();
            outstandingWork.fetch_sub(1);
        }
    }
    // Background items of worker 0 are collected here once done.
    if (!workers.empty() && workers[0]->done.TryWait())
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
    lmScript* host = _instance;
    if (!host || !host->engine)
        return;
    asUINT current = 0;
    host->engine->GetGCStatistics(&current, nullptr, nullptr, nullptr, nullptr);
    const unsigned int n = PacedIterations(current, host->aggressiveGC.load());
    host->lastPacedIterations.store(n);
    host->engine->GarbageCollect(asGC_ONE_STEP, n);
}

void lmScript::CollectAllGarbage()
{
    lmScript* host = _instance;
    if (host && host->engine)
        host->engine->GarbageCollect(asGC_FULL_CYCLE, 0);
}
