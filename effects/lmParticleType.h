#pragma once
// One kind of particle: the sprites it may show and, for every value a new
// particle rolls, a base and a random extra (the particle gets base plus up
// to the extra). Scripts read and write the fields directly as the
// properties of "lm_particle_type"; the fields carry the script names.
// Types are made only by their engine, which they point back to without a
// reference; the engine forgets them when it goes.
#include "core/lmRefCounted.h"

#include <cstdint>
#include <string>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmParticle;
class lmParticleEngine;

class lmParticleType : public lmRefCounted {
public:
    lmParticleType(lmParticleEngine* engine, uint32_t id);
    // The empty type a save state fills: every property 0 or false, no
    // engine or sprites, id 0.
    explicit lmParticleType(lmCheckpoint& checkpoint);
    ~lmParticleType() override;
    lmParticleType(const lmParticleType&) = delete;
    lmParticleType& operator=(const lmParticleType&) = delete;

    // Appends the sprite the engine's sprite lookup gives the name; an
    // unknown name (or the error sprite) adds nothing.
    void AddSprite(const std::string& name);
    void AppendSpriteId(uint32_t spriteId);
    void RemoveSpriteAt(uint32_t i);
    uint32_t GetSpriteCount() const { return spriteCount; }
    uint32_t GetSpriteIdAt(uint32_t i) const { return i < spriteCount ? sprites[i] : 0; }
    // The sprite's name as the sprite manager holds it; empty past the end.
    std::string GetSpriteNameAt(uint32_t i) const;

    // Rolls a new particle's values from the engine's generator: 10 draws,
    // one more for each flip that is set. The caller has set position,
    // velocity, layers and flags. A type without sprites draws nothing.
    void InitialiseParticle(lmParticle* particle);

    uint32_t GetId() const { return id; }
    lmParticleEngine* GetEngine() const { return engine; }
    void DetachEngine() { engine = nullptr; }

    // The record names the engine; a type read for one joins the types that
    // engine made.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmParticleFork.cpp): a copy joins the types its engine's copy
    // made.
    lmParticleType* Tidemod_Fork(lmForkState& state, lmParticleType* destination);

    // The properties, in field order.
    float life = 1.0f;
    float life_add = 1.0f;
    float frame = 0.0f;
    float frame_add = 0.0f;
    float frame_speed = 15.0f;
    float frame_speed_add = 4.0f;
    bool loop_animation = false;
    float rotation = 0.0f;
    float rotation_add = 0.0f;
    float rotation_speed = 0.0f;
    float rotation_speed_add = 0.0f;
    float scale = 0.8f;
    float scale_add = 0.4f;
    float x_scale = 0.0f;
    float x_scale_add = 0.0f;
    float y_scale = 0.0f;
    float y_scale_add = 0.0f;
    // Held, saved and offered to scripts; the particle system reads none of
    // the stored-only values.
    float x_scale_end = 0.0f;
    float x_scale_end_add = 0.0f;
    float y_scale_end = 0.0f;
    float y_scale_end_add = 0.0f;
    float x_friction = 1.0f;
    float y_friction = 1.0f;
    float wind_scale = 10.0f;
    float wind_scale_add = 10.0f;
    float gravity = 0.0f;
    float gravity_direction = 0.0f;
    bool flip_x = true;
    bool flip_y = true;
    bool collision_tile = false;
    uint32_t tile_emitter = 0;
    uint32_t hitable_emitter = 0;
    uint32_t hitbox_emitter = 0;

private:
    uint32_t id;
    lmParticleEngine* engine;
    std::vector<uint32_t> sprites;
    uint32_t spriteCount = 0;
};
