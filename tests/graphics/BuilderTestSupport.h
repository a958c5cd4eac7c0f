#pragma once
// Sources for the sprite-set builder tests, written where the builder reads
// them (content_src/sprites/ of the test's working directory).
#include "graphics/builder/lmSpriteBuilder.h"
#include "graphics/lmBitmap.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace twtest {

// A w x h image whose pixel (x, y) is colour(x, y).
inline lmBitmap MakeImage(unsigned w, unsigned h, const std::function<uint32_t(unsigned, unsigned)>& colour)
{
    lmBitmap b;
    b.Allocate(w, h);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            b.SetPixel(x, y, colour(x, y));
    return b;
}

inline lmBitmap Solid(unsigned w, unsigned h, uint32_t colour)
{
    return MakeImage(w, h, [colour](unsigned, unsigned) { return colour; });
}

// Saves the image as content_src/sprites/<relative>.
inline void WriteSource(const std::string& relative, const lmBitmap& image)
{
    const std::filesystem::path path = "content_src/sprites/" + relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(1, image.SavePng(path.string())) << relative;
}

// An opaque colour that encodes (x, y), so copies can be traced.
inline uint32_t Coded(unsigned x, unsigned y)
{
    return 0xFF000000u | ((x & 0xFF) << 16) | ((y & 0xFF) << 8) | 0x40u;
}

// Test access to the builder's sheet.
struct TestBuilder : lmSpriteBuilder {
    using lmSpriteBuilder::lmSpriteBuilder;
    void SetSheetExtent(const lmRectangle<int>& r) { sheetExtent = r; }
};

// The expanded page of the set (premultiplied, as stored).
inline lmBitmap SetPage(lmSpriteSet* set, uint32_t page)
{
    lmBitmap b;
    if (set->GetPage(page))
        set->GetPage(page)->CopyToBitmap(b);
    return b;
}

// The page pixel that shows frame coordinate (fx, fy) through `piece`.
inline void PagePixelOf(const lmSpriteSub& piece, int fx, int fy, int& px, int& py)
{
    px = fx - piece.x + 1;
    py = fy - piece.y + 1;
}

} // namespace twtest
