#pragma once
// One piece of a sprite frame: a rectangle of one 102 x 102 page of the owning
// set (content coordinates 0..100, bottom and right exclusive; coordinate u is
// page pixel u + 1) and the offset that puts it in place in sprite coordinates.
// Packed to the 10 bytes of its record in the sprite-set file.
#include <cstdint>

#pragma pack(push, 1)
struct lmSpriteSub {
    uint16_t page = 0;
    uint8_t top = 0;
    uint8_t left = 0;
    uint8_t bottom = 0;
    uint8_t right = 0;
    int16_t x = 0;
    int16_t y = 0;
};
#pragma pack(pop)

static_assert(sizeof(lmSpriteSub) == 10, "a piece is a packed 10-byte record");
