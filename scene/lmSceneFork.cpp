// The fork of a scene: the live level with everything that hangs from it.
// Reached from a scene handle or from anything that points back at the
// scene (entities, segments, regions, the streaming state), the first arrival
// makes the one copy; later ones find it.
#include "scene/lmScene.h"

#include "audio/lmAudioScene.h"
#include "core/lmClassFork.h"
#include "core/lmImmutableRefBuffer.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "graphics/lmRenderScene.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmEntity.h"
#include "streaming/lmSceneStreaming.h"

#include <algorithm>

namespace {

template <class T>
T* Forked(lmForkState& state, T* object)
{
    return object ? object->Tidemod_Fork(state, nullptr) : nullptr;
}

// The copy of an object the scene owns alone: taken by the scene's copy.
template <class T>
T* Owned(lmForkState& state, T* object)
{
    T* copy = Forked(state, object);
    if (copy)
        state.Owned(copy);
    return copy;
}

lmImmutableRefBuffer* Shared(lmImmutableRefBuffer* blob)
{
    if (blob)
        blob->AddRef();
    return blob;
}

} // namespace

lmScene* lmScene::Tidemod_Fork(lmForkState& state, lmScene* target)
{
    lmClassFork<lmScene> fork(state, this, target,
                              [&] { return static_cast<lmScene*>(state.MakeCopy("lm_scene")); });
    if (!fork.Fill())
        return fork.Copy();
    lmScene* copy = fork.Copy();

    // Per-query scratch that the copy does not take: the source lets go of
    // it too, so that both go on from the same state.
    state.OnSuccess([this] {
        BeginPrepare();
        BeginCollision();
        BeginFilthChange();
    });

    copy->levelName = levelName;
    copy->locationKind = locationKind;
    copy->reserved = reserved;
    copy->nextEntityUid = nextEntityUid;
    copy->nextPropUid = nextPropUid;
    copy->propTimer = propTimer;
    copy->currentCamera = currentCamera;
    copy->cameras = cameras;
    copy->defaultCollisionLayer = defaultCollisionLayer;
    copy->starSprite = starSprite;
    copy->propLookup = propLookup;
    copy->scalePropsOverride = scalePropsOverride;
    copy->layerCount = layerCount;
    copy->subLayerCount = subLayerCount;
    copy->backupBlob = Shared(backupBlob);
    copy->checkpointBlob = Shared(checkpointBlob);
    std::copy(tileSprites, tileSprites + 64 * 64, copy->tileSprites);
    std::copy(filthSprites, filthSprites + 16, copy->filthSprites);
    std::copy(propSets, propSets + 64, copy->propSets);

    // Every list holds the reference its entity's fork hands back.
    for (lmEntity* e : globalEntities)
        copy->globalEntities.push_back(Forked(state, e));
    for (lmEntity* e : pendingEntities)
        copy->pendingEntities.push_back(Forked(state, e));
    for (const auto& entry : uidMap)
        copy->uidMap[entry.first] = Forked(state, entry.second);
    copy->CountHeldEntities();

    copy->replay = Owned(state, replay);
    copy->audioScene = Forked(state, audioScene);
    copy->particleEngine = Forked(state, particleEngine);
    copy->wind = Forked(state, wind);
    copy->renderScene = Forked(state, renderScene);
    copy->collisionRegion = Owned(state, collisionRegion);
    copy->streaming = Owned(state, streaming);

    // Owned by the sprite manager, which both scenes share.
    copy->tileSpriteBuffer = tileSpriteBuffer;
    copy->propSpriteBuffer = propSpriteBuffer;
    for (unsigned t = 0; t < 3; ++t) {
        copy->filthPrototypes[t].clear();
        copy->filthPrototypes[t].reserve(filthPrototypes[t].size());
        for (lmParticleEmitterPrototype* prototype : filthPrototypes[t])
            copy->filthPrototypes[t].push_back(Forked(state, prototype));
    }
    return copy;
}
