// Text fields: layout from UTF-8 into lines of at most 64 glyphs, and where
// drawing puts each glyph quad for every alignment.
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// The glyph count includes the line feed that ends a line, though it adds nothing to the width.
struct LineWant {
    unsigned glyphs;
    int width;
    int height;
};

// The sprite manager takes the renderer's address, so the renderer is declared first: it is built
// before the manager and destroyed after it.
struct TextFields : ::testing::Test {
    std::shared_ptr<twtest::UploadLog> uploads = std::make_shared<twtest::UploadLog>();
    lmRenderer renderer{4096, nullptr};
    lmSpriteManager sprites{&renderer, twtest::RecordingFactory(uploads)};
    lmFontManager fonts;
    lmSpriteFont* tiny = nullptr;

    // The font manager must know the sprite manager before the test font is registered with both.
    void SetUp() override
    {
        twtest::Use1280x800();
        fonts.SPRITE_Initialise(&sprites);
        tiny = twtest::RegisterTinyFont(&sprites, &fonts);
    }

    // World-space box of every quad the scene holds, in drawing order.
    static std::vector<lmRectangle<float>> Boxes(const lmRenderScene& s)
    {
        std::vector<lmRectangle<float>> boxes;
        for (lmRenderLayer* c = s.GetChainBeingFilled(0); c; c = c->next)
            for (unsigned i = 0; i < c->count; ++i) {
                // Clip coordinates run from -1 to 1, so multiplying by 640 and 360 gives pixels of
                // a 1280 x 720 viewport. Rounding removes the float error, which lets tests
                // compare with whole numbers.
                const lmRectangle<float> clip = c->graphics[i].GetAabb();
                // With the default camera world units are viewport pixels
                // around the centre (the quads' clip space keeps y down).
                boxes.push_back(lmRectangle<float>(std::round(clip.top * 360.0f), std::round(clip.left * 640.0f),
                                                   std::round(clip.bottom * 360.0f), std::round(clip.right * 640.0f)));
            }
        return boxes;
    }
};

TEST_F(TextFields, DefaultsAndUnregisteredFont)
{
    lmTextField field(&fonts);
    EXPECT_EQ("envy_bold", field.GetFontName());
    EXPECT_EQ(20u, field.GetFontSize());
    EXPECT_EQ(0xFFFFFFFFu, field.GetColour());
    // The lookup joins font name and size with an underscore. When it finds nothing, the text is
    // kept but no lines are made.
    field.SetText("AB");  // envy_bold_20 is not registered here
    EXPECT_EQ(0u, field.GetLineCount());
    EXPECT_EQ(0, field.GetTextWidth());
    EXPECT_EQ(0, field.GetTextHeight());
    EXPECT_EQ("AB", field.GetText());

    // Registering later is picked up by the next setter, not by drawing.
    fonts.AddSpriteFont(new lmSpriteFont(tiny->GetSprite()), "envy_bold_20");
    lmRenderScene scene(&renderer, &sprites, 1, 1);
    field.Draw(&scene, 0, 0, 0, 0);
    EXPECT_TRUE(Boxes(scene).empty());
    // Any setter that lays the text out again would do. The width is now 12 for "A" plus 12 for
    // "B".
    field.SetWidth(100);
    EXPECT_EQ(1u, field.GetLineCount());
    EXPECT_EQ(24, field.GetTextWidth());
}

