/*
 * Checks the bitmap's pixel operations on images small enough to work out by hand: bounds, alpha,
 * copying, scaling, flipping, sharpening and ownership of the pixels. Pixels are 32-bit values
 * with alpha in the top byte, then red, green and blue. Coordinates go x first in pixel calls, but
 * rectangles go top, left, bottom, right, with the last two exclusive.
 */
#include "graphics/lmBitmap.h"

#include <gtest/gtest.h>

namespace {

lmBitmap Make(unsigned w, unsigned h, uint32_t fill)
{
    lmBitmap b;
    b.Allocate(w, h);
    b.Fill(fill);
    return b;
}

TEST(Bitmap, MinimumAreaFindsFaintestPixelAndIsZeroWhenTransparent)
{
    lmBitmap b = Make(10, 10, 0x00FFFFFF);
    EXPECT_EQ(b.GetMinimumArea(), lmRectangle<int>(0, 0, 0, 0));
    // An alpha of 1 is enough to count. The pixel at x 3, y 7 gives rows 7 to 8 and columns 3 to
    // 4, and the next one, at x 9, y 2, widens that to rows 2 to 8 and columns 3 to 10.
    b.SetPixel(3, 7, 0x01000000u);
    EXPECT_EQ(b.GetMinimumArea(), lmRectangle<int>(7, 3, 8, 4));
    b.SetPixel(9, 2, 0xFF000000u);
    EXPECT_EQ(b.GetMinimumArea(), lmRectangle<int>(2, 3, 8, 10));
    EXPECT_EQ(lmBitmap().GetMinimumArea(), lmRectangle<int>(0, 0, 0, 0));
}

TEST(Bitmap, HasAlpha)
{
    lmBitmap b = Make(4, 4, 0xFF123456);
    EXPECT_FALSE(b.HasAlpha());
    // One pixel just below full alpha is enough, and in the last position it is found only if the
    // scan reaches the end.
    b.SetPixel(3, 3, 0xFE123456u);
    EXPECT_TRUE(b.HasAlpha());
    EXPECT_FALSE(lmBitmap().HasAlpha());
}

TEST(Bitmap, CopyRectClipsOnBothSidesAndOverwritesWithTransparent)
{
    lmBitmap src;
    src.Allocate(8, 4);
    // Each pixel holds its own position as y * 16 + x, so a misplaced copy shows in the value.
    // Column 7 alone has zero alpha.
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x)
            src.SetPixel(x, y, 0x10000000u * (x == 7 ? 0 : 1) + y * 16 + x);

    lmBitmap dst = Make(6, 3, 0xFFFFFFFF);
    dst.CopyRect(src, lmRectangle<int>(0, 0, 4, 8), -5, 0);
    // Source column 5 lands at destination column 0; column 7 is transparent and still copied.
    EXPECT_EQ(dst.GetPixel(0, 0), 0x10000005u);
    EXPECT_EQ(dst.GetPixel(2, 2), 0x00000027u);
    EXPECT_EQ(dst.GetPixel(3, 0), 0xFFFFFFFFu);

    lmBitmap untouched = Make(6, 3, 0xFFFFFFFF);
    // Three copies that must change nothing: a source rectangle outside the 8 x 4 source, a target
    // starting just past the right edge, and a shift that puts all eight columns left of the
    // bitmap.
    untouched.CopyRect(src, lmRectangle<int>(10, 10, 20, 20), 0, 0);
    untouched.CopyRect(src, lmRectangle<int>(0, 0, 4, 8), 6, 0);
    untouched.CopyRect(src, lmRectangle<int>(0, 0, 4, 8), -8, 0);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < 6; ++x)
            EXPECT_EQ(untouched.GetPixel(x, y), 0xFFFFFFFFu);

    // A source rectangle beyond the source is cut to the source.
    lmBitmap big = Make(20, 20, 0);
    // Cutting the source rectangle moves the target by the same amount: left -3 and top -2 turn
    // the target (1, 1) into (4, 3), where source pixel (0, 0) lands.
    big.CopyRect(src, lmRectangle<int>(-2, -3, 100, 100), 1, 1);
    EXPECT_EQ(big.GetPixel(4, 3), src.GetPixel(0, 0));
    EXPECT_EQ(big.GetPixel(11, 6), src.GetPixel(7, 3));
    EXPECT_EQ(big.GetPixel(12, 6), 0u);
    EXPECT_EQ(big.GetPixel(4, 7), 0u);
}

