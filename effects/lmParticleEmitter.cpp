/*
 * Turns a global emitter's items into spawned particles. Bind has to supply the engine and the
 * global emitter before RollTimerAll, which gives each item a timer. Update raises the timers of a
 * continuous emitter and takes 1 off for each particle, which Emit places in the rotated rectangle
 * and hands to the engine. Timers and items are matched by index.
 */
#include "effects/lmParticleEmitter.h"

#include "effects/lmParticle.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"

lmParticleEmitter::~lmParticleEmitter()
{
    ReleaseAllReferences();
}

void lmParticleEmitter::EnumRefs(lmEnumContext* ctx)
{
    EnumObject(ctx, prototype);
    if (IsReleaseContext(ctx))
        prototype = nullptr;
}

lmParticleEmitterPrototype* lmParticleEmitter::GetPrototype()
{
    if (prototype)
        prototype->AddRef();
    return prototype;
}

void lmParticleEmitter::Bind(lmParticleEngine* engine_, lmParticleEmitterPrototype* prototype_)
{
    engine = engine_;
    // The new reference is taken before the old one is released, so binding the same global
    // emitter again cannot destroy it in between.
    if (prototype_)
        prototype_->AddRef();
    if (prototype)
        prototype->Release();
    prototype = prototype_;
}

size_t lmParticleEmitter::GetPrototypeItemCount() const
{
    return prototype ? prototype->GetItems().size() : 0;
}

void lmParticleEmitter::RollTimerAll()
{
    if (!prototype || !engine) {
        timers.clear();
        return;
    }
    const std::vector<lmParticleEmitterProperties>& items = prototype->GetItems();
    timers.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // A burst makes this draw too, although the next lines replace the result; skipping it
        // would change the sequence of engine draws.
        timers[i] = -lmParticleEngine::RandomPart(engine->Draw(), 1.0f);
        if (prototype->GetBurst())
            timers[i] = engine->DrawExtra(items[i].density, items[i].density_add);
    }
}

bool lmParticleEmitter::Update(float dt, const lmVector2& camera, float radius)
{
    if (!engine || !prototype)
        return true;
    const bool burst = prototype->GetBurst();
    if (dead) {
        if (!burst)
            return true;
        // Falls per update, whatever dt is: a fade of 1 lasts about 100 updates, a fade of 0 ends
        // at the next one.
        fade = fade - 0.01f;
        return fade <= 0.0f;
    }
    // Marked before the range test: a burst emitter emits in one update at
    // most.
    if (burst)
        dead = true;
    const float dx = x - camera.x;
    const float dy = y - camera.y;
    if (dx * dx + dy * dy > radius * radius)
        return false;
    const std::vector<lmParticleEmitterProperties>& items = prototype->GetItems();
    timers.resize(items.size(), 0.0f);
    // Items are read by index: emitting plays sounds, which never reach the
    // item list, but an index stays valid whatever a later change does.
    for (size_t i = 0; i < prototype->GetItems().size(); ++i) {
        // A copy, so the reference passed to Emit does not point into the item list.
        const lmParticleEmitterProperties item = prototype->GetItems()[i];
        if (!item.type || item.type->GetSpriteCount() == 0)
            continue;
        // Here dead means a burst marked just above, whose rolled batch must not grow. Otherwise a
        // drawn density of 10 with area 30000 and dt 1 adds 10: a timer at -0.5 reaches 9.5, emits
        // ten particles and ends at -0.5 again.
        if (!dead) {
            const float density = engine->DrawExtra(item.density, item.density_add);
            timers[i] = timers[i] + ((density * area) / 30000.0f) * dt;
        }
        // TakeEmission comes last, so it is not called unless this item has a particle due and is
        // below its own limit.
        for (unsigned n = 0; timers[i] > 0.0f && n < kMaxPerItemUpdate && engine->TakeEmission(); ++n) {
            timers[i] = timers[i] - 1.0f;
            Emit(item);
        }
    }
    return false;
}

void lmParticleEmitter::Emit(const lmParticleEmitterProperties& item)
{
    lmParticleEngine& e = *engine;
    lmVector2 velocity(0.0f, e.DrawExtra(item.speed, item.speed_add));
    velocity.RotateDegrees(e.DrawExtra(item.direction, item.direction_add) + rotation);
    if (flip)
        velocity.y = -velocity.y;
    const float oy = lmParticleEngine::RandomPart(e.Draw(), height) - height * 0.5f;
    const float ox = lmParticleEngine::RandomPart(e.Draw(), width) - width * 0.5f;
    lmVector2 offset(ox, oy);
    offset.RotateDegrees(rotation);

    lmParticle p;
    p.x = x + offset.x;
    p.y = y + offset.y;
    p.velocityX = velocity.x;
    p.velocityY = velocity.y;
    p.layer = layer;
    p.subLayer = subLayer;
    item.type->InitialiseParticle(&p);
    // Copied after InitialiseParticle, which may change the particle, so that the previous and
    // current pose agree at spawn.
    p.previousX = p.x;
    p.previousY = p.y;
    p.previousRotation = p.rotation;
    p.burst = prototype->GetBurst();
    e.Spawn(p);
    if (prototype->hasSound)
        e.PlaySnd(prototype->soundName, p.x, p.y);
}
