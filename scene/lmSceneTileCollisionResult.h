#pragma once
// What a tile query tells a script (value type "tile_collision"). A ray cast
// fills the hit tile, the hit point, the side (0 top, 1 bottom, 2 left,
// 3 right) and the angle; a box probe fills outside_x or outside_y, the mean
// angle and, in type, the angle nearest the box's middle.
#include <cstdint>
#include <type_traits>

struct lmSceneTileCollisionResult {
    int32_t x = 0;
    int32_t y = 0;
    float outside_x = 0.0f;
    float outside_y = 0.0f;
    int32_t type = 0;
    int32_t edge = 0;
    int32_t angle = 0;
    bool is_solid = false;
};

static_assert(sizeof(lmSceneTileCollisionResult) == 32, "tile_collision is eight 4-byte fields");
static_assert(std::is_trivially_copyable<lmSceneTileCollisionResult>::value, "tile_collision is plain data");
