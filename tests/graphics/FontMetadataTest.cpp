// TW_FMD records, sprite fonts and the font manager's registry.
#include "core/lmBinaryObject.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmFontMetadata.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using twtest::LogWatch;

// Little-endian record assembly, independent of the writer under test.
struct Bytes {
    std::string b;
    // Appends the characters without a terminating zero, so "TW_FMD" takes exactly six bytes.
    Bytes& Str(const char* s) { b.append(s); return *this; }
    Bytes& U16(uint16_t v) { b.push_back(char(v)); b.push_back(char(v >> 8)); return *this; }
    // Lowest byte first: 20 becomes 14 00 00 00 in hex. Each helper returns the object so that a
    // record can be written as one chain.
    Bytes& U32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i))); return *this; }
};

TEST(FontMetadata, WriterProducesTheDocumentedLayoutAndReadsBack)
{
    lmFontMetadata meta;
    meta.size = 20;
    meta.lineHeight = 26;
    // Given out of order on purpose: the map sorts by code point, so the record must list 'a'
    // before 'b'.
    meta.frames = {{'b', 2}, {'a', 1}};
    meta.advances = {{'a', 9}};
    uint32_t n = 0;
    unsigned char* block = LmEncodeFontMetadata(meta, &n);
    ASSERT_NE(nullptr, block);
    // Magic, version, total length, size and line height take 20 bytes. Two frame pairs with their
    // count add 20, one advance pair with its count adds 12, and the zero kerning count adds 4,
    // making 56. The length field is filled from n, and the size check below proves that n itself
    // is right.
    const std::string want = Bytes()
                                 .Str("TW_FMD").U16(2).U32(n).U32(20).U32(26)
                                 .U32(2).U32('a').U32(1).U32('b').U32(2)
                                 .U32(1).U32('a').U32(9)
                                 .U32(0).b;
    // Fatal on failure, because memcmp would otherwise read n bytes from a string of another
    // length.
    ASSERT_EQ(want.size(), n);
    EXPECT_EQ(0, std::memcmp(want.data(), block, n));

    lmFontMetadata back;
    ASSERT_TRUE(LmReadFontMetadata(block, n, &back));
    EXPECT_EQ(20u, back.size);
    EXPECT_EQ(26u, back.lineHeight);
    EXPECT_EQ(meta.frames, back.frames);
    EXPECT_EQ(meta.advances, back.advances);
    // The encoder hands the block to its caller, who releases it with free, not delete.
    std::free(block);
}

TEST(FontMetadata, VersionOneHasNoLineHeightAndUnsortedRepeatsKeepTheLast)
{
    // The length field is 0 here and the record is still accepted, so the reader does not depend
    // on it. The 14 after it is the size, and the frame count follows directly.
    const std::string v1 = Bytes()
                               .Str("TW_FMD").U16(1).U32(0).U32(14)
                               .U32(3).U32('z').U32(5).U32('a').U32(1).U32('z').U32(7)
                               .U32(1).U32('z').U32(11)
                               .U32(0).b;
    lmFontMetadata m;
    ASSERT_TRUE(LmReadFontMetadata(v1.data(), uint32_t(v1.size()), &m));
    EXPECT_EQ(14u, m.size);
    EXPECT_EQ(0u, m.lineHeight);
    // Three pairs give two entries: 'z' is first 5, then overwritten by 7.
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{'a', 1}, {'z', 7}}), m.frames);
    EXPECT_EQ(11u, m.advances['z']);
}

