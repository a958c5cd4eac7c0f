#pragma once
// One item of a global emitter: the particle type it spawns (one reference,
// held by the global emitter) with its emission density, direction (degrees,
// 0 up the screen, 90 toward +x) and speed, each with a random extra.
#include <cstdint>

class lmParticleType;

struct lmParticleEmitterProperties {
    lmParticleType* type = nullptr;
    float density = 10.0f;
    float density_add = 0.0001f;
    float direction = 0.0f;
    float direction_add = 0.0f;
    float speed = 5.0f;
    float speed_add = 5.0f;
};
