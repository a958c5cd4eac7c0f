#pragma once
// One live particle: a plain record that the pool holds by value and that
// save states and forks copy whole. Positions are world units (y grows
// downward), velocities world units per step unit, rotations degrees.
#include "core/lmVector2.h"

#include <cstdint>
#include <type_traits>

class lmParticle {
public:
    // One step of the particle's own motion; true when it dies (outside the
    // radius round the camera point, out of life when looping, at the end of
    // its animation otherwise).
    bool Update(float step, const lmVector2& camera, float radius)
    {
        const float dx = x - camera.x;
        const float dy = y - camera.y;
        if (dx * dx + dy * dy > radius * radius) {
            dead = true;
            return true;
        }
        frame = frame + frameSpeed * step;
        if (loop) {
            life = life - 10.0f * step;
            if (life <= 0.0f) {
                dead = true;
                return true;
            }
        } else if (frame >= float(animationLength)) {
            dead = true;
            return true;
        }
        velocityX = velocityX + gravityX * step;
        velocityY = velocityY + gravityY * step;
        velocityX = velocityX - ((velocityX * frictionX) * 10.0f) * step;
        velocityY = velocityY - ((velocityY * frictionY) * 10.0f) * step;
        previousX = x;
        previousY = y;
        previousRotation = rotation;
        x = x + velocityX * step;
        y = y + velocityY * step;
        rotation = rotation + rotationSpeed * step;
        return false;
    }

    float x = 0.0f;
    float y = 0.0f;
    float scaleX = 0.0f;
    float scaleY = 0.0f;
    float rotation = 0.0f;
    float previousX = 0.0f;
    float previousY = 0.0f;
    float previousRotation = 0.0f;
    float velocityX = 0.0f;
    float velocityY = 0.0f;
    float rotationSpeed = 0.0f;
    float windFactor = 0.0f;
    float gravityX = 0.0f;
    float gravityY = 0.0f;
    float frictionX = 0.0f;
    float frictionY = 0.0f;
    float life = 0.0f;
    float frame = 0.0f;
    float frameSpeed = 0.0f;
    bool dead = false;
    bool loop = false;
    // Made by a burst global emitter; save states and forks clear it.
    bool burst = false;
    // Brought back by a save state or made by a fork.
    bool restored = false;
    uint32_t animationLength = 0;
    uint32_t spriteId = 0;
    uint32_t layer = 0;
    uint32_t subLayer = 0;
};

static_assert(std::is_trivially_copyable<lmParticle>::value, "particles are copied by value");
static_assert(sizeof(lmParticle) == 96, "the particle record is 19 floats, four flags and four words");