// In the tiny font "A" and "B" advance 12, "C" 14 and a space 8. A text of one line, or with
// nothing after its line feed, is as tall as the font's line height, 24. With more lines the line
// heights are added up, so two lines give 40.
TEST_F(TextFields, LayoutTable)
{
    // Six more than a line can hold. The 64 that are kept give 64 * 12 = 768.
    const std::string seventy(70, 'A');
    struct Case {
        const char* what;
        const char* font;
        std::string text;
        std::vector<LineWant> lines;
        int textWidth;
        int textHeight;
    } cases[] = {
        {"one line", "tiny", "AB", {{2, 24, 20}}, 24, 24},
        {"empty text", "tiny", "", {{0, 0, 0}}, 0, 24},
        {"line feed ends the line it is in", "tiny", "A\nB", {{2, 12, 20}, {1, 12, 20}}, 12, 40},
        {"trailing line feed", "tiny", "AC\n", {{3, 26, 20}, {0, 0, 0}}, 26, 24},
        {"blank line between", "tiny", "A\n\nBC", {{2, 12, 20}, {1, 0, 20}, {2, 26, 20}}, 26, 60},
        {"70 glyphs keep 64", "tiny", seventy, {{64, 64 * 12, 20}}, 768, 24},
        {"65th is dropped but the feed still breaks", "tiny", seventy + "\nB", {{64, 768, 20}, {1, 12, 20}}, 768, 40},
        {"unknown code points advance 0", "tiny", "A\xC3\xA9\xE2\x98\xBA" "B", {{4, 24, 20}}, 24, 24},
        {"spaces advance", "tiny", "A B", {{3, 32, 20}}, 32, 24},
        // Line height 14 below size 20: the first line is 14 tall, later ones 20.
        {"short first line", "short", "A\nB\nC", {{2, 12, 14}, {2, 12, 20}, {1, 14, 20}}, 14, 54},
        {"short single line", "short", "A", {{1, 12, 14}}, 12, 14},
    };
    // Registers a second font of size 20 whose line height is 14. Three lines then give 14 + 20 +
    // 20 = 54.
    fonts.AddSpriteFont(new lmSpriteFont(twtest::MakeTinyFontSprite(&sprites, "shortset", "short_20", 20, 14)),
                        "short_20");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lmTextField field(&fonts);
        field.SetFont(c.font, 20);
        field.SetText(c.text);
        // An assertion, since a wrong line count would make the loop below ask for lines that do
        // not exist.
        ASSERT_EQ(c.lines.size(), field.GetLineCount());
        for (unsigned i = 0; i < c.lines.size(); ++i) {
            SCOPED_TRACE(i);
            const lmTextLine* line = field.GetLine(i);
            EXPECT_EQ(c.lines[i].glyphs, line->glyphCount);
            EXPECT_EQ(c.lines[i].width, line->width);
            EXPECT_EQ(c.lines[i].height, line->height);
        }
        EXPECT_EQ(c.textWidth, field.GetTextWidth());
        EXPECT_EQ(c.textHeight, field.GetTextHeight());
    }
}

TEST_F(TextFields, GlyphsCarryFrameSpriteAndAdvance)
{
    lmTextField field(&fonts);
    field.SetFont("tiny", 20);
    // The three bytes after "C" are one UTF-8 character, so with the line feed the line has three
    // glyphs.
    field.SetText("C\xE2\x98\xBA\n");
    const lmTextLine* line = field.GetLine(0);
    ASSERT_EQ(3u, line->glyphCount);
    EXPECT_EQ(tiny->GetSpriteId(), line->glyphs[0].spriteId);
    EXPECT_EQ(3u, line->glyphs[0].frame);
    EXPECT_EQ(14, line->glyphs[0].advance);
    EXPECT_EQ(0u, line->glyphs[1].frame);  // not in the font
    EXPECT_EQ(0u, line->glyphs[2].frame);  // the line feed
}

