#pragma once
// Where a sprite name of an entity-sprite map points: the set it came from
// (not owned) and its global sprite id.
#include <cstdint>

class lmSpriteSet;

struct lmEntitySpritesElement {
    lmSpriteSet* set = nullptr;
    uint32_t spriteId = 0;
};
