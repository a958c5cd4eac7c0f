#pragma once
// The level-storage fuzz targets share one script host (the entity host,
// whose module also has a level object class), one streamed scene of 20
// layers on a level without a file, and level objects; the scene is made in
// the working folder, where it creates "content/levels2".
#include "fuzz/EntityFuzzHost.h"
#include "scene/lmScene.h"

#include <angelscript.h>

namespace twfuzz {

inline lmScene* LevelScene()
{
    static lmScene* scene = [] {
        lmScript* host = EntityHost();
        auto* s = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "fuzz", nullptr);
        s->SetStreamSizes(2, 2);
        s->Update();
        return s;
    }();
    return scene;
}

// A new level object, with a reference for the caller.
inline asIScriptObject* NewLevelObject()
{
    lmScript* host = EntityHost();
    asITypeInfo* type = host->GetModule()->GetTypeInfoByName("level_data");
    if (!type)
        std::abort();
    return static_cast<asIScriptObject*>(host->GetEngine()->CreateScriptObject(type));
}

// Entities that stored records made, and their script objects, hold each
// other: the collector frees them before a run ends.
inline void CollectEntities()
{
    EntityHost()->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
}

} // namespace twfuzz
