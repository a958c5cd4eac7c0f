/*
 * Uses the enum's number as the index into the host's cachedTypes, so the two must agree, and
 * notifies that type's own engine.
 */
#include "plugins/lmPluginCollector.h"

#include "core/lmRefCounted.h"
#include "script/lmScript.h"

#include <angelscript.h>

asITypeInfo* LmPluginScriptType(lmPluginType type)
{
    lmScript* host = lmScript::_instance;
    return host ? host->cachedTypes[int(type)] : nullptr;
}

void LmAnnounceToCollector(lmRefCounted* object, lmPluginType type)
{
    if (asITypeInfo* t = LmPluginScriptType(type))
        t->GetEngine()->NotifyGarbageCollectorOfNewObject(object, t);
}
