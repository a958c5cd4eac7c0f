#pragma once
// What the renderer benchmarks share: a backend that drops what would reach
// the GPU, per-item counters, and a windowless renderer with one sprite.
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace twbench {

struct NullBackend : lmRenderBackend {
    void UploadVertexChunk(unsigned, unsigned, const lmVector4*, const lmVector4*, const lmVector4*) override {}
    void DrawBatch(lmGraphicMaterial, lmViewportSettings, int, int) override {}
};

// Nanoseconds per item, items being what an iteration really processed.
inline void SetPerItem(benchmark::State& state, double itemsPerIteration, const char* name)
{
    state.SetItemsProcessed(int64_t(itemsPerIteration * double(state.iterations())));
    // Seconds per (item * 1e-9): nanoseconds per item.
    state.counters[name] = benchmark::Counter(itemsPerIteration * double(state.iterations()) * 1e-9,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A renderer without a window whose sprite manager holds one 32 x 32 sprite
// and a sprite buffer; its vertex uploads end at the null backend.
struct SpriteFrame {
    lmRenderer renderer{4096, nullptr};
    NullBackend backend;
    lmSpriteBuffer* buffer = nullptr;
    lmSprite* sprite = nullptr;
    SpriteFrame()
    {
        lmRenderer::_screenWidth = 1280;
        lmRenderer::_screenHeight = 720;
        lmRenderer::FitViewport(1280, 720);
        renderer.SetBackend(&backend);
        renderer.SPRITE_Initialise();
        lmSpriteManager* manager = renderer.GetSpriteManager();
        manager->LoadSpriteSet("bench", false);
        lmSpriteSet* set = manager->GetSpriteSet("bench");
        lmBitmap page;
        page.Allocate(102, 102);
        page.Fill(0xC0806020u);
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
        sprite = new lmSprite(1, 1);
        lmSpriteFrame frame;
        frame.pieceCount = 1;
        frame.bounds = lmRectangle<short>(-16, -16, 16, 16);
        sprite->SetFrame(&frame, 0);
        sprite->pieces[0] = lmSpriteSub{0, 0, 0, 32, 32, -16, -16};
        std::strcpy(sprite->name, "disc");
        set->AppendSprite(sprite);
        manager->CreateSpriteBuffer("font", 1024, 1024);
        buffer = manager->GetSpriteBuffer("font");
    }
    void EndFrame()
    {
        renderer.PrepareFrame();
        renderer.ProcessLayers();
        renderer.ResetLayers();
    }
    int Batched() const
    {
        int quads = 0;
        for (unsigned b = 0; b < renderer.GetBatchCount(); ++b)
            quads += renderer.GetBatchQuadCount(b);
        return quads;
    }
};

} // namespace twbench
