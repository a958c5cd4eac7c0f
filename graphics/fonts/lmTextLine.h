#pragma once
// One laid-out line of a text field: up to 64 glyphs, its width (the sum of
// the advances) and its height (the tallest glyph, 0 without glyphs).
#include "graphics/fonts/lmTextGlyph.h"

#include <cstdint>

struct lmTextLine {
    static constexpr unsigned kMaxGlyphs = 64;

    uint32_t glyphCount = 0;
    lmTextGlyph glyphs[kMaxGlyphs];
    int16_t width = 0;
    int16_t height = 0;
};
