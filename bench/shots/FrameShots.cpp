// Saves what the renderer puts in the window for a fixed set of frames, so
// that a change to how frames are built can be checked byte for byte against
// the frames drawn before it: tw_frame_shots <out dir> <game dir>.
// It runs in the game directory (build/game), where the shader file is.
// Scenes: every drawing operation and technique, scene viewports, the batch
// limit, letterboxed, full and pillarboxed windows; then the shipped demo,
// run for a fixed number of fixed-length frames.
#include "app/lmEngine.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "script/lmScript.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string g_out;
int g_failures = 0;

// The window as the frame left it, read before the swap.
void Shoot(lmRenderer* renderer, const std::string& name)
{
    renderer->PrepareFrame();
    renderer->ProcessLayers();
    renderer->ResetLayers();
    renderer->DrawFrame();
    lmBitmap window;
    if (!renderer->ReadWindowRect_PLATFORM(0, 0, lmRenderer::_screenWidth, lmRenderer::_screenHeight, &window) ||
        window.SavePng(g_out + "/" + name + ".png") != 1) {
        std::fprintf(stderr, "could not save %s\n", name.c_str());
        ++g_failures;
    }
    std::printf("%s%s\n", name.c_str(), renderer->DrewStraightToWindow() ? " (drawn straight into the window)" : "");
    renderer->Present_PLATFORM();
}

// A set of one page: a 102 x 102 page of four colour bands with soft
// (premultiplied, half transparent) edges, and a 32 x 32 and a 64 x 64 sprite.
struct Sprites {
    lmSprite* small = nullptr;
    lmSprite* large = nullptr;
    lmSpriteBuffer* buffer = nullptr;
    lmSpriteBuffer* halfBuffer = nullptr;
};

Sprites MakeSprites(lmRenderer* renderer)
{
    lmSpriteManager* manager = renderer->GetSpriteManager();
    manager->LoadSpriteSet("shots", false);
    lmSpriteSet* set = manager->GetSpriteSet("shots");
    lmBitmap page;
    page.Allocate(102, 102);
    for (unsigned y = 0; y < 102; ++y)
        for (unsigned x = 0; x < 102; ++x) {
            static const uint32_t bands[4] = {0xFFE04020u, 0xFF20C060u, 0xFF3050F0u, 0xFFF0F0F0u};
            uint32_t c = bands[(x / 8 + y / 16) % 4];
            if (x % 32 == 0 || y % 32 == 0)
                c = 0x80000000u | ((c >> 1) & 0x7F7F7Fu);  // premultiplied half alpha
            page.SetPixel(x, y, c);
        }
    set->GetPages().emplace_back();
    set->GetPages().back().CopyFromBitmap(page);
    Sprites s;
    for (int k = 0; k < 2; ++k) {
        const short size = k ? 64 : 32;
        lmSprite* sprite = new lmSprite(1, 1);
        lmSpriteFrame frame;
        frame.pieceCount = 1;
        frame.bounds = lmRectangle<short>(short(-size / 2), short(-size / 2), short(size / 2), short(size / 2));
        sprite->SetFrame(&frame, 0);
        const uint8_t top = uint8_t(k * 10), left = uint8_t(k * 20);
        sprite->pieces[0] = lmSpriteSub{0, top, left, uint8_t(top + size), uint8_t(left + size), short(-size / 2),
                                        short(-size / 2)};
        set->AppendSprite(sprite);
        (k ? s.large : s.small) = sprite;
    }
    manager->CreateSpriteBuffer("shots", 1024, 1024);
    manager->CreateSpriteBuffer("shots_half", 512, 512);
    manager->SetSpriteBufferScale("shots_half", 2);
    s.buffer = manager->GetSpriteBuffer("shots");
    s.halfBuffer = manager->GetSpriteBuffer("shots_half");
    return s;
}