TEST(Bitmap, CopyHalfSizeTruncatesEachChannel)
{
    lmBitmap src;
    src.Allocate(2, 2);
    src.SetPixel(0, 0, 0xFF010203u);
    src.SetPixel(1, 0, 0xFF010203u);
    src.SetPixel(0, 1, 0xFF010203u);
    // With no colour here the channel sums are 3, 6 and 9. Rounding to nearest would turn red and
    // green into 1 and 2, so the expected 0 and 1 prove truncation.
    src.SetPixel(1, 1, 0x01000000u);
    lmBitmap dst;
    dst.Allocate(1, 1);
    dst.CopyHalfSize(src);
    // Alpha (255*3+1)/4 = 191; red 3>>2 = 0; green 6>>2 = 1; blue 9>>2 = 2.
    EXPECT_EQ(dst.GetPixel(0, 0), 0xBF000102u);
}

TEST(Bitmap, StretchRectAveragesAndClips)
{
    lmBitmap src;
    src.Allocate(2, 2);
    src.SetPixel(0, 0, 0xFF0000FFu);
    src.SetPixel(1, 0, 0xFF0000FFu);
    src.SetPixel(0, 1, 0xFFFF0000u);
    src.SetPixel(1, 1, 0xFFFF0000u);
    lmBitmap dst = Make(2, 1, 0x12345678);
    // Two blue and two red pixels average to 255 * 2 / 4 = 127, or 0x7F, in both channels. The
    // pixel at x 1 lies outside the target and keeps its value.
    dst.StretchRect(src, lmRectangle<int>(0, 0, 2, 2), lmRectangle<int>(0, 0, 1, 1));
    EXPECT_EQ(dst.GetPixel(0, 0), 0xFF7F007Fu);
    EXPECT_EQ(dst.GetPixel(1, 0), 0x12345678u);

    // Destination pixels outside the bitmap are skipped; a source outside the source is transparent.
    dst.StretchRect(src, lmRectangle<int>(10, 10, 12, 12), lmRectangle<int>(-1, 1, 1, 5));
    EXPECT_EQ(dst.GetPixel(0, 0), 0xFF7F007Fu);
    EXPECT_EQ(dst.GetPixel(1, 0), 0u);
}

TEST(Bitmap, FlipVertical)
{
    lmBitmap one = Make(2, 1, 7);
    one.FlipVertical();
    EXPECT_EQ(one.GetPixel(1, 0), 7u);
    // With an odd height the middle row must stay in place while the outer two swap.
    lmBitmap three;
    three.Allocate(1, 3);
    for (unsigned y = 0; y < 3; ++y)
        three.SetPixel(0, y, y);
    three.FlipVertical();
    EXPECT_EQ(three.GetPixel(0, 0), 2u);
    EXPECT_EQ(three.GetPixel(0, 1), 1u);
    EXPECT_EQ(three.GetPixel(0, 2), 0u);
}

TEST(Bitmap, SharpenZeroIsExactAndLonePixelScales)
{
    lmBitmap b;
    b.Allocate(16, 16);
    // The 256 pixels run through each value a channel can hold, so a rounding error at strength 0
    // would show.
    for (unsigned i = 0; i < 256; ++i)
        b.GetData()[i] = i * 0x01010101u;
    b.Sharpen(0.0f);
    for (unsigned i = 0; i < 256; ++i)
        ASSERT_EQ(b.GetData()[i], i * 0x01010101u);

    lmBitmap lone = Make(1, 1, 0x40804020u);
    // At strength 1 each channel doubles, alpha included, and red, 0x80, stops at 0xFF instead of
    // wrapping.
    lone.Sharpen(1.0f);
    EXPECT_EQ(lone.GetPixel(0, 0), 0x80FF8040u);

    // An interior pixel against a uniform neighbourhood moves away from it.
    lmBitmap spot = Make(3, 3, 0xFF808080u);
    spot.SetPixel(1, 1, 0xFF909090u);
    // The centre is 0x10 above its neighbours and moves by that much again, from 0x90 to 0xA0.
    spot.Sharpen(1.0f);
    EXPECT_EQ(spot.GetPixel(1, 1), 0xFFA0A0A0u);
}

TEST(Bitmap, MoveHandsPixelsOverAndBorrowedPixelsAreNotFreed)
{
    lmBitmap a = Make(3, 3, 5);
    lmBitmap b = Make(1, 1, 9);
    // Taken before the move, to show that the same buffer changes hands and no copy is made.
    uint32_t* pixels = a.GetData();
    b = std::move(a);
    EXPECT_EQ(b.GetData(), pixels);
    EXPECT_EQ(b.GetWidth(), 3u);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetWidth(), 0u);

    uint32_t stack[4] = {1, 2, 3, 4};
    {
        lmBitmap borrowed;
        // The inner block ends the bitmap's life while the array still exists; freeing stack
        // memory there would be an error. Clear writes through to the array, as the last check
        // shows.
        borrowed.SetData(stack, 2, 2);
        EXPECT_FALSE(borrowed.OwnsPixels());
        borrowed.Clear();
    }
    EXPECT_EQ(stack[3], 0u);
}

} // namespace