// Bad records are refused whole: the font keeps what it had.
TEST(FontMetadata, BadRecordsLeaveTheFontAsItWas)
{
    // This record is 48 bytes long, with its one frame pair at bytes 24 to 31. A cut at 30
    // therefore ends inside that pair, while dropping the last 4 bytes removes just the kerning
    // count.
    const std::string good = Bytes()
                                 .Str("TW_FMD").U16(2).U32(0).U32(20).U32(24)
                                 .U32(1).U32('a').U32(3).U32(1).U32('a').U32(9).U32(0).b;
    struct Case {
        const char* what;
        std::string bytes;
        // Too few bytes for the magic count as invalid, not truncated. The huge counts test the
        // size arithmetic: 0x20000000 pairs of 8 bytes are 2^32, which is 0 in 32 bits, so a
        // 32-bit product would seem to fit.
        const char* logged;
    } cases[] = {
        {"wrong magic", "TW_FMX" + good.substr(6), "Font meta data invalid!\n"},
        {"empty", std::string(), "Font meta data invalid!\n"},
        {"magic cut", good.substr(0, 4), "Font meta data invalid!\n"},
        {"cut in the entries", good.substr(0, 30), "Font meta data truncated!\n"},
        {"no kerning count", good.substr(0, good.size() - 4), "Font meta data truncated!\n"},
        {"huge frame count", Bytes().Str("TW_FMD").U16(2).U32(0).U32(20).U32(24).U32(0xFFFFFFFFu).U32(1).b,
         "Font meta data truncated!\n"},
        {"huge advance count",
         Bytes().Str("TW_FMD").U16(2).U32(0).U32(20).U32(24).U32(0).U32(0x20000000u).U32(1).U32(2).U32(0).b,
         "Font meta data truncated!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with values no record here contains, so a partial write before the refusal would
        // show.
        lmFontMetadata m;
        m.size = 7;
        m.frames[1] = 1;
        LogWatch log;
        EXPECT_FALSE(LmReadFontMetadata(c.bytes.data(), uint32_t(c.bytes.size()), &m));
        EXPECT_EQ(7u, m.size);
        EXPECT_EQ(1u, m.frames.size());
        EXPECT_EQ(0u, m.advances.size());
        EXPECT_EQ(c.logged, log.New());
    }
}

TEST(SpriteFont, ReadsItsSpritesUserDataAndAnswersMissingCodePointsWithZero)
{
    lmSpriteManager manager(nullptr);
    lmSprite* sprite = twtest::MakeTinyFontSprite(&manager, "fontset", "tiny_20", 20, 24);
    lmSpriteFont font(sprite);
    EXPECT_EQ(sprite->spriteId, font.GetSpriteId());
    EXPECT_EQ(20u, font.GetSize());
    EXPECT_EQ(24u, font.GetLineHeight());
    EXPECT_EQ(2u, font.GetFrameFromUnicode('B'));
    EXPECT_EQ(14u, font.GetOffsetFromUnicode('C'));
    // Zero is also the index of the frame without pieces, so a code point with no glyph draws
    // nothing.
    EXPECT_EQ(0u, font.GetFrameFromUnicode(0x263A));
    EXPECT_EQ(0u, font.GetOffsetFromUnicode(0x263A));
    EXPECT_EQ(0, font.GetKerningFromUnicode('A', 'B'));

    // Saving attaches a fresh record the next font reads the same.
    font.SetGlyph(0xE9, 3, 13);
    ASSERT_TRUE(font.SaveUserData());
    lmSpriteFont again(sprite);
    EXPECT_EQ(3u, again.GetFrameFromUnicode(0xE9));
    EXPECT_EQ(13u, again.GetOffsetFromUnicode(0xE9));

    // No sprite, or a sprite without user data: a font with no glyphs.
    lmSprite bare(1, 0);
    lmSpriteFont empty(&bare);
    EXPECT_EQ(0u, empty.GetFrameFromUnicode('A'));
    // Without user data, loading reports false. The constructor accepts such a sprite all the
    // same.
    EXPECT_FALSE(empty.LoadUserData());
    lmSpriteFont none(nullptr);
    EXPECT_EQ(0u, none.GetSpriteId());
    EXPECT_FALSE(none.SaveUserData());
}

TEST(FontManager, RegistersByNameAndSizeAndReplacesFonts)
{
    lmSpriteManager sprites(nullptr);
    lmFontManager fonts;
    // There is no buffer until SPRITE_Initialise creates one in the sprite manager under the name
    // "font".
    EXPECT_EQ(nullptr, fonts.GetSpriteBuffer());
    fonts.SPRITE_Initialise(&sprites);
    ASSERT_NE(nullptr, fonts.GetSpriteBuffer());
    EXPECT_EQ(fonts.GetSpriteBuffer(), sprites.GetSpriteBuffer("font"));
    EXPECT_EQ(1024u, fonts.GetSpriteBuffer()->GetWidth());
    EXPECT_EQ(1024u, fonts.GetSpriteBuffer()->GetHeight());

    lmSpriteFont* envy = new lmSpriteFont();
    // The manager takes ownership of the font. The name ends in the size, so "envy_bold" with 20
    // finds it.
    fonts.AddSpriteFont(envy, "envy_bold_20");
    EXPECT_EQ(envy, fonts.GetSpriteFont("envy_bold", 20));
    EXPECT_EQ(envy, fonts.GetSpriteFontByName("envy_bold_20"));
    // Names must match in full: size 2 must not match the start of "20", and "envy_bold_2" with 0
    // must not run together into "envy_bold_20".
    EXPECT_EQ(nullptr, fonts.GetSpriteFont("envy_bold", 2));
    EXPECT_EQ(nullptr, fonts.GetSpriteFont("envy_bold_2", 0));

    // The same object twice stays; a second object replaces (and frees, as
    // the leak checkers of the sanitiser build confirm) the first.
    fonts.AddSpriteFont(envy, "envy_bold_20");
    EXPECT_EQ(envy, fonts.GetSpriteFontByName("envy_bold_20"));
    lmSpriteFont* first = new lmSpriteFont();
    fonts.AddSpriteFont(first, "sans_26");
    lmSpriteFont* second = new lmSpriteFont();
    // From here on first is a dangling pointer and must not be used.
    fonts.AddSpriteFont(second, "sans_26");
    EXPECT_EQ(second, fonts.GetSpriteFont("sans", 26));
    // Three fonts were added under two names, so the count is 2.
    EXPECT_EQ(2u, fonts.GetFontCount());
    // A null font is ignored and does not clear the name.
    fonts.AddSpriteFont(nullptr, "sans_26");
    EXPECT_EQ(second, fonts.GetSpriteFont("sans", 26));

    // No rasteriser: the face operations give nothing.
    EXPECT_EQ(0u, fonts.GetGlyphCount(0, 1024));
    lmBitmap glyph;
    lmRectangle<short> rect;
    EXPECT_FALSE(fonts.GetGlyph('A', &glyph, &rect));
}

} // namespace
