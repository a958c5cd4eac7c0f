/*
 * Holds new objects back from the collectors, per thread: the constructor makes its scope current,
 * Hold stores objects with a reference, and the destructor announces them in the order they came.
 */
#include "script/lmCollectorDeferral.h"

#include <angelscript.h>

lmThreadLocal<lmCollectorDeferral*> lmCollectorDeferral::s_current;

lmCollectorDeferral::lmCollectorDeferral() : outer(s_current._get())
{
    s_current._get() = this;
}

lmCollectorDeferral::~lmCollectorDeferral()
{
    // Announced through the filter again, which now finds the outer scope.
    s_current._get() = outer;
    for (const auto& entry : held) {
        asIScriptEngine* engine = entry.second->GetEngine();
        engine->NotifyGarbageCollectorOfNewObject(entry.first, entry.second);
        // The scope's reference goes last, as it may be the only one left.
        engine->ReleaseScriptObject(entry.first, entry.second);
    }
}

bool lmCollectorDeferral::Defers(asITypeInfo* type)
{
    const char* name = type ? type->GetName() : nullptr;
    return name && name[0] != '$';
}

void lmCollectorDeferral::Hold(void* object, asITypeInfo* type)
{
    type->GetEngine()->AddRefScriptObject(object, type);
    held.emplace_back(object, type);
}
