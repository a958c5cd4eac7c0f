// Per-thread game objects and heap tracking (script functions).
#include "script/lmScript.h"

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

void lmScript::InstallHeapFilter(bool install)
{
    lmScript* host = _instance;
    if (host && host->engine)
        host->engine->SetHeapFilter(install ? &lmScript::HeapFilter : nullptr);
    if (asIScriptEngine* plugins = GetPluginEngine())
        plugins->SetHeapFilter(install ? &lmScript::HeapFilter : nullptr);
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
    lmHeapTracker* tracker = s_heapTracker._get();
    if (!tracker)
        return false;
    tracker->TrackAllocation(object, type);
    return true;
}
