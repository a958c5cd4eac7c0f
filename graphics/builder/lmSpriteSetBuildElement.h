#pragma once
// One sprite being built from one queued source: the source's values as its
// reader left them, plus what packing and paging add.
#include "core/lmRectangle.h"
#include "graphics/builder/lmSpriteSetAddElement.h"
#include "graphics/builder/lmSpriteSetFrameElement.h"

#include <cstdint>
#include <vector>

struct lmSpriteSetBuildElement : lmSpriteSetAddElement {
    uint32_t pieceCount = 0;
    // Frame count of the sprite when not 0; otherwise the number of frames.
    uint32_t frameCountOverride = 0;
    lmRectangle<int> packExtent;
    lmRectangle<int> placement;
    std::vector<lmSpriteSetFrameElement> frames;

    lmSpriteSetBuildElement() = default;
    explicit lmSpriteSetBuildElement(const lmSpriteSetAddElement& source) : lmSpriteSetAddElement(source) {}
};
