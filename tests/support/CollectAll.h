#pragma once
// Every object a script engine's collector holds goes once nothing else
// holds it; objects freed by one cycle may let go of others that only the
// next one sees.
#include <angelscript.h>

namespace twtest {

inline void CollectAll(asIScriptEngine* engine)
{
    asUINT now = 0, before = 0;
    do {
        engine->GetGCStatistics(&before);
        engine->GarbageCollect(asGC_FULL_CYCLE);
        engine->GetGCStatistics(&now);
    } while (now < before);
}

} // namespace twtest
