#pragma once
// A named, possibly animated and palette-swapped image. Its pixels live in the
// pages of the owning set; the sprite holds frames (palette-major) and the
// pieces that cut each frame out of those pages.
#include "graphics/sprites/lmSpriteFrame.h"
#include "graphics/sprites/lmSpriteSub.h"

#include <cstdint>
#include <vector>

class lmSpriteSet;

class lmSprite {
public:
    lmSprite(uint32_t frameCount, uint32_t pieceCount);
    ~lmSprite();
    lmSprite(const lmSprite&) = delete;
    lmSprite& operator=(const lmSprite&) = delete;

    // Frame `frame` of palette `palette`, both clamped; null when the sprite
    // has fewer frames than palettes.
    const lmSpriteFrame* GetFrame(uint32_t frame, uint32_t palette) const
    {
        // Most sprites have one palette: no division for them.
        if (paletteCount == 1 && !frames.empty())
            return &frames[frame < frames.size() ? frame : frames.size() - 1];
        return GetFrameOfPalette(frame, palette);
    }
    const lmSpriteFrame* GetFrameOfPalette(uint32_t frame, uint32_t palette) const;
    // Element of the flat frame array, clamped; null without frames.
    const lmSpriteFrame* GetFrameAny(uint32_t index) const;
    // The index must be below the piece count.
    lmSpriteSub GetSpriteSub(uint32_t index) const { return pieces[index]; }
    uint16_t GetPageIndex(uint32_t index) const { return pieces[index].page; }
    uint32_t GetSpriteIndex() const { return spriteId; }
    uint32_t GetSpriteSetIndex() const;

    // Takes ownership of a malloc'd block, freeing the one held before.
    void SetUserData(void* data, uint32_t size);
    void SetVirtualTextureOffset(uint16_t x, uint16_t y) { virtualX = x; virtualY = y; }
    void SetFrame(const lmSpriteFrame* frame, uint32_t index) { frames[index] = *frame; }

    uint32_t GetFrameCount() const { return uint32_t(frames.size()); }
    uint32_t GetPieceCount() const { return uint32_t(pieces.size()); }
    uint32_t GetFramesPerPalette() const { return paletteCount ? GetFrameCount() / paletteCount : 0; }

    char name[32] = {};
    char sourcePath[48] = {};
    lmSpriteSet* spriteSet = nullptr;
    void* userData = nullptr;
    uint32_t userDataSize = 0;
    uint32_t spriteId = 0;
    int32_t reservedA = 0;
    int32_t reservedB = 0;
    uint16_t virtualX = 0;
    uint16_t virtualY = 0;
    uint16_t reservedC = 0;
    uint8_t paletteCount = 1;
    std::vector<lmSpriteFrame> frames;
    std::vector<lmSpriteSub> pieces;
};
