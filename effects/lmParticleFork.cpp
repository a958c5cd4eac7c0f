// Forks of the particle system: engines, particle types, global emitters and
// live emitters. Every copy points back at its engine's copy without a
// reference, as the originals do.
#include "core/lmClassFork.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "audio/lmAudioScene.h"

namespace {

// The copy of an owner that a copy points back at without a reference.
lmParticleEngine* BackPointer(lmForkState& state, lmParticleEngine* engine)
{
    lmParticleEngine* copy = engine ? engine->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy)
        copy->Release();  // the kept list holds it until the fork ends
    return copy;
}

template <class T>
T* Forked(lmForkState& state, T* object)
{
    return object ? object->Tidemod_Fork(state, nullptr) : nullptr;
}

} // namespace

lmParticleEngine* lmParticleEngine::Tidemod_Fork(lmForkState& state, lmParticleEngine* target)
{
    lmClassFork<lmParticleEngine> fork(
        state, this, target, [&] { return static_cast<lmParticleEngine*>(state.MakeCopy("lm_particle_engine")); });
    if (!fork.Fill())
        return fork.Copy();
    lmParticleEngine* copy = fork.Copy();
    copy->soundCooldown = soundCooldown;
    copy->lastSoundVariation = lastSoundVariation;
    copy->windOn = windOn;
    copy->step = step;
    copy->nextTypeId = nextTypeId;
    copy->nextGlobalId = nextGlobalId;
    copy->randomState = randomState;
    copy->spriteManager = spriteManager;
    copy->spriteBuffer = spriteBuffer;

    // Only burst particles go over, as restored ones; the source's lose
    // their mark when the fork succeeds, as a save state takes them.
    uint32_t held = 0;
    for (uint32_t i = 0; i < liveCount; ++i) {
        if (!pool[i].burst)
            continue;
        lmParticle& p = copy->pool[held++];
        p = pool[i];
        p.burst = false;
        p.restored = true;
    }
    copy->liveCount = held;
    if (held != 0)
        state.OnSuccess([this] {
            for (uint32_t i = 0; i < liveCount; ++i)
                pool[i].burst = false;
        });

    copy->renderScene = Forked(state, renderScene);
    copy->audioScene = Forked(state, audioScene);
    // The look-up's cache is held beside it, as AddSpriteSet holds it.
    spriteLookup.Tidemod_Fork(state, &copy->spriteLookup);
    copy->spriteCache = copy->spriteLookup.GetGameSpriteCache();
    if (copy->spriteCache)
        copy->spriteCache->AddRef();
    copy->wind = Forked(state, wind);

    copy->emitters.reserve(emitters.size());
    for (lmParticleEmitter* emitter : emitters)
        copy->emitters.push_back(Forked(state, emitter));
    for (const auto& entry : types)
        copy->types[entry.first] = Forked(state, entry.second);
    for (const auto& entry : globalsById)
        copy->globalsById[entry.first] = Forked(state, entry.second);
    // Each name holds a reference, as the engine's own table does.
    for (const auto& entry : globalsByName)
        copy->globalsByName[entry.first] = Forked(state, entry.second);
    return copy;
}

lmParticleType* lmParticleType::Tidemod_Fork(lmForkState& state, lmParticleType* target)
{
    lmClassFork<lmParticleType> fork(
        state, this, target, [&] { return static_cast<lmParticleType*>(state.MakeCopy("lm_particle_type")); });
    if (!fork.Fill())
        return fork.Copy();
    lmParticleType* copy = fork.Copy();
    copy->life = life;
    copy->life_add = life_add;
    copy->frame = frame;
    copy->frame_add = frame_add;
    copy->frame_speed = frame_speed;
    copy->frame_speed_add = frame_speed_add;
    copy->loop_animation = loop_animation;
    copy->rotation = rotation;
    copy->rotation_add = rotation_add;
    copy->rotation_speed = rotation_speed;
    copy->rotation_speed_add = rotation_speed_add;
    copy->scale = scale;
    copy->scale_add = scale_add;
    copy->x_scale = x_scale;
    copy->x_scale_add = x_scale_add;
    copy->y_scale = y_scale;
    copy->y_scale_add = y_scale_add;
    copy->x_scale_end = x_scale_end;
    copy->x_scale_end_add = x_scale_end_add;
    copy->y_scale_end = y_scale_end;
    copy->y_scale_end_add = y_scale_end_add;
    copy->x_friction = x_friction;
    copy->y_friction = y_friction;
    copy->wind_scale = wind_scale;
    copy->wind_scale_add = wind_scale_add;
    copy->gravity = gravity;
    copy->gravity_direction = gravity_direction;
    copy->flip_x = flip_x;
    copy->flip_y = flip_y;
    copy->collision_tile = collision_tile;
    copy->tile_emitter = tile_emitter;
    copy->hitable_emitter = hitable_emitter;
    copy->hitbox_emitter = hitbox_emitter;
    copy->id = id;
    copy->sprites = sprites;
    copy->spriteCount = spriteCount;
    // Whichever of the type and its engine goes first, the other is told.
    copy->engine = BackPointer(state, engine);
    if (copy->engine)
        copy->engine->AdoptType(copy);
    return copy;
}

lmParticleEmitterPrototype* lmParticleEmitterPrototype::Tidemod_Fork(lmForkState& state,
                                                                     lmParticleEmitterPrototype* target)
{
    lmClassFork<lmParticleEmitterPrototype> fork(state, this, target, [&] {
        return static_cast<lmParticleEmitterPrototype*>(state.MakeCopy("lm_global_emitter"));
    });
    if (!fork.Fill())
        return fork.Copy();
    lmParticleEmitterPrototype* copy = fork.Copy();
    copy->id = id;
    copy->name = name;
    copy->burst = burst;
    copy->hasSound = hasSound;
    copy->soundName = soundName;
    // Whichever of the global emitter and its engine goes first, the other
    // is told.
    copy->engine = BackPointer(state, engine);
    if (copy->engine)
        copy->engine->AdoptGlobal(copy);
    // Each item holds the reference its type's fork hands back.
    copy->items = items;
    for (lmParticleEmitterProperties& item : copy->items)
        item.type = Forked(state, item.type);
    return copy;
}

lmParticleEmitter* lmParticleEmitter::Tidemod_Fork(lmForkState& state, lmParticleEmitter* target)
{
    lmClassFork<lmParticleEmitter> fork(
        state, this, target, [&] { return static_cast<lmParticleEmitter*>(state.MakeCopy("lm_particle_emitter")); });
    if (!fork.Fill())
        return fork.Copy();
    lmParticleEmitter* copy = fork.Copy();
    copy->timers = timers;
    copy->x = x;
    copy->y = y;
    copy->rotation = rotation;
    copy->width = width;
    copy->height = height;
    copy->area = area;
    copy->flip = flip;
    copy->layer = layer;
    copy->subLayer = subLayer;
    copy->fade = fade;
    copy->dead = dead;
    copy->spare = spare;
    copy->prototype = Forked(state, prototype);
    copy->engine = BackPointer(state, engine);
    return copy;
}
