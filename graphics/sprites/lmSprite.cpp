/*
 * Picks frames from the flat frame array with clamped indices and owns the user data block, which
 * is freed with the sprite.
 */
#include "graphics/sprites/lmSprite.h"

#include "graphics/sprites/lmSpriteSet.h"

#include <algorithm>
#include <cstdlib>

lmSprite::lmSprite(uint32_t frameCount, uint32_t pieceCount) : frames(frameCount), pieces(pieceCount) {}

lmSprite::~lmSprite()
{
    std::free(userData);
}

const lmSpriteFrame* lmSprite::GetFrameOfPalette(uint32_t frame, uint32_t palette) const
{
    const uint32_t n = GetFramesPerPalette();
    // Also catches a palette count of 0, which would wrap in the subtraction below.
    if (n == 0)
        return nullptr;
    const uint32_t p = std::min<uint32_t>(palette, paletteCount - 1u);
    // With 12 frames and 3 palettes n is 4, so frame 9 of palette 1 becomes 4 * 1 + 3 = 7.
    return &frames[size_t(n) * p + std::min(frame, n - 1)];
}

const lmSpriteFrame* lmSprite::GetFrameAny(uint32_t index) const
{
    if (frames.empty())
        return nullptr;
    return &frames[std::min<size_t>(index, frames.size() - 1)];
}

uint32_t lmSprite::GetSpriteSetIndex() const
{
    return spriteSet ? spriteSet->GetIndex() : 0;
}

void lmSprite::SetUserData(void* data, uint32_t size)
{
    // Passing the held block again changes only its size; freeing it would leave userData
    // dangling.
    if (data != userData)
        std::free(userData);
    userData = data;
    userDataSize = data ? size : 0;
}
