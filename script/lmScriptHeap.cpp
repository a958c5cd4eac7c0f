// Per-thread game objects and heap tracking (script functions).
#include "script/lmScript.h"

#include "script/lmCollectorDeferral.h"
#include "script/lmHeapTracker.h"

#include <angelscript.h>

void lmScript::SetThreadGame(asIScriptObject* game)
{
    // Weak: the script keeps the game alive while it is set.
    s_game._get() = game;
}

asIScriptObject* lmScript::GetThreadGame()
{
    asIScriptObject* game = s_game._get();
    if (game)
        game->AddRef();
    return game;
}

void lmScript::SetTrackersCatch(bool catchObjects)
{
    // The filter itself stays in both engines (InstallAdmissionFilter): it
    // also hands a fork's and a load's objects to their deferral.
    s_trackersCatch.store(catchObjects);
}

void lmScript::InstallAdmissionFilter(asIScriptEngine* target)
{
    if (target)
        target->SetHeapFilter(&lmScript::HeapFilter);
}

void lmScript::SetThreadHeapTracker(lmHeapTracker* tracker)
{
    s_heapTracker._get() = tracker;
}

lmHeapTracker* lmScript::lmHeapTracker_Factory()
{
    return new lmHeapTracker(_instance ? _instance->engine : nullptr);
}

bool lmScript::HeapFilter(void* object, asITypeInfo* type)
{
    if (lmCollectorDeferral* deferral = lmCollectorDeferral::Current()) {
        if (lmCollectorDeferral::Defers(type)) {
            deferral->Hold(object, type);
            return true;
        }
    }
    if (!s_trackersCatch.load())
        return false;
    lmHeapTracker* tracker = s_heapTracker._get();
    if (!tracker)
        return false;
    tracker->TrackAllocation(object, type);
    return true;
}
