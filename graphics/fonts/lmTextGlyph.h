#pragma once
// One placed glyph of a laid-out line: the font sprite, the glyph's frame,
// how far it advances and how tall it counts.
#include <cstdint>

struct lmTextGlyph {
    uint32_t spriteId = 0;
    uint32_t frame = 0;
    int16_t advance = 0;
    int16_t height = 0;
};
