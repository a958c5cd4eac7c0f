/*
 * Checks PNG loading and saving of bitmaps, in memory and through files. Inputs are built with
 * libpng directly, then cut, altered or given another format, and passed to the loader. Success is
 * 1 and failures are negative, with a fixed code where the cause is certain and just a sign check
 * where it depends on how far decoding got. The failure tests first put marker values in the
 * bitmap or output variables, to show that a refused call leaves them alone.
 */
#include "graphics/lmBitmap.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

namespace {

using twtest::LogWatch;

const std::string TwoPixels()
{
    // The bytes are in R, G, B, A order: opaque red, then blue with alpha 128. As ARGB words they
    // read 0xFFFF0000 and 0x800000FF.
    return twtest::EncodeRawPng(2, 1, 8, PNG_COLOR_TYPE_RGBA, {255, 0, 0, 255, 0, 0, 255, 128});
}

const unsigned char* Bytes(const std::string& s)
{
    // The pointer belongs to the string, so it is valid only while that string lives unchanged.
    return reinterpret_cast<const unsigned char*>(s.data());
}

TEST(Png, DecodesRgbaToArgbWordsAndEncodesTheSameBytesBack)
{
    const std::string png = TwoPixels();
    lmBitmap b;
    ASSERT_EQ(b.LoadPngMemory(Bytes(png), unsigned(png.size())), 1);
    ASSERT_EQ(b.GetWidth(), 2u);
    EXPECT_EQ(b.GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(b.GetPixel(1, 0), 0x800000FFu);
    EXPECT_TRUE(b.OwnsPixels());

    unsigned char* out = nullptr;
    unsigned size = 0;
    ASSERT_EQ(b.SavePngMemory(&out, &size), 1);
    lmBitmap again;
    ASSERT_EQ(again.LoadPngMemory(out, size), 1);
    // The encoded block belongs to the caller. It is freed before the pixels are read, so the
    // bitmap must not depend on it.
    std::free(out);
    EXPECT_EQ(again.GetPixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(again.GetPixel(1, 0), 0x800000FFu);

    ASSERT_EQ(b.SavePng("two.png"), 1);
    lmBitmap fromFile = std::move(again);
    ASSERT_EQ(fromFile.LoadFile("two.png"), 1);
    EXPECT_EQ(fromFile.GetPixel(1, 0), 0x800000FFu);
}

TEST(Png, OtherFormatsAreRefusedWithTheChannelMessage)
{
    struct Case {
        const char* what;
        int depth, type;
        // Raw bytes of a single pixel in the file's own format: 8 bytes for 16-bit RGBA, one index
        // for a palette.
        std::vector<uint8_t> row;
    } cases[] = {
        {"rgb", 8, PNG_COLOR_TYPE_RGB, {1, 2, 3}},
        {"grey", 8, PNG_COLOR_TYPE_GRAY, {1}},
        {"grey alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {1, 2}},
        {"palette", 8, PNG_COLOR_TYPE_PALETTE, {1}},
        {"rgba16", 16, PNG_COLOR_TYPE_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        const std::string png = twtest::EncodeRawPng(1, 1, c.depth, c.type, c.row);
        ASSERT_FALSE(png.empty()) << c.what;
        lmBitmap b;
        b.Allocate(1, 1);
        b.SetPixel(0, 0, 0x11223344u);
        LogWatch log;
        EXPECT_EQ(b.LoadPngMemory(Bytes(png), unsigned(png.size())), -5) << c.what;
        EXPECT_EQ(log.New(), "Incorrect number of channels or bit depth in png\n") << c.what;
        EXPECT_EQ(b.GetPixel(0, 0), 0x11223344u) << c.what;
    }
}

TEST(Png, ShortTruncatedAndDamagedMemoryFailsWithoutTouchingTheBitmap)
{
    lmBitmap b;
    b.Allocate(1, 1);
    b.SetPixel(0, 0, 0xABCDEF01u);
    // Colours vary from pixel to pixel, so the image data has some length to cut through.
    const std::string png = twtest::MakeRgbaPng(16, 16, [](unsigned x, unsigned y) { return x * 977u + y; });
    EXPECT_EQ(b.LoadPngMemory(nullptr, 0), -1);
    // Seven bytes are one short of the PNG signature. From 8 upwards the data gets past this
    // check, and the loop accepts any negative status.
    EXPECT_EQ(b.LoadPngMemory(Bytes(png), 7), -1);
    // Every truncation before the image data ends fails cleanly (the reader
    // never runs past the given size); the closing 12-byte IEND is not needed.
    for (unsigned n = 8; n < png.size() - 12; ++n) {
        // The copy is exactly n bytes long, so reading too far would leave the buffer instead of
        // landing in the rest of the image.
        std::vector<unsigned char> cut(png.begin(), png.begin() + n);
        ASSERT_LT(b.LoadPngMemory(cut.data(), n), 0) << n;
    }
    std::string damaged = png;
    damaged[damaged.size() / 2] ^= 0x5A;
    EXPECT_LT(b.LoadPngMemory(Bytes(damaged), unsigned(damaged.size())), 0);
    EXPECT_EQ(b.GetWidth(), 1u);
    EXPECT_EQ(b.GetPixel(0, 0), 0xABCDEF01u);
}

TEST(Png, HugeDeclaredSizeIsRefusedBeforeAllocating)
{
    // IHDR claims 65535 x 65535 (above 2^27 pixels) but holds no data.
    std::string png = twtest::MakeRgbaPng(1, 1, [](unsigned, unsigned) { return 0u; });
    // Width is stored at bytes 16 to 19 and height at 20 to 23, highest byte first, so 00 00 FF FF
    // is 65535.
    png[16] = png[20] = 0;
    png[17] = png[21] = 0;
    png[18] = png[22] = char(0xFF);
    png[19] = png[23] = char(0xFF);
    // The checksum covers the 4-byte chunk type and 13 data bytes from offset 12, and is stored at
    // 29. Without a new one, libpng would reject the header before its size could be judged.
    const uint32_t crc = uint32_t(crc32(0, Bytes(png) + 12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    lmBitmap b;
    LogWatch log;
    EXPECT_EQ(b.LoadPngMemory(Bytes(png), unsigned(png.size())), -7);
    EXPECT_EQ(log.New(), "Png image too large\n");
    EXPECT_EQ(b.GetData(), nullptr);
}

TEST(Png, FileStatusesAndMessages)
{
    lmBitmap b;
    LogWatch log;
    EXPECT_EQ(b.LoadFile("missing.png"), -1);
    // A missing file is reported by status alone, without a log line.
    EXPECT_EQ(log.New(), "");
    ASSERT_TRUE(twtest::WriteFile("text.png", "this is not a png at all"));
    EXPECT_EQ(b.LoadFile("text.png"), -2);
    EXPECT_EQ(log.New(), "Could not validate png text.png\n");
    // Three bytes cannot hold the signature, so this gives the same status as a wrong one.
    ASSERT_TRUE(twtest::WriteFile("short.png", "\x89PN"));
    EXPECT_EQ(b.LoadFile("short.png"), -2);
    const std::string png = TwoPixels();
    // Removes the 12-byte IEND and 8 bytes before it, so the cut reaches into the image data
    // chunk.
    ASSERT_TRUE(twtest::WriteFile("cut.png", png.substr(0, png.size() - 20)));
    EXPECT_LT(b.LoadFile("cut.png"), 0);
}

TEST(Png, SavingAnEmptyBitmapFailsAndHandsOutNothing)
{
    lmBitmap empty;
    // Marker values: a failed save must leave both outputs as they were, so the caller has nothing
    // to free.
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    unsigned size = 77;
    EXPECT_LT(empty.SavePngMemory(&out, &size), 0);
    EXPECT_EQ(out, reinterpret_cast<unsigned char*>(0x1));
    EXPECT_EQ(size, 77u);
    EXPECT_LT(empty.SavePng("empty.png"), 0);
    EXPECT_FALSE(twtest::FileExists("empty.png"));

    lmBitmap one;
    one.Allocate(1, 1);
    one.SetPixel(0, 0, 0xFFFFFFFFu);
    LogWatch log;
    EXPECT_EQ(one.SavePng("no-such-dir/x.png"), -1);
    EXPECT_EQ(log.New(), "Error opening file no-such-dir/x.png to write.\n");
}

} // namespace
