#pragma once
// The tile ray caster's own result. position is the hit fraction along the
// segment for a ray cast (1 without a hit) and the hit coordinate for an axis
// probe; tile x and y are the hit tile, or the hit point truncated for a
// probe; segment holds the probe's start and end points.
#include <cstdint>

struct lmSceneTileRayResult {
    bool hit = false;
    int32_t side = 0;
    float angle = 0.0f;
    float position = 1.0f;
    int32_t tileX = 0;
    int32_t tileY = 0;
    float segment[4] = {};
};
