// Forks of entities, collision shapes and the scene's collision region.
#include "core/lmClassFork.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneSegment.h"

#include <angelscript.h>

namespace {

// The scene's copy, which copies point back at without a reference.
lmScene* SceneOf(lmForkState& state, lmScene* scene)
{
    lmScene* copy = scene ? scene->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy)
        copy->Release();  // the kept list holds it until the fork ends
    return copy;
}

} // namespace

lmEntity* lmEntity::Tidemod_Fork(lmForkState& state, lmEntity* target)
{
    lmClassFork<lmEntity> fork(state, this, target,
                               [&] { return static_cast<lmEntity*>(state.MakeCopy("lm_entity")); });
    if (!fork.Fill())
        return fork.Copy();
    lmEntity* copy = fork.Copy();
    copy->uid = uid;
    copy->global = global;
    copy->streamState = streamState;
    copy->initialised = initialised;
    copy->streamStep = streamStep;
    copy->streamOut = streamOut;
    copy->streamPersist = streamPersist;
    copy->scene = SceneOf(state, scene);
    // A segment is owned where the streaming state's copy files it.
    copy->segment = segment ? segment->Tidemod_Fork(state, nullptr) : nullptr;
    copy->scriptEngine = scriptEngine;
    if (scriptObject) {
        // The slot keeps the reference the walk hands back.
        copy->scriptObject =
            static_cast<asIScriptObject*>(ForkObject(state, scriptObject, scriptObject->GetObjectType()));
        state.Complete(scriptObject);
    }
    copy->SCRIPT_InitialisePropertyPointers();
    return copy;
}

lmCollisionShape* lmCollisionShape::Tidemod_Fork(lmForkState& state, lmCollisionShape* target)
{
    lmClassFork<lmCollisionShape> fork(
        state, this, target, [&] { return static_cast<lmCollisionShape*>(state.MakeCopy("lm_collision_shape")); });
    if (!fork.Fill())
        return fork.Copy();
    lmCollisionShape* copy = fork.Copy();
    copy->collisionType = collisionType;
    copy->rectangle = rectangle;
    copy->freeze = freeze;
    // Owned by its scene's copy.
    copy->region = region ? region->Tidemod_Fork(state, nullptr) : nullptr;
    copy->entity = entity ? entity->Tidemod_Fork(state, nullptr) : nullptr;
    return copy;
}

lmCollisionRegion* lmCollisionRegion::Tidemod_Fork(lmForkState& state, lmCollisionRegion* target)
{
    lmClassFork<lmCollisionRegion> fork(state, this, target, [&] { return new lmCollisionRegion(state); });
    if (!fork.Fill())
        return fork.Copy();
    lmCollisionRegion* copy = fork.Copy();
    copy->slots.reserve(slots.size());
    // Each slot holds the reference its shape's fork hands back.
    for (lmCollisionShape* shape : slots)
        copy->slots.push_back(shape ? shape->Tidemod_Fork(state, nullptr) : nullptr);
    copy->scene = SceneOf(state, scene);
    return copy;
}
