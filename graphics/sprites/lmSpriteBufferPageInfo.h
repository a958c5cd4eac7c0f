#pragma once
// One cell of a sprite buffer: a 102 x 102 area of its texture that holds one
// set page, linked into the buffer's use list (least recently used first).
#include "graphics/lmBitmap.h"

#include <cstdint>

struct lmSpriteBufferPageInfo {
    lmSpriteBufferPageInfo* next = nullptr;
    lmSpriteBufferPageInfo* previous = nullptr;
    lmBitmap bitmap;
    // -1 empty; 0 filled, not uploaded; 1 used or uploaded this frame; n >= 2
    // last used n - 1 frame steps ago.
    int32_t age = -1;
    int32_t setIndex = -1;
    int32_t pageIndex = -1;
    int16_t virtualPageX = 0;
    int16_t virtualPageY = 0;
    uint8_t cellX = 0;
    uint8_t cellY = 0;

    bool IsEmpty() const { return setIndex < 0; }
    uint32_t GetKey() const { return (uint32_t(setIndex) << 16) | (uint32_t(pageIndex) & 0xFFFFu); }
    void MakeEmpty() { age = -1; setIndex = -1; pageIndex = -1; }
};
