// Forks of segments. The tile and filth store is shared copy-on-write: both
// segments read the one store until either edits it, which clones it first
// (pending filth changes and all, so that each side commits them itself).
#include "core/lmClassFork.h"
#include "effects/lmParticleEmitter.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneSegment.h"

lmSceneSegment* lmSceneSegment::Tidemod_Fork(lmForkState& state, lmSceneSegment* target)
{
    lmClassFork<lmSceneSegment> fork(state, this, target, [&] { return new lmSceneSegment(state); });
    if (!fork.Fill())
        return fork.Copy();
    lmSceneSegment* copy = fork.Copy();
    if (store) {
        store->AddRef();
        copy->store = store;
    }
    copy->x = x;
    copy->y = y;
    copy->layerCount = layerCount;
    copy->side = side;
    copy->filthCount = filthCount;
    copy->enemyCount = enemyCount;
    copy->tileEdgeCount = tileEdgeCount;
    copy->filthBlockCount = filthBlockCount;
    copy->windowCount = windowCount;
    // Each list holds the reference its object's fork hands back.
    copy->props.reserve(props.size());
    for (lmSceneProp* p : props)
        if (lmSceneProp* forked = p->Tidemod_Fork(state, nullptr))
            copy->props.push_back(forked);
    copy->entities.reserve(entities.size());
    for (lmEntity* e : entities)
        if (lmEntity* forked = e->Tidemod_Fork(state, nullptr))
            copy->entities.push_back(forked);
    for (const auto& entry : filthEmitters)
        if (lmParticleEmitter* forked = entry.second->Tidemod_Fork(state, nullptr))
            copy->filthEmitters[entry.first] = forked;
    if (scene) {
        copy->scene = scene->Tidemod_Fork(state, nullptr);
        if (copy->scene)
            copy->scene->Release();  // a back pointer: the kept list holds it
    }
    return copy;
}
