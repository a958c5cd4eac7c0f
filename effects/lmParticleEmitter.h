#pragma once
// A live emitter: a rectangle in the scene (centre, size, rotation, mirror
// flag, draw layer) made from one global emitter. Every engine update it
// spawns its global emitter's items inside the rectangle: steadily, at a rate
// proportional to its area, or, for a burst global emitter, one batch after
// which it fades and goes. Script type "lm_particle_emitter", tracked by the
// script collector; it reports its global emitter.
#include "core/lmRefCounted.h"
#include "core/lmVector2.h"

#include <cstdint>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmParticleEmitterPrototype;
class lmParticleEngine;
struct lmParticleEmitterProperties;

class lmParticleEmitter : public lmRefCounted {
public:
    // The most particles one item emits in one update: a timer beyond 2^24
    // could never count down, and a huge density times area would take
    // forever. The engine's update also stops all its emitters together at
    // lmParticleEngine::kMaxEmittedPerUpdate; what an emitter then still
    // owes stays in its timers.
    static constexpr unsigned kMaxPerItemUpdate = 32768;

    lmParticleEmitter() = default;
    // The empty emitter a save state fills: no global emitter, engine or
    // timers, every number and flag 0.
    explicit lmParticleEmitter(lmCheckpoint&) {}
    ~lmParticleEmitter() override;
    lmParticleEmitter(const lmParticleEmitter&) = delete;
    lmParticleEmitter& operator=(const lmParticleEmitter&) = delete;

    void EnumRefs(lmEnumContext* ctx) override;

    void SetLayer(uint32_t layer_, uint32_t subLayer_)
    {
        layer = layer_;
        subLayer = subLayer_;
    }
    void SetPosition(float x_, float y_)
    {
        x = x_;
        y = y_;
    }
    void SetRotation(float degrees) { rotation = degrees; }
    void SetSize(float w, float h)
    {
        width = w;
        height = h;
        area = w * h;
    }
    // The global emitter with a reference for the caller, or null.
    lmParticleEmitterPrototype* GetPrototype();
    bool GetDead() const { return dead; }
    void SetDead(bool d) { dead = d; }
    float GetX() const { return x; }
    float GetY() const { return y; }
    float GetRotation() const { return rotation; }
    float GetWidth() const { return width; }
    float GetHeight() const { return height; }
    float GetStartX() const { return x - width * 0.5f; }
    float GetStartY() const { return y - height * 0.5f; }

    // Binds to the engine and the global emitter (taking a reference on it).
    void Bind(lmParticleEngine* engine, lmParticleEmitterPrototype* prototype);
    void DetachEngine() { engine = nullptr; }
    void AttachEngine(lmParticleEngine* engine_) { engine = engine_; }
    // One timer per item: in (-1, 0] for a continuous global emitter, the
    // rolled batch for a burst one.
    void RollTimerAll();
    // One engine update; true when the emitter is finished and must go.
    bool Update(float dt, const lmVector2& camera, float radius);

    const std::vector<float>& GetTimers() const { return timers; }
    // The items of its global emitter (0 without one).
    size_t GetPrototypeItemCount() const;
    lmParticleEngine* GetEngine() const { return engine; }

    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmParticleEmitter* Tidemod_Fork(lmForkState& state, lmParticleEmitter* destination);

    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float area = 0.0f;
    // Negates the y component of every emission velocity; set by the scene's
    // filth code, no script access.
    bool flip = false;
    uint32_t layer = 0;
    uint32_t subLayer = 0;
    // The countdown of a burst emitter after its batch.
    float fade = 0.0f;
    bool dead = false;
    // A byte no emitter operation reads; save states and forks carry it.
    bool spare = false;

private:
    void Emit(const lmParticleEmitterProperties& item);

    lmParticleEmitterPrototype* prototype = nullptr;
    std::vector<float> timers;
    lmParticleEngine* engine = nullptr;
};
