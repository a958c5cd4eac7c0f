// Text drawn through the real window (Mesa under Xvfb): each glyph's pixels
// appear exactly where the layout put it, drawn from the "font" buffer.
#include "graphics/fonts/lmFontManager.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"
#include "tests/graphics/RenderWindowTest.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using twtest::Near;

struct TextWindow : twtest::RenderWindowTest {
    void SetUp() override
    {
        // The engine's order: sprites at construction, window, then fonts.
        RenderWindowTest::SetUp();
        if (Stopped())
            return;
        renderer->FONT_Initialise();
        ASSERT_NE(nullptr, renderer->GetFontManager());
        ASSERT_NE(nullptr, renderer->GetFontManager()->GetSpriteBuffer());
        Frame();  // allocates the font buffer's texture
    }
    // World (x, y) with the default camera: viewport pixel (x + 640, y + 360),
    // 40 rows of letterbox above the viewport in a 1280 x 800 window.
    static uint32_t AtWorld(const lmBitmap& b, int x, int y) { return b.GetPixel(unsigned(x + 640), unsigned(y + 360 + 40)); }
};

TEST_F(TextWindow, GlyphsAppearWhereTheLayoutPutsThem)
{
    lmFontManager* fonts = renderer->GetFontManager();
    twtest::RegisterTinyFont(renderer->GetSpriteManager(), fonts);
    lmRenderScene scene(renderer, renderer->GetSpriteManager(), 1, 1);
    renderer->AddScene(&scene);

    lmTextField left(fonts);
    left.SetFont("tiny", 20);
    left.SetText("AB\nC");
    lmTextField right(fonts);
    right.SetFont("tiny", 20);
    right.SetWidth(200);
    right.SetAlign(lmTextField::ALIGN_RIGHT);
    right.SetAlignVertical(lmTextField::ALIGN_BOTTOM);
    right.SetText("CA");
    left.Draw(&scene, 0, 0, -200, -100);
    right.Draw(&scene, 0, 0, 100, 100);
    const lmBitmap w = Frame();
    ASSERT_EQ(1280u, w.GetWidth());

    const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    // Each glyph block is 10 x 16 world units standing on its baseline.
    // Left field: line one's baseline at y -100 + 20, 'A' from x -200, 'B'
    // from -188; line two's baseline at -60, 'C' from -200. Right field: text
    // width 26 in width 200 gives line x 174; text height 24 lifts the line so
    // its baseline is y 100 + 20 - 24 = 96.
    struct Glyph {
        int left, bottom;
        uint32_t colour;
    } glyphs[] = {
        {-200, -80, red}, {-188, -80, green}, {-200, -60, blue}, {100 + 174, 96, blue}, {100 + 188, 96, red},
    };
    for (const Glyph& g : glyphs) {
        SCOPED_TRACE(::testing::Message() << "glyph at (" << g.left << ", " << g.bottom << ")");
        // Inside: the full colour.
        EXPECT_TRUE(Near(AtWorld(w, g.left + 1, g.bottom - 2), g.colour));
        EXPECT_TRUE(Near(AtWorld(w, g.left + 8, g.bottom - 15), g.colour));
        // The edge pixels are lit (the filter dims them), the ones beyond are black.
        for (auto edge : {std::make_pair(g.left, g.bottom - 8), std::make_pair(g.left + 9, g.bottom - 8),
                          std::make_pair(g.left + 4, g.bottom - 1), std::make_pair(g.left + 4, g.bottom - 16)})
            EXPECT_GE(AtWorld(w, edge.first, edge.second) & g.colour & 0xFFFFFF, g.colour & 0x303030);
        for (auto out : {std::make_pair(g.left - 1, g.bottom - 8), std::make_pair(g.left + 10, g.bottom - 8),
                         std::make_pair(g.left + 4, g.bottom), std::make_pair(g.left + 4, g.bottom - 17)})
            EXPECT_TRUE(Near(AtWorld(w, out.first, out.second), 0xFF000000u));
    }
    // The glyphs came through the font buffer's cache.
    lmSpriteBuffer* buffer = fonts->GetSpriteBuffer();
    const lmSpriteSet* set = renderer->GetSpriteManager()->GetSpriteSet("tinyfonts");
    ASSERT_NE(nullptr, set);
    bool cached = false;
    for (unsigned i = 0; i < buffer->GetCellCount(); ++i)
        cached = cached || !buffer->GetCell(i)->IsEmpty();
    EXPECT_TRUE(cached);
}

// The shipped default font, once the content build has made it.
TEST_F(TextWindow, ShippedDefaultFontDrawsText)
{
    lmSpriteManager* sprites = renderer->GetSpriteManager();
    // The content build writes the game's sets next to the game binary.
    std::string game = TW_GAME_BINARY;
    const std::string path = game.substr(0, game.rfind('/')) + "/content/sprites/fonts";
    if (!twtest::FileExists(path))
        GTEST_SKIP() << "no shipped fonts set at " << path;
    const std::string bytes = twtest::ReadFile(path);
    sprites->LoadSpriteSet("fonts", false);
    lmSpriteSet* set = sprites->GetSpriteSet("fonts");
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1, set->ParseSpriteSet(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    lmSprite* sprite = set->GetSpriteByName("envy_bold_20");
    ASSERT_NE(nullptr, sprite);
    lmFontManager* fonts = renderer->GetFontManager();
    fonts->AddSpriteFont(new lmSpriteFont(sprite), "envy_bold_20");

    lmTextField field(fonts);  // envy_bold 20 is the default
    field.SetText("HELLO");
    ASSERT_EQ(1u, field.GetLineCount());
    const int width = field.GetTextWidth();
    const int height = field.GetLine(0)->height;
    ASSERT_GT(width, 20);
    ASSERT_GT(height, 5);
    lmRenderScene scene(renderer, sprites, 1, 1);
    renderer->AddScene(&scene);
    field.Draw(&scene, 0, 0, -100, -50);
    const lmBitmap w = Frame();
    // Bright pixels inside the laid-out box, none far outside it.
    int inside = 0, outside = 0;
    for (int y = -50 - 10; y < -50 + height + 20; ++y)
        for (int x = -100 - 20; x < -100 + width + 20; ++x) {
            const bool bright = (AtWorld(w, x, y) & 0xFF) > 128;
            const bool inBox = x >= -100 - 2 && x < -100 + width + 2 && y >= -50 && y < -50 + height + 6;
            (inBox ? inside : outside) += bright ? 1 : 0;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(0, outside);
}

} // namespace
