#pragma once
// One sprite being built from one queued source.
#include "core/lmRectangle.h"
#include "graphics/builder/lmSpriteSetAddElement.h"
#include "graphics/builder/lmSpriteSetFrameElement.h"

#include <cstdint>
#include <string>
#include <vector>

struct lmSpriteSetBuildElement {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t framesFound = 0;
    uint32_t sourcePaletteCount = 1;
    uint32_t kind = LM_SPRITE_ELEMENT_SPRITE;
    uint32_t forcedFrameCount = 0;
    std::string name;
    std::string path;
    bool raw = false;
    std::string rawData;
    uint32_t pieceCount = 0;
    // Frame count of the sprite when not 0; otherwise the number of frames.
    uint32_t frameCountOverride = 0;
    uint32_t paletteCount = 1;
    lmRectangle<int> packExtent;
    lmRectangle<int> placement;
    std::vector<lmSpriteSetFrameElement> frames;

    lmSpriteSetBuildElement() = default;
    // The source's values as its reader left them.
    explicit lmSpriteSetBuildElement(const lmSpriteSetAddElement& e)
        : x(e.x), y(e.y), framesFound(e.framesFound), sourcePaletteCount(e.paletteCount), kind(e.kind),
          forcedFrameCount(e.forcedFrameCount), name(e.name), path(e.path), raw(e.raw), rawData(e.rawData),
          paletteCount(e.paletteCount)
    {
    }
};
