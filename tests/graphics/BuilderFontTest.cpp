// The font builder: fonts reused from the stored "fonts" set, new glyph fonts
// appended to it with their TW_FMD metadata.
#include "graphics/builder/lmFontBuilder.h"
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmSpriteFont.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/BuilderTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace twtest;

// Glyph frames of solid blocks: glyph i is (6 + i) wide, 10 tall, standing on
// the baseline (origin at its bottom left).
std::vector<lmSpriteSetFrameElement> Glyphs(unsigned count, uint32_t colour)
{
    std::vector<lmSpriteSetFrameElement> glyphs(count);
    for (unsigned i = 0; i < count; ++i) {
        glyphs[i].bitmap = Solid(6 + i, 10, colour);
        glyphs[i].originX = 0;
        glyphs[i].originY = 10;
    }
    return glyphs;
}

// A "fonts" set file that already holds a plain sprite and its pages.
void StoreFontsSetWithPages()
{
    WriteSource("logo0001.png", Solid(150, 150, 0xFF336699u));
    lmSpriteManager manager(nullptr);
    lmSpriteBuilder builder("fonts", &manager, true);
    builder.Add(0, 0, "logo");
    builder.Build();
    ASSERT_EQ(4u, builder.GetSpriteSet()->GetPageCount());
}

TEST(BuilderFont, NewFontPagesFollowTheStoredPages)
{
    StoreFontsSetWithPages();
    lmSpriteManager manager(nullptr);
    lmFontManager fonts;
    lmFontBuilder builder(&manager, &fonts);
    lmSpriteSet* set = builder.GetSpriteSet();
    ASSERT_EQ(4u, set->GetPageCount());

    lmSpriteFont* font = builder.AddGlyphFont("tiny_10", 10, Glyphs(3, 0xFFFFFFFFu));
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(font, fonts.GetSpriteFont("tiny", 10));
    font->SetLineHeight(12);
    font->SetGlyph('A', 1, 9);
    builder.BuildFont();

    ASSERT_EQ(2u, set->GetSpriteCount());
    ASSERT_GT(set->GetPageCount(), 4u);
    const lmSprite* glyphs = set->GetSpriteByName("tiny_10");
    ASSERT_NE(nullptr, glyphs);
    ASSERT_EQ(3u, glyphs->GetFrameCount());
    for (uint32_t p = 0; p < glyphs->GetPieceCount(); ++p) {
        const lmSpriteSub piece = glyphs->GetSpriteSub(p);
        ASSERT_GE(piece.page, 4u);
        ASSERT_LT(piece.page, set->GetPageCount());
        // The page the piece names holds the glyph (white, premultiplied opaque).
        int px, py;
        PagePixelOf(piece, 2, -5, px, py);
        EXPECT_EQ(0xFFFFFFFFu, SetPage(set, piece.page).GetPixel(unsigned(px), unsigned(py)));
    }
    // The stored sprite still draws from its own pages.
    const lmSprite* logo = set->GetSpriteByName("logo");
    int px, py;
    PagePixelOf(logo->GetSpriteSub(0), 5, 5, px, py);
    EXPECT_EQ(0xFF336699u, SetPage(set, logo->GetSpriteSub(0).page).GetPixel(unsigned(px), unsigned(py)));
    EXPECT_EQ(glyphs, font->GetSprite());
    EXPECT_EQ(1u, glyphs->GetFrameAny(0)->blend);  // glyphs always blend

    // The file holds both, and the font comes back with its metadata.
    lmSpriteManager reloaded(nullptr);
    lmFontManager fonts2;
    lmFontBuilder again(&reloaded, &fonts2);
    ASSERT_EQ(2u, again.GetSpriteSet()->GetSpriteCount());
    again.AddFont("tiny", "unused.ttf", 10);
    EXPECT_TRUE(again.GetBuildList().empty());
    const lmSpriteFont* back = fonts2.GetSpriteFontByName("tiny_10");
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(10u, back->GetSize());
    EXPECT_EQ(12u, back->GetLineHeight());
    EXPECT_EQ(1u, back->GetFrameFromUnicode('A'));
    EXPECT_EQ(9u, back->GetOffsetFromUnicode('A'));
    EXPECT_EQ(again.GetSpriteSet()->GetSpriteByName("tiny_10")->GetSpriteIndex(), back->GetSpriteId());
    // Nothing queued: no build and no file written.
    std::filesystem::remove("content/sprites/fonts");
    again.BuildFont();
    EXPECT_FALSE(FileExists("content/sprites/fonts"));
}

// Two builds by one font builder: the second adds only the new font.
TEST(BuilderFont, SecondBuildAddsOnlyNewFonts)
{
    lmSpriteManager manager(nullptr);
    lmFontManager fonts;
    lmFontBuilder builder(&manager, &fonts);
    builder.AddGlyphFont("a_8", 8, Glyphs(2, 0xFFFF0000u));
    builder.BuildFont();
    const uint32_t pagesAfterFirst = builder.GetSpriteSet()->GetPageCount();
    builder.AddGlyphFont("b_8", 8, Glyphs(2, 0xFF00FF00u));
    builder.BuildFont();
    lmSpriteSet* set = builder.GetSpriteSet();
    EXPECT_EQ(2u, set->GetSpriteCount());
    const lmSprite* b = set->GetSpriteByName("b_8");
    ASSERT_NE(nullptr, b);
    for (uint32_t p = 0; p < b->GetPieceCount(); ++p) {
        const lmSpriteSub piece = b->GetSpriteSub(p);
        ASSERT_GE(piece.page, pagesAfterFirst);
        int px, py;
        PagePixelOf(piece, 1, -1, px, py);
        EXPECT_EQ(0xFF00FF00u, SetPage(set, piece.page).GetPixel(unsigned(px), unsigned(py)));
    }
}

TEST(BuilderFont, MissingFontIsRegisteredEmptyAndRefusedFilesGiveNoGlyphs)
{
    lmSpriteManager manager(nullptr);
    lmFontManager fonts;
    LogWatch log;
    lmFontBuilder builder(&manager, &fonts);
    builder.AddFont("sans", "sans.ttf", 26);
    EXPECT_NE(std::string::npos, log.New().find("Glyph count: 0\n"));
    ASSERT_EQ(1u, builder.GetBuildList().size());
    EXPECT_EQ(1u, builder.GetAddList().size());
    const lmSpriteFont* sans = fonts.GetSpriteFontByName("sans_26");
    ASSERT_NE(nullptr, sans);
    EXPECT_EQ(26u, sans->GetSize());

    LogWatch refused;
    builder.AddFont("evil", "../../etc/passwd", 12);
    EXPECT_NE(std::string::npos, refused.New().find("Font file refused"));
    EXPECT_NE(nullptr, fonts.GetSpriteFontByName("evil_12"));

    builder.BuildFont();
    // Fonts without glyphs become sprites without frames; a set without
    // pages is not written.
    EXPECT_EQ(0u, builder.GetSpriteSet()->GetSpriteByName("sans_26")->GetFrameCount());
    EXPECT_FALSE(FileExists("content/sprites/fonts"));
}

} // namespace
