#pragma once
// One frame of a sprite: its bounds in sprite coordinates, the same rectangle
// in the page grid of its set (100 pixels per page) and its run of pieces.
#include "core/lmRectangle.h"

#include <cstdint>

struct lmSpriteFrame {
    uint32_t frameNumber = 0;
    lmRectangle<short> bounds;
    lmRectangle<short> virtualRect;
    uint32_t pieceCount = 0;
    uint32_t firstPiece = 0;
    // 1 when any pixel of the frame is not fully opaque: drawn blended.
    uint32_t blend = 0;
};
