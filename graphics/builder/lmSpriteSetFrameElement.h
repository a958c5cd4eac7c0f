#pragma once
// One frame being built: its source image, where it sits in its sprite's own
// packing and in the sheet, and the page pieces it was cut into.
#include "core/lmRectangle.h"
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSpriteSub.h"

#include <cstdint>
#include <vector>

struct lmSpriteSetFrameElement {
    lmBitmap bitmap;
    int32_t originX = 0;
    int32_t originY = 0;
    bool hasAlpha = true;
    uint32_t frameIndex = 0;
    uint32_t palette = 0;
    // The visible bounding box grown by 2 on each side; may reach 2 beyond the bitmap.
    lmRectangle<int> trim;
    lmRectangle<int> packed;
    lmRectangle<int> sheetRect;
    std::vector<lmSpriteSub> pieces;

    // Trim of the current bitmap: the non-transparent box grown by 2.
    void ComputeTrim()
    {
        const lmRectangle<int> area = bitmap.GetMinimumArea();
        trim = lmRectangle<int>(area.top - 2, area.left - 2, area.bottom + 2, area.right + 2);
    }
};