// Glyph quads stand on each line's baseline (the bottom of the line), moved
// by the alignment. Frame 0 (the line feed) has no pieces and adds no quad.
TEST_F(TextFields, DrawPlacesGlyphsByAlignment)
{
    // The lines are 24 and 26 wide. Centred in 200 they start at (200 - 24) / 2 = 88 and 87,
    // right-aligned at 176 and 174. With width 0, centring gives -12 and -13, so the text is
    // centred on x itself. Vertically, middle moves the lines up by half the text height, 20, and
    // bottom by all 40.
    struct Case {
        const char* what;
        unsigned align, alignV, width;
        std::vector<std::pair<int, int>> leftBottom;  // per quad, relative to (x, y)
    } cases[] = {
        {"left top", 0, 0, 200, {{0, 20}, {12, 20}, {0, 40}, {12, 40}}},
        {"centre", 1, 0, 200, {{88, 20}, {100, 20}, {87, 40}, {99, 40}}},
        {"right", 2, 0, 200, {{176, 20}, {188, 20}, {174, 40}, {186, 40}}},
        {"middle", 0, 1, 0, {{0, 0}, {12, 0}, {0, 20}, {12, 20}}},
        {"bottom", 0, 2, 0, {{0, -20}, {12, -20}, {0, 0}, {12, 0}}},
        {"centre without width", 1, 0, 0, {{-12, 20}, {0, 20}, {-13, 40}, {-1, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lmTextField field(&fonts);
        field.SetFont("tiny", 20);
        field.SetAlign(c.align);
        field.SetAlignVertical(c.alignV);
        field.SetWidth(c.width);
        field.SetText("AB\nBC");  // lines 24 + LF (width 24) and 26 wide; text height 40
        lmRenderScene scene(&renderer, &sprites, 1, 1);
        // A start point away from the origin shows that the offsets are added to x and y.
        field.Draw(&scene, 0, 0, -300, -100);
        const auto boxes = Boxes(scene);
        // Five glyphs but four quads, as the line feed draws nothing.
        ASSERT_EQ(c.leftBottom.size(), boxes.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(-300 + c.leftBottom[i].first, boxes[i].left);
            EXPECT_EQ(-100 + c.leftBottom[i].second, boxes[i].bottom);
            EXPECT_EQ(16, boxes[i].GetHeight());
            EXPECT_EQ(10, boxes[i].GetWidth());
        }
        // The renderer outlives this case's scene, so its layers are reset before the next case
        // draws.
        renderer.ResetLayers();
    }
}

// The limit is tested after a whole line, against all glyphs so far including line feeds: 2, 5 and
// 6. A limit of 0 therefore still draws line one, and 3 draws all of line two, giving 1 + 2 = 3
// quads.
TEST_F(TextFields, DrawCountStopsAfterTheLineThatReachesTheLimitAndScales)
{
    lmTextField field(&fonts);
    field.SetFont("tiny", 20);
    field.SetText("A\nBC\nA");  // lines of 2, 3 and 1 glyphs; quads 1, 2, 1
    struct Case {
        unsigned maxGlyphs;
        size_t quads;
    } cases[] = {{0, 1}, {2, 1}, {3, 3}, {5, 3}, {6, 4}, {lmTextField::kNoGlyphLimit, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxGlyphs);
        lmRenderScene scene(&renderer, &sprites, 1, 1);
        field.DrawCount(&scene, 0, 0, 0, 0, 1, 1, 0, c.maxGlyphs);
        EXPECT_EQ(c.quads, Boxes(scene).size());
        renderer.ResetLayers();
    }

    // Scale 2 doubles glyph sizes and the distances between them about (x, y).
    lmRenderScene scene(&renderer, &sprites, 1, 1);
    // Positions scale about the start point: the first baseline is 20 + 20 * 2 = 60, the second 20
    // + 40 * 2 = 100, and "C" starts at 10 + 12 * 2 = 34.
    field.Draw(&scene, 0, 0, 10, 20, 2, 2, 0);
    const auto boxes = Boxes(scene);
    ASSERT_EQ(4u, boxes.size());
    EXPECT_EQ(10, boxes[0].left);
    EXPECT_EQ(20 + 40, boxes[0].bottom);
    EXPECT_EQ(20, boxes[0].GetWidth());
    EXPECT_EQ(10 + 24, boxes[2].left);  // 'C' after 'B' on line two
    EXPECT_EQ(20 + 80, boxes[2].bottom);
}

TEST_F(TextFields, CopiesAreIndependent)
{
    lmTextField field(&fonts);
    field.SetFont("tiny", 20);
    field.SetText("AB");
    // Raises the source's count so that the next check can tell a fresh count of 1 from a copied
    // one.
    field.AddRef();
    lmTextField copy(field);
    EXPECT_EQ(1, copy.GetRefCount());
    copy.SetText("A\nB");
    // Changing the copy's text must leave the source's lines alone, so the two cannot share their
    // layout.
    EXPECT_EQ(1u, field.GetLineCount());
    EXPECT_EQ(2u, copy.GetLineCount());
    // Balances the AddRef above before the field, a local object, goes out of scope.
    field.Release();
}

} // namespace
