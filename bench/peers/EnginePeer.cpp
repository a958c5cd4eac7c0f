// The sprite workload through the engine: a render scene drawing each sprite
// with DrawSprite through a sprite buffer (the page cache), and the
// renderer's frame steps, as the main loop runs them.
#include "bench/peers/PeerWorkload.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    const peer::Options options = peer::ParseOptions(argc, argv);
    // The shader file is read from content/ of the working directory.
    const char* content = TW_GAME_DIR;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--root")
            content = argv[i + 1];
    if (chdir(content) != 0) {
        std::fprintf(stderr, "no directory %s\n", content);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    int status = 1;
    {
        // The game's renderer has 4096 chunks (65,520 quads); a larger
        // count is drawn whole only with the chunks it needs (--chunks).
        auto renderer = std::make_unique<lmRenderer>(unsigned(options.chunks > 1 ? options.chunks : 2), nullptr);
        renderer->SPRITE_Initialise();
        if (!renderer->InitialiseWindow_PLATFORM())
            return 1;
        renderer->SetVsync(false);
        // --composite: every frame through render target 0 and the composite.
        // --letterbox: the game's own 1280 x 800 window around the 1280 x 720
        // view, whose bars the composite leaves black.
        bool letterbox = false;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == "--composite")
                renderer->SetDrawStraightToWindow(false);
            letterbox = letterbox || std::string(argv[i]) == "--letterbox";
        }
        SDL_SetWindowSize(renderer->GetWindow(), peer::kWidth, letterbox ? 800 : peer::kHeight);
        renderer->UpdateViewportSize_PLATFORM();

        // One page holding the sprite's picture, premultiplied as built sets store it.
        lmSpriteManager* manager = renderer->GetSpriteManager();
        manager->LoadSpriteSet("peer", false);
        lmSpriteSet* set = manager->GetSpriteSet("peer");
        lmBitmap page;
        page.Allocate(102, 102);
        page.Fill(0);
        const std::vector<uint32_t> image = peer::MakeImage();
        for (int y = 0; y < peer::kSpriteSize; ++y)
            for (int x = 0; x < peer::kSpriteSize; ++x) {
                const uint32_t p = image[size_t(y * peer::kSpriteSize + x)], a = p >> 24;
                auto channel = [&](int shift) { return ((p >> shift & 0xFFu) * a + 127u) / 255u << shift; };
                // Piece coordinate u is page pixel u + 1.
                page.SetPixel(unsigned(x + 1), unsigned(y + 1), a << 24 | channel(16) | channel(8) | channel(0));
            }
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
        lmSprite* sprite = new lmSprite(1, 1);
        lmSpriteFrame frame;
        frame.pieceCount = 1;
        frame.bounds = lmRectangle<short>(-16, -16, 16, 16);
        sprite->SetFrame(&frame, 0);
        sprite->pieces[0] = lmSpriteSub{0, 0, 0, 32, 32, -16, -16};
        set->AppendSprite(sprite);
        manager->CreateSpriteBuffer("peer", 1024, 1024);
        lmSpriteBuffer* buffer = manager->GetSpriteBuffer("peer");

        lmRenderScene scene(renderer.get(), manager, 1, 1);
        renderer->AddScene(&scene);
        std::vector<peer::Sprite> sprites = peer::MakeSprites(options.count);
        const float cx = peer::kWidth * 0.5f, cy = peer::kHeight * 0.5f;
        auto draw = [&](bool shot) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
            peer::Step(sprites);
            // World (0, 0) is the centre of the view.
            for (const peer::Sprite& s : sprites)
                scene.DrawSprite(0, 0, sprite->spriteId, 0, LM_SHADER_MAIN, 0, s.tint, buffer, s.x - cx, s.y - cy,
                                 s.angle, 1.0f, 1.0f);
            renderer->PrepareFrame();
            renderer->ProcessLayers();
            // The sprites that reached the batches: all of them but the
            // composite, unless the pool or the buffers ran out.
            int batched = 0;
            for (unsigned b = 0; b < renderer->GetBatchCount(); ++b)
                batched += renderer->GetBatchQuadCount(b);
            const unsigned n = renderer->GetBatchCount();
            const bool composite = n > 0 && renderer->GetBatchMaterial(n - 1).GetTechnique() == 254;
            renderer->ResetLayers();
            peer::g_drawn = batched - (composite ? 1 : 0);
            if (shot) {
                renderer->DrawFrame();
                lmBitmap window;
                renderer->ReadWindowRect_PLATFORM(0, 0, lmRenderer::_screenWidth, lmRenderer::_screenHeight, &window);
                window.SavePng(options.shot);
                renderer->Present_PLATFORM();
                return;
            }
            renderer->Update();
        };
        status = peer::Measure(options, draw);
    }
    SDL_Quit();
    return status;
}
