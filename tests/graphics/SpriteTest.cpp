/*
 * Checks how a sprite picks a frame from a frame number and palette, and that it takes over user
 * data and copies of frames set on it.
 */
#include "graphics/sprites/lmSprite.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct Case {
    uint32_t frames, palettes, frame, palette;
    int expected;  // element index, -1 for none
};

// Frames per palette are frames / palettes, rounded down, and both inputs are clamped. With 24
// frames and 3 palettes, frame 9 of palette 1 becomes 1 * 8 + 7 = 15. With 7 and 2 there are 3
// each, so frame 100 gives 1 * 3 + 2 = 5. One frame for two palettes leaves none.
TEST(Sprite, GetFrameIsPaletteMajorAndClamped)
{
    const Case cases[] = {
        {24, 3, 9, 1, 15}, {24, 3, 2, 5, 18}, {24, 3, 0xFFFFFFFF, 0xFFFFFFFF, 23},
        {7, 2, 100, 1, 5}, {1, 2, 0, 0, -1},   {0, 1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        lmSprite s(c.frames, 0);
        s.paletteCount = uint8_t(c.palettes);
        const lmSpriteFrame* f = s.GetFrame(c.frame, c.palette);
        if (c.expected < 0)
            EXPECT_EQ(f, nullptr) << c.frames << "/" << c.palettes;
        else
            EXPECT_EQ(f, &s.frames[c.expected]) << c.frames << "/" << c.palettes;
    }
    lmSprite seven(7, 0);
    seven.paletteCount = 2;
    // GetFrameAny clamps to the whole array, so it reaches frame 6, which the division leaves
    // over.
    EXPECT_EQ(seven.GetFrameAny(6), &seven.frames[6]);
    EXPECT_EQ(seven.GetFrameAny(100), &seven.frames[6]);
    EXPECT_EQ(lmSprite(0, 0).GetFrameAny(0), nullptr);
    // A palette count of 0 never divides by zero.
    lmSprite none(4, 0);
    none.paletteCount = 0;
    EXPECT_EQ(none.GetFrame(0, 0), nullptr);
}

TEST(Sprite, UserDataIsReplacedAndOwned)
{
    lmSprite s(1, 1);
    s.SetUserData(std::malloc(8), 8);
    s.SetUserData(std::malloc(16), 16);  // the first block is freed (leak checkers see it)
    EXPECT_EQ(s.userDataSize, 16u);
    lmSpriteFrame f;
    f.firstPiece = 0;
    f.pieceCount = 1;
    f.blend = 1;
    s.SetFrame(&f, 0);
    EXPECT_EQ(s.GetFrameAny(0)->blend, 1u);
}

} // namespace
