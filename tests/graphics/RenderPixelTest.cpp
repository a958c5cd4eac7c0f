// What reaches the window: a real SDL window and GL context (Mesa under Xvfb),
// read back before the swap.
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmRenderer.h"
#include "graphics/lmTexture.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"
#include "tests/graphics/RenderWindowTest.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>

namespace {

using twtest::Near;

struct Window : twtest::RenderWindowTest {
    void SetUp() override
    {
        RenderWindowTest::SetUp();
        if (Stopped())
            return;
        ASSERT_EQ(1280, lmRenderer::_screenWidth);
        ASSERT_EQ(800, lmRenderer::_screenHeight);
        ASSERT_EQ(8u, renderer->GetShader()->GetProgramCount());
        Frame();  // first frame allocates the sprite-buffer textures
    }
    // Pixel at viewport coordinates (the viewport starts 40 rows down).
    static uint32_t At(const lmBitmap& b, int x, int y) { return b.GetPixel(unsigned(x), unsigned(y + 40)); }
};

// World units equal viewport pixels with the default camera; (0, 0) is the centre.
TEST_F(Window, FullViewportRectangleLeavesBlackLetterboxBars)
{
    lmRenderScene scene(renderer, renderer->GetSpriteManager(), 1, 1);
    renderer->AddScene(&scene);
    scene.DrawRectangle(0, 0, -640, -360, 640, 360, 0, 0xFF3366CCu);
    const lmBitmap w = Frame();
    ASSERT_EQ(1280u, w.GetWidth());
    for (int x : {0, 640, 1279}) {
        EXPECT_TRUE(Near(w.GetPixel(x, 0), 0xFF000000u));
        EXPECT_TRUE(Near(w.GetPixel(x, 39), 0xFF000000u));
        EXPECT_TRUE(Near(w.GetPixel(x, 40), 0xFF3366CCu));
        EXPECT_TRUE(Near(w.GetPixel(x, 759), 0xFF3366CCu));
        EXPECT_TRUE(Near(w.GetPixel(x, 760), 0xFF000000u));
        EXPECT_TRUE(Near(w.GetPixel(x, 799), 0xFF000000u));
    }
}

// Opaque quads rely on the depth buffer alone: lower layers are added after
// higher ones and the earlier scene last, and must still end up below.
TEST_F(Window, OpaqueLayersAndScenesOverlapInOrder)
{
    lmRenderScene back(renderer, renderer->GetSpriteManager(), 2, 2);
    lmRenderScene front(renderer, renderer->GetSpriteManager(), 1, 1);
    renderer->AddScene(&back);
    renderer->AddScene(&front);
    const lmGraphicMaterial flat(0, 0, 0);
    lmGraphic q = twtest::ClipQuad(-0.2f, -0.5f, 0.5f, 0.5f, flat, 0xFF00FF00u);  // green, layer 1
    front.AddGraphicToLayer(&(q = twtest::ClipQuad(0.3f, -0.2f, 0.8f, 0.2f, flat, 0xFFFF0000u)), 0, 0);
    back.AddGraphicToLayer(&(q = twtest::ClipQuad(-0.2f, -0.5f, 0.5f, 0.5f, flat, 0xFF00FF00u)), 1, 0);
    back.AddGraphicToLayer(&(q = twtest::ClipQuad(-0.5f, -0.4f, 0.1f, 0.4f, flat, 0xFF00FFFFu)), 0, 1);
    back.AddGraphicToLayer(&(q = twtest::ClipQuad(-0.8f, -0.5f, 0.0f, 0.5f, flat, 0xFF0000FFu)), 0, 0);
    const lmBitmap w = Frame();
    // Clip x to viewport pixel: (x + 1) * 640.
    EXPECT_TRUE(Near(At(w, 192, 360), 0xFF0000FFu));  // x -0.7: blue alone
    EXPECT_TRUE(Near(At(w, 416, 360), 0xFF00FFFFu));  // x -0.35: cyan over blue
    EXPECT_TRUE(Near(At(w, 576, 360), 0xFF00FF00u));  // x -0.1: green layer over both
    EXPECT_TRUE(Near(At(w, 960, 360), 0xFFFF0000u));  // x 0.5: the later scene over green
    EXPECT_TRUE(Near(At(w, 1216, 360), 0xFF000000u)); // x 0.9: nothing
}

TEST_F(Window, TranslucentQuadBlendsPremultiplied)
{
    lmRenderScene scene(renderer, renderer->GetSpriteManager(), 1, 2);
    renderer->AddScene(&scene);
    lmGraphic q = twtest::ClipQuad(-1, -1, 1, 1, lmGraphicMaterial(0, 0, 0), 0xFFFFFFFFu);
    scene.AddGraphicToLayer(&q, 0, 0);
    scene.DrawRectangle(0, 1, -100, -100, 100, 100, 0, 0x80FF0000u);
    const lmBitmap w = Frame();
    EXPECT_TRUE(Near(At(w, 640, 360), 0xFFFF7F7Fu));
    EXPECT_TRUE(Near(At(w, 100, 100), 0xFFFFFFFFu));
}

// A page whose left half is red and right half blue, drawn through the page
// cache with Main: red must stay red after the bitmap's byte order upload.
TEST_F(Window, SpritePageKeepsRedAndBlue)
{
    lmSpriteManager* manager = renderer->GetSpriteManager();
    manager->LoadSpriteSet("pixels", false);
    lmSpriteSet* set = manager->GetSpriteSet("pixels");
    lmBitmap page;
    page.Allocate(102, 102);
    for (unsigned y = 0; y < 102; ++y)
        for (unsigned x = 0; x < 102; ++x)
            page.SetPixel(x, y, x < 51 ? 0xFFFF0000u : 0xFF0000FFu);
    set->GetPages().emplace_back();
    set->GetPages().back().CopyFromBitmap(page);
    lmSprite* sprite = new lmSprite(1, 1);
    lmSpriteFrame frame;
    frame.pieceCount = 1;
    frame.bounds = lmRectangle<short>(-50, -50, 50, 50);
    sprite->SetFrame(&frame, 0);
    sprite->pieces[0] = lmSpriteSub{0, 0, 0, 100, 100, -50, -50};
    ASSERT_TRUE(set->AppendSprite(sprite));
    manager->CreateSpriteBuffer("cache", 1024, 1024);
    lmSpriteBuffer* buffer = manager->GetSpriteBuffer("cache");
    ASSERT_EQ(4u, buffer->GetTextureId());
    Frame();  // allocates the new buffer's texture

    lmRenderScene scene(renderer, manager, 1, 1);
    renderer->AddScene(&scene);
    EXPECT_TRUE(scene.DrawSprite(0, 0, sprite->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, buffer, 0, 0, 0, 3, 3));
    const lmBitmap w = Frame();
    EXPECT_TRUE(Near(At(w, 640 - 100, 360), 0xFFFF0000u));
    EXPECT_TRUE(Near(At(w, 640 + 100, 360), 0xFF0000FFu));
    EXPECT_TRUE(Near(At(w, 640, 360 - 200), 0xFF000000u));  // outside the sprite
}

// Pages are stored premultiplied, so a trail texel that is half transparent
// already carries half its colour: over white, half-transparent red must come
// out as the same pink as any other half-transparent red, not darker.
TEST_F(Window, HalfTransparentTrailSpriteBlendsLikeAnyOtherSprite)
{
    lmSpriteManager* manager = renderer->GetSpriteManager();
    manager->LoadSpriteSet("trail", false);
    lmSpriteSet* set = manager->GetSpriteSet("trail");
    lmBitmap page;
    page.Allocate(102, 102);
    for (unsigned y = 0; y < 102; ++y)
        for (unsigned x = 0; x < 102; ++x)
            page.SetPixel(x, y, 0x80800000u);  // red at alpha 0x80, premultiplied
    set->GetPages().emplace_back();
    set->GetPages().back().CopyFromBitmap(page);
    lmSprite* sprite = new lmSprite(1, 1);
    lmSpriteFrame frame;
    frame.pieceCount = 1;
    frame.blend = 1;
    frame.bounds = lmRectangle<short>(-50, -50, 50, 50);
    sprite->SetFrame(&frame, 0);
    sprite->pieces[0] = lmSpriteSub{0, 0, 0, 100, 100, -50, -50};
    ASSERT_TRUE(set->AppendSprite(sprite));
    manager->CreateSpriteBuffer("trail", 1024, 1024);
    lmSpriteBuffer* buffer = manager->GetSpriteBuffer("trail");
    Frame();  // allocates the new buffer's texture

    lmRenderScene scene(renderer, manager, 1, 2);
    renderer->AddScene(&scene);
    lmGraphic white = twtest::ClipQuad(-1, -1, 1, 1, lmGraphicMaterial(0, 0, 0), 0xFFFFFFFFu);
    scene.AddGraphicToLayer(&white, 0, 0);
    scene.BeginTrail(0, 1);
    // Moving along x: the sprite's centre column lies across the motion, where
    // the trail keeps its full strength.
    scene.DrawTrailSprite(sprite->spriteId, 0, buffer, 0xFFFFFFFFu, 1, 0, 1, 0, 0, 0, 3, 3);
    scene.EndTrail();
    const lmBitmap w = Frame();
    EXPECT_TRUE(Near(At(w, 640, 360), 0xFFFF7F7Fu));
    EXPECT_TRUE(Near(At(w, 640, 360 - 100), 0xFFFF7F7Fu));
    EXPECT_TRUE(Near(At(w, 640, 360 - 200), 0xFFFFFFFFu));  // outside the sprite
}

TEST_F(Window, ThumbnailIsTakenBeforeTheSwap)
{
    lmRenderScene scene(renderer, renderer->GetSpriteManager(), 1, 1);
    renderer->AddScene(&scene);
    renderer->RequestThumbnail();
    renderer->RequestThumbnail();
    scene.DrawRectangle(0, 0, -640, -360, 640, 360, 0, 0xFF20C040u);
    renderer->PrepareFrame();
    renderer->ProcessLayers();
    renderer->ResetLayers();
    renderer->Update();
    EXPECT_FALSE(renderer->IsThumbnailRequested());
    ASSERT_NE(nullptr, renderer->GetThumbnailPng());
    lmBitmap thumb;
    ASSERT_EQ(1, thumb.LoadPngMemory(renderer->GetThumbnailPng(), renderer->GetThumbnailPngSize()));
    ASSERT_EQ(382u, thumb.GetWidth());
    ASSERT_EQ(182u, thumb.GetHeight());
    EXPECT_EQ(0u, thumb.GetPixel(0, 0) & 0xFFFFFFu);  // the cleared border
    EXPECT_TRUE(Near(thumb.GetPixel(191, 91), 0xFF20C040u, 8));
}

TEST_F(Window, ShippedShadersAllLinkAndBrokenOnesSaySo)
{
    lmRenderShader* shader = renderer->GetShader();
    EXPECT_EQ(8u, shader->LoadShaders_GL(lmRenderShader::kDefaultPath));
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_NE(0u, shader->GetProgram(i)) << i;
    EXPECT_EQ(shader->GetProgram(lmRenderShader::kFoglessMain), shader->GetFoglessMainProgram());
    EXPECT_EQ(3u, shader->GetTechniques().at("Diffuse"));

    twtest::LogWatch log;
    EXPECT_EQ(0u, shader->LoadShaders_GL("no/such/glshader"));
    EXPECT_NE(std::string::npos, log.New().find("Shader file \"no/such/glshader\" could not be opened"));
    EXPECT_EQ(0u, shader->GetProgramCount());

    twtest::WriteFile("broken", "#version 130\nvoid main() { gl_Position = nonsense; }\n__BREAK__"
                                "#version 130\nvoid main() { gl_FragColor = vec4(1.0); }\n__BREAK__");
    twtest::LogWatch log2;
    EXPECT_EQ(0u, shader->LoadShaders_GL("broken"));
    EXPECT_NE(std::string::npos, log2.New().find("Shader source 0 failed to compile"));
    EXPECT_EQ(8u, shader->LoadShaders_GL(lmRenderShader::kDefaultPath));
}

TEST_F(Window, ResizeRefitsViewportAndRenderTargetsOnce)
{
    SDL_SetWindowSize(renderer->GetWindow(), 1024, 600);
    twtest::LogWatch log;
    renderer->PrepareFrame();
    ASSERT_EQ(1024, lmRenderer::_screenWidth);
    EXPECT_NE(std::string::npos, log.New().find("Adjust viewport 1024 x 576\n"));
    EXPECT_EQ(1024u, renderer->GetRenderTarget0()->GetWidth());
    EXPECT_EQ(576u, renderer->GetRenderTarget0()->GetHeight());
    EXPECT_EQ(512u, renderer->GetRenderTarget1()->GetWidth());
    EXPECT_EQ(288u, renderer->GetRenderTarget1()->GetHeight());
    twtest::LogWatch again;
    renderer->PrepareFrame();
    EXPECT_EQ(std::string::npos, again.New().find("Adjust viewport"));

    // The bars follow the new window: 12 rows above and below.
    lmRenderScene scene(renderer, renderer->GetSpriteManager(), 1, 1);
    renderer->AddScene(&scene);
    scene.DrawRectangle(0, 0, -512, -288, 512, 288, 0, 0xFFFFFFFFu);
    const lmBitmap w = Frame();
    EXPECT_TRUE(Near(w.GetPixel(500, 11), 0xFF000000u));
    EXPECT_TRUE(Near(w.GetPixel(500, 12), 0xFFFFFFFFu));
    EXPECT_TRUE(Near(w.GetPixel(500, 587), 0xFFFFFFFFu));
    EXPECT_TRUE(Near(w.GetPixel(500, 588), 0xFF000000u));
}

TEST_F(Window, VsyncTogglesKeepTexturesAllocatedAndEmptyTheCache)
{
    lmSpriteManager* manager = renderer->GetSpriteManager();
    manager->CreateSpriteBuffer("cache", 512, 512);
    Frame();
    // Xvfb may refuse interval 1: compare with what start-up got.
    const int first = SDL_GL_GetSwapInterval();
    renderer->SetVsync(false);
    EXPECT_EQ(0, SDL_GL_GetSwapInterval());
    EXPECT_FALSE(renderer->GetVsync());
    renderer->SetVsync(true);
    EXPECT_EQ(first, SDL_GL_GetSwapInterval());
    EXPECT_TRUE(renderer->GetVsync());
    for (uint16_t id = 1; id < manager->GetTextureCount(); ++id)
        EXPECT_NE(0u, manager->GetTexture(id)->GetGLTexture()) << id;
    EXPECT_NE(0u, renderer->GetRenderTarget0()->GetGLFramebuffer());
    EXPECT_NE(0u, renderer->GetRenderTarget0()->GetGLDepth());
    EXPECT_EQ(0u, renderer->GetRenderTarget1()->GetGLDepth());
    EXPECT_EQ(8u, renderer->GetShader()->GetProgramCount());
    EXPECT_TRUE(manager->GetSpriteBuffer("cache")->GetCell(0)->IsEmpty());
    // Still draws.
    lmRenderScene scene(renderer, manager, 1, 1);
    renderer->AddScene(&scene);
    scene.DrawRectangle(0, 0, -640, -360, 640, 360, 0, 0xFF808080u);
    EXPECT_TRUE(Near(At(Frame(), 640, 360), 0xFF808080u));
}

// In a window that the viewport fills, a frame that never reads render
// target 0 back is drawn straight into the window; it must give exactly the
// bytes the composite of render target 0 gives. A frame with glass (a blur
// of render target 0) and a letterboxed window still go through the target.
TEST_F(Window, FramesDrawnStraightIntoTheWindowMatchTheCompositeByteForByte)
{
    lmSpriteManager* manager = renderer->GetSpriteManager();
    manager->LoadSpriteSet("straight", false);
    lmSpriteSet* set = manager->GetSpriteSet("straight");
    lmBitmap page;
    page.Allocate(102, 102);
    for (unsigned y = 0; y < 102; ++y)
        for (unsigned x = 0; x < 102; ++x)
            page.SetPixel(x, y, (x + y) % 7 == 0 ? 0x80402010u : 0xFF000000u | ((x * 40503u + y * 9973u) & 0xFFFFFFu));
    set->GetPages().emplace_back();
    set->GetPages().back().CopyFromBitmap(page);
    lmSprite* sprite = new lmSprite(1, 1);
    lmSpriteFrame frame;
    frame.pieceCount = 1;
    frame.bounds = lmRectangle<short>(-20, -20, 20, 20);
    sprite->SetFrame(&frame, 0);
    sprite->pieces[0] = lmSpriteSub{0, 5, 5, 45, 45, -20, -20};
    ASSERT_TRUE(set->AppendSprite(sprite));
    manager->CreateSpriteBuffer("straight", 512, 512);
    lmSpriteBuffer* buffer = manager->GetSpriteBuffer("straight");
    SDL_SetWindowSize(renderer->GetWindow(), 1280, 720);
    // The X server resizes the drawable in its own time; until it has, no
    // frame is drawn straight.
    int w = 0, h = 0;
    for (int i = 0; i < 250 && !(renderer->GetDrawableSize_PLATFORM(&w, &h) && h == 720); ++i) {
        SDL_PumpEvents();
        SDL_Delay(20);
    }
    ASSERT_EQ(720, h);
    Frame();  // the new size, the buffer's texture
    ASSERT_EQ(720, lmRenderer::_screenHeight);

    lmRenderScene back(renderer, manager, 3, 2), front(renderer, manager, 2, 1);
    renderer->AddScene(&back);
    renderer->AddScene(&front);
    front.SetViewport(0.25f, 0.1f, 0.5f, 0.45f);
    auto draw = [&](bool glass) {
        back.DrawGradientDithered(0, 0, -640, -360, 640, 360, 0xFF203050u, 0xFF203050u, 0xFF506070u, 0xFF506070u);
        // Opaque layers added out of order: the depth test orders them.
        back.DrawRectangle(2, 0, -300, -100.5f, 100, 50.5f, 0, 0xFF30C060u);
        back.DrawRectangle(1, 0, -400, -200, 0, 0, 20, 0xFFC03060u);
        back.DrawRectangle(1, 1, 100.5f, 100.5f, 300.5f, 250.5f, 0, 0x90E0E020u);
        back.DrawLine(2, 1, -600, -300, 600, 300, 3, 0xFFFFFFFFu);
        back.DrawGradient(0, 1, 300, -300, 600, -100, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu);
        back.SetSubLayerFog(2, 1, 0x6020A0FFu);
        for (int i = 0; i < 60; ++i)
            back.DrawSprite(unsigned(i % 3), unsigned(i % 2), sprite->spriteId, 0,
                            i % 4 == 0 ? LM_SHADER_MAIN_NO_FILTER : (i % 4 == 1 ? LM_SHADER_PLAIN_QUAD : LM_SHADER_MAIN),
                            0, i % 3 ? 0xFFFFFFFFu : 0xB0FF8040u, buffer, float(i * 97 % 1240) - 620.0f,
                            float(i * 61 % 700) - 350.0f + 0.5f * float(i % 2), float(i * 17), 1.0f + float(i % 3) * 0.3f,
                            1.0f);
        back.BeginTrail(1, 0);
        back.DrawTrailSprite(sprite->spriteId, 0, buffer, 0xC0FFA040u, 1.0f, 0.5f, 0.8f, 200, 200, 15, 2, 2);
        back.EndTrail();
        front.DrawRectangle(0, 0, -640, -360, 640, 360, 0, 0xFF405070u);
        front.DrawSprite(1, 0, sprite->spriteId, 0, LM_SHADER_MAIN, 0, 0xE0FFFFFFu, buffer, 50, 20, 30, 4, 4);
        if (glass)
            back.DrawRectangleGlass(2, 1, -200, 150, 200, 300, 5, 0xC0A0D0FFu);
    };
    for (bool glass : {false, true}) {
        lmBitmap frames[2];
        bool straight[2] = {};
        for (int allowed = 0; allowed < 2; ++allowed) {
            renderer->SetDrawStraightToWindow(allowed != 0);
            draw(glass);
            frames[allowed] = Frame();
            straight[allowed] = renderer->DrewStraightToWindow();
        }
        EXPECT_FALSE(straight[0]);
        EXPECT_EQ(!glass, straight[1]);
        ASSERT_EQ(frames[0].GetWidth(), frames[1].GetWidth());
        ASSERT_EQ(frames[0].GetHeight(), frames[1].GetHeight());
        unsigned differ = 0;
        for (unsigned y = 0; y < frames[0].GetHeight(); ++y)
            for (unsigned x = 0; x < frames[0].GetWidth(); ++x)
                differ += frames[0].GetPixel(x, y) != frames[1].GetPixel(x, y);
        EXPECT_EQ(0u, differ) << (glass ? "with glass" : "without glass");
        // Something was drawn: the opaque green layer over the red one,
        // below the front scene's viewport.
        EXPECT_TRUE(Near(frames[1].GetPixel(400, 405), 0xFF30C060u));
    }

    // Letterboxed again, the same frame goes through render target 0.
    SDL_SetWindowSize(renderer->GetWindow(), 1280, 800);
    SDL_PumpEvents();
    renderer->SetDrawStraightToWindow(true);
    draw(false);
    Frame();
    EXPECT_FALSE(renderer->DrewStraightToWindow());
}

// A scene of most drawing operations, saved when TW_RENDER_SHOT names a file.
TEST_F(Window, TestSceneScreenshot)
{
    lmRenderScene scene(renderer, renderer->GetSpriteManager(), 3, 2);
    renderer->AddScene(&scene);
    scene.DrawGradientDithered(0, 0, -640, -360, 640, 360, 0xFF102040u, 0xFF102040u, 0xFF406080u, 0xFF406080u);
    scene.DrawRectangle(1, 0, -500, 100, 500, 300, 0, 0xFF4A3020u);
    scene.DrawRectangle(1, 1, -200, -200, 0, 0, 30, 0xFFE0C020u);
    scene.DrawRectangle(2, 0, -100, -150, 150, 50, 0, 0x80C02020u);
    scene.DrawLine(2, 1, -600, -300, 600, 300, 6, 0xFFFFFFFFu);
    scene.DrawRectangleGlass(2, 1, 250, -250, 550, -50, 10, 0xC0A0D0FFu);
    scene.DrawGradient(1, 0, 300, 120, 600, 280, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
    const lmBitmap w = Frame();
    EXPECT_TRUE(Near(w.GetPixel(640, 10), 0xFF000000u));
    EXPECT_TRUE(Near(At(w, 640 - 400, 360 + 200), 0xFF4A3020u));
    if (const char* path = std::getenv("TW_RENDER_SHOT")) {
        EXPECT_EQ(1, w.SavePng(path));
    }
}

} // namespace
