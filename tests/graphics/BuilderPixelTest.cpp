// End to end: sprites built from PNG sources, written, loaded again by the
// renderer's sprite manager, drawn through a sprite buffer into a real window
// (Mesa under Xvfb) and read back.
#include "graphics/builder/lmSpriteBuilder.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/BuilderTestSupport.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"
#include "tests/graphics/RenderWindowTest.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace twtest;

uint32_t Quadrants(unsigned x, unsigned y)
{
    static const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    return colours[(x >= 80 ? 1 : 0) + (y >= 60 ? 2 : 0)];
}

TEST(BuilderPixel, BuiltSetDrawsItsSourcePixels)
{
    if (!HaveDisplay())
        GTEST_SKIP() << "no display";
    // The shaders come from the shipped content; the built set goes to a
    // content/sprites of our own.
    std::filesystem::create_directories("content");
    std::filesystem::create_directory_symlink(TW_SOURCE_DIR "/content/shaders", "content/shaders");

    // 160 x 120 in four colours with its origin in the middle: it spans
    // several pages, so every quadrant is drawn from other pieces.
    WriteSource("demo/hero0001.png", MakeImage(160, 120, Quadrants));
    WriteSource("demo/hero0002.png", Solid(20, 20, 0xFFFFFFFFu));
    WriteSource("demo/glass0001.png", Solid(40, 40, 0x80FF0000u));
    {
        lmSpriteManager offline(nullptr);
        lmSpriteBuilder builder("e2e", &offline, true);
        builder.SetPath("demo/");
        builder.Add(80, 60, "hero");
        builder.Add(20, 20, "glass");
        builder.Build();
        ASSERT_TRUE(FileExists("content/sprites/e2e"));
    }

    ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    lmRenderer* renderer = new lmRenderer(4096, nullptr);
    renderer->SPRITE_Initialise();
    ASSERT_TRUE(renderer->InitialiseWindow_PLATFORM());
    renderer->UpdateViewportSize_PLATFORM();
    lmSpriteManager* manager = renderer->GetSpriteManager();
    manager->LoadSpriteSet("e2e", true);
    lmSpriteSet* set = manager->GetSpriteSet("e2e");
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(2u, set->GetSpriteCount());
    ASSERT_GE(set->GetPageCount(), 2u);
    manager->CreateSpriteBuffer("cache", 1024, 1024);
    lmSpriteBuffer* buffer = manager->GetSpriteBuffer("cache");

    auto frame = [&]() { return RenderFrame(renderer); };
    frame();  // allocates the buffer's texture

    {
        lmRenderScene scene(renderer, manager, 1, 1);
        renderer->AddScene(&scene);
        const lmSprite* hero = set->GetSpriteByName("hero");
        const lmSprite* glass = set->GetSpriteByName("glass");
        ASSERT_NE(nullptr, hero);
        ASSERT_NE(nullptr, glass);
        EXPECT_TRUE(scene.DrawSprite(0, 0, hero->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, buffer, 0, 0, 0, 1, 1));
        EXPECT_TRUE(scene.DrawSprite(0, 0, hero->spriteId, 1, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, buffer, -300, 0, 0, 1, 1));
        EXPECT_TRUE(scene.DrawSprite(0, 0, glass->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, buffer, 300, 0, 0, 1, 1));
        const lmBitmap w = frame();
        // World (0, 0) is viewport pixel (640, 360); the viewport starts 40 rows down.
        auto at = [&](int x, int y) { return w.GetPixel(unsigned(640 + x), unsigned(400 + y)); };
        EXPECT_TRUE(Near(at(-40, -30), 0xFFFF0000u));
        EXPECT_TRUE(Near(at(40, -30), 0xFF00FF00u));
        EXPECT_TRUE(Near(at(-40, 30), 0xFF0000FFu));
        EXPECT_TRUE(Near(at(40, 30), 0xFFFFFF00u));
        // Across the page boundaries inside the sprite the colours hold.
        EXPECT_TRUE(Near(at(-75, -55), 0xFFFF0000u));
        EXPECT_TRUE(Near(at(75, 55), 0xFFFFFF00u));
        EXPECT_TRUE(Near(at(0, -90), 0xFF000000u));   // outside the sprite
        // Frame 2: 20 x 20 at sprite (-80, -60).
        EXPECT_TRUE(Near(at(-300 - 70, -50), 0xFFFFFFFFu));
        EXPECT_TRUE(Near(at(-300 - 50, -50), 0xFF000000u));
        // Half-transparent red over black: the page is premultiplied once,
        // so exactly half the red shows.
        EXPECT_TRUE(Near(at(300, 0), 0xFF800000u));
        renderer->ResetScenes();
    }
    delete renderer;
    SDL_Quit();
}

} // namespace