void Scenes(lmRenderer* renderer, const std::string& prefix)
{
    lmSpriteManager* manager = renderer->GetSpriteManager();
    Sprites s = MakeSprites(renderer);
    Shoot(renderer, prefix + "empty");  // also allocates the buffers' textures

    {
        // Every operation of a scene, opaque and blended, in layers.
        lmRenderScene scene(renderer, manager, 4, 2);
        renderer->AddScene(&scene);
        scene.DrawGradientDithered(0, 0, -640, -360, 640, 360, 0xFF102040u, 0xFF102040u, 0xFF406080u, 0xFF406080u);
        scene.DrawRectangle(1, 0, -500, 100, 500, 300, 0, 0xFF4A3020u);
        scene.DrawRectangle(1, 1, -200, -200, 0, 0, 30, 0xFFE0C020u);
        scene.DrawRectangle(2, 0, -100, -150, 150, 50, 0, 0x80C02020u);
        scene.DrawLine(2, 1, -600, -300, 600, 300, 6, 0xFFFFFFFFu);
        scene.DrawGradient(1, 0, 300, 120, 600, 280, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu);
        scene.DrawGradientDithered(2, 0, -600, 150, -300, 340, 0xA0FF8000u, 0xA0FF8000u, 0x2000FF80u, 0x2000FF80u);
        for (int i = 0; i < 40; ++i) {
            const float x = float(i * 61 % 1200) - 600.0f, y = float(i * 97 % 660) - 330.0f;
            const unsigned colour = i % 3 == 0 ? 0xFFFFFFFFu : (i % 3 == 1 ? 0xC0FF8040u : 0xFF60A0FFu);
            scene.DrawSprite(unsigned(i % 4), unsigned(i % 2), (i % 5 ? s.small : s.large)->spriteId, 0,
                             i % 7 ? LM_SHADER_MAIN : LM_SHADER_MAIN_NO_FILTER, 0, colour,
                             i % 4 ? s.buffer : s.halfBuffer, x, y, float(i * 13), 1.0f + float(i % 3) * 0.5f, 1.0f);
        }
        scene.DrawSprite(3, 1, s.large->spriteId, 0, LM_SHADER_PLAIN_QUAD, 0, 0xFFFFFFFFu, s.buffer, 0, 0, 45, 2, 2);
        scene.SetSubLayerFog(3, 0, 0x8020C0FFu);
        scene.DrawSprite(3, 0, s.large->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, s.buffer, -300, -100, 0, 1, 1);
        Shoot(renderer, prefix + "operations");

        // The same with glass: a blur of render target 0 into render target 1.
        scene.DrawGradient(0, 0, -640, -360, 640, 360, 0xFF203040u, 0xFF405060u, 0xFF806040u, 0xFF102030u);
        for (int i = 0; i < 30; ++i)
            scene.DrawSprite(1, 0, s.small->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, s.buffer,
                             float(i * 41 % 1200) - 600.0f, float(i * 67 % 660) - 330.0f, float(i * 7), 1, 1);
        scene.DrawRectangleGlass(2, 1, 250, -250, 550, -50, 10, 0xC0A0D0FFu);
        scene.DrawRectangleGlass(3, 0, -550, 50, -250, 250, -20, 0xFFFFFFFFu);
        Shoot(renderer, prefix + "glass");

        // Trails: markers and the trail technique with its colour as fog.
        scene.DrawRectangle(0, 0, -640, -360, 640, 360, 0, 0xFF304050u);
        scene.BeginTrail(2, 0);
        for (int i = 0; i < 12; ++i)
            scene.DrawTrailSprite(s.large->spriteId, 0, s.buffer, 0xC0FFA040u, 1.0f, 0.5f, 0.8f,
                                  float(i * 40) - 240.0f, float(i * 10) - 60.0f, float(i * 5), 1, 1);
        scene.EndTrail();
        Shoot(renderer, prefix + "trails");
        renderer->ResetScenes();
    }

    {
        // Scenes with viewports of their own, one empty, one that covers the others.
        lmRenderScene a(renderer, manager, 1, 1), b(renderer, manager, 2, 1), empty(renderer, manager, 1, 1),
            c(renderer, manager, 1, 1);
        renderer->AddScene(&a);
        renderer->AddScene(&b);
        renderer->AddScene(&empty);
        renderer->AddScene(&c);
        b.SetViewport(0.5f, 0.0f, 0.5f, 0.5f);
        empty.SetViewport(0.0f, 0.5f, 0.3f, 0.3f);
        c.SetViewport(0.1f, 0.6f, 0.33f, 0.33f);
        a.DrawRectangle(0, 0, -640, -360, 640, 360, 0, 0xFF405070u);
        b.DrawRectangle(0, 0, -640, -360, 640, 360, 15, 0xFF70A040u);
        b.DrawSprite(1, 0, s.large->spriteId, 0, LM_SHADER_MAIN, 0, 0xE0FFFFFFu, s.buffer, 100, 50, 30, 3, 3);
        c.DrawRectangle(0, 0, -400, -200, 400, 200, 0, 0x90FF4040u);
        c.DrawSprite(0, 0, s.small->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, s.buffer, 0, 0, 0, 4, 4);
        Shoot(renderer, prefix + "viewports");

        // 600 alternating materials: the frame stops at the batch limit.
        for (int i = 0; i < 600; ++i)
            a.DrawRectangle(0, 0, float(i % 40) * 30 - 600, float(i / 40) * 40 - 300, float(i % 40) * 30 - 580,
                            float(i / 40) * 40 - 280, 0, i % 2 ? 0xFF00FF00u : 0x80FF0000u);
        for (int i = 0; i < 600; ++i)
            a.DrawSprite(0, 0, s.small->spriteId, 0, i % 2 ? LM_SHADER_MAIN : LM_SHADER_MAIN_NO_FILTER, 0,
                         0xFFFFFFFFu, s.buffer, float(i % 40) * 30 - 600, float(i / 40) * 40 - 300, 0, 1, 1);
        Shoot(renderer, prefix + "batch_limit");
        renderer->ResetScenes();
    }

    {
        // The benchmark's workload: tinted, rotated, blended sprites.
        lmRenderScene scene(renderer, manager, 1, 1);
        renderer->AddScene(&scene);
        for (int i = 0; i < 2000; ++i) {
            const unsigned tint = 0xC0000000u | ((unsigned(i) * 2654435761u) >> 8 & 0xFFFFFFu) | 0x404040u;
            scene.DrawSprite(0, 0, s.small->spriteId, 0, LM_SHADER_MAIN, 0, tint, s.buffer,
                             float(i * 37 % 1240) - 620.0f, float(i * 53 % 680) - 340.0f, float(i * 11 % 360), 1, 1);
        }
        Shoot(renderer, prefix + "sprites");
        renderer->ResetScenes();
    }
}

void RunScenes(int width, int height, const std::string& prefix)
{
    SDL_Init(SDL_INIT_VIDEO);
    {
        lmRenderer renderer(4096, nullptr);
        renderer.SPRITE_Initialise();
        if (!renderer.InitialiseWindow_PLATFORM()) {
            ++g_failures;
            return;
        }
        if (renderer.GetShader()->GetProgramCount() == 0) {
            std::fprintf(stderr, "no shader programs: run in the game directory\n");
            ++g_failures;
            return;
        }
        SDL_SetWindowSize(renderer.GetWindow(), width, height);
        renderer.UpdateViewportSize_PLATFORM();
        // The X server resizes the window's buffers in its own time: wait
        // for the drawable (up to five seconds), then let a few frames go by.
        for (int i = 0; i < 250; ++i) {
            int w = 0, h = 0;
            SDL_PumpEvents();
            if (renderer.GetDrawableSize_PLATFORM(&w, &h) && w == width && h == height)
                break;
            SDL_Delay(20);
        }
        for (int i = 0; i < 5; ++i) {
            SDL_Delay(20);
            SDL_PumpEvents();
            renderer.PrepareFrame();
            renderer.ProcessLayers();
            renderer.ResetLayers();
            renderer.Update();
        }
        Scenes(&renderer, prefix);
    }
    SDL_Quit();
}

void RunDemo()
{
    char home[] = "/tmp/tw-frame-shots-XXXXXX";
    if (!mkdtemp(home)) {
        ++g_failures;
        return;
    }
    setenv("HOME", home, 1);
    SDL_Init(SDL_INIT_VIDEO);
    {
        lmEngine engine;
        engine.fullscreen = false;
        if (!engine.renderer->InitialiseWindow_PLATFORM()) {
            ++g_failures;
            return;
        }
        engine.renderer->UpdateViewportSize_PLATFORM();
        engine.Initialise();
        const float dt = 1.0f / 60.0f;
        for (int frame = 1; frame <= 120; ++frame) {
            if (frame % 60 != 0) {
                engine.Update(dt);
                continue;
            }
            engine.timeDelta = dt;
            if (engine.script) {
                engine.script->Update();
                engine.script->Draw();
            }
            Shoot(engine.renderer, "demo_frame" + std::to_string(frame));
            if (engine.script)
                engine.script->UpdateFinish();
        }
    }
    SDL_Quit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <out dir> <game dir>\n", argv[0]);
        return 2;
    }
    char resolved[4096];
    g_out = realpath(argv[1], resolved) ? resolved : argv[1];
    if (chdir(argv[2]) != 0) {
        std::fprintf(stderr, "no game directory %s\n", argv[2]);
        return 2;
    }
    // The noise texture comes from the C generator.
    std::srand(1);
    RunScenes(1280, 800, "letterbox_");
    std::srand(1);
    RunScenes(1280, 720, "full_");
    std::srand(1);
    RunScenes(1440, 720, "pillarbox_");
    std::srand(1);
    RunDemo();
    return g_failures ? 1 : 0;
}
