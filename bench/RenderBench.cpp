// Renderer costs on the CPU: gathering and batching a frame per quad, adding
// quads, and a sprite from DrawSprite to the vertex upload (no GPU: the
// uploads end at a null backend); and frames per second for N sprites on the
// real GL path (needs a display).
#include "bench/RenderBenchSupport.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderShader.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using twbench::NullBackend;
using twbench::SetPerItem;
using twbench::SpriteFrame;

struct QuadFrame {
    lmRenderer renderer;
    NullBackend backend;
    lmRenderScene scene;
    explicit QuadFrame(int quads) : renderer(unsigned(quads / 16 + 64), nullptr), scene(&renderer, nullptr, 8, 1)
    {
        lmRenderer::_screenWidth = 1280;
        lmRenderer::_screenHeight = 800;
        lmRenderer::FitViewport(1280, 800);
        renderer.SetBackend(&backend);
        renderer.AddScene(&scene);
    }
    // World-space quads in 8 layers, in runs of 500 sharing a material
    // (three textures, every other run blended): about 200 batches, well
    // under the limit of 512. Returns the quads the scene took.
    int Add(int quads)
    {
        int added = 0;
        for (int i = 0; i < quads; ++i) {
            lmGraphic q;
            q.SetAsRectangle(lmTransform(float(i % 1200) - 600.0f, float((i / 1200) % 700) - 350.0f, 0, 8, 8));
            const int run = i / 500;
            const uint8_t flags = run % 2 ? LM_MATERIAL_BLENDED : 0;
            q.material = lmGraphicMaterial(uint16_t(4 + (run / 2) % 3), 1, flags);
            added += scene.AddGraphicToLayer(&q, unsigned(i / 12500), 0) != nullptr;
        }
        return added;
    }
    // Quads the last ProcessLayers staged and batched, the composite included.
    int Batched() const
    {
        int quads = 0;
        for (unsigned b = 0; b < renderer.GetBatchCount(); ++b)
            quads += renderer.GetBatchQuadCount(b);
        return quads;
    }
    bool Composited() const
    {
        const unsigned n = renderer.GetBatchCount();
        return n > 0 && n < lmRenderer::kMaxBatches && renderer.GetBatchMaterial(n - 1).GetTechnique() == 254;
    }
};

// The renderer's part of a frame of N quads, half opaque and half blended:
// depth ordering, staging, batching, the composite and the chunk reset (the
// scripts' quad building is below). The counter divides by the quads the
// batches hold; a frame that hit the batch limit would not count.
void BM_GatherAndBatch(benchmark::State& state)
{
    const int quads = int(state.range(0));
    QuadFrame frame(quads);
    int walked = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frame.renderer.PrepareFrame();
        frame.Add(quads);
        state.ResumeTiming();
        frame.renderer.ProcessLayers();
        frame.renderer.ResetLayers();
        benchmark::DoNotOptimize(frame.renderer.GetBatchCount());
        walked = frame.Batched();
    }
    if (!frame.Composited() || walked != quads + 1) {
        state.SkipWithError("the frame did not batch every quad and the composite");
        return;
    }
    state.counters["batches"] = double(frame.renderer.GetBatchCount());
    SetPerItem(state, double(walked), "ns_per_quad");
}
BENCHMARK(BM_GatherAndBatch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Building, transforming, culling and copying N quads into a scene.
void BM_AddQuads(benchmark::State& state)
{
    const int quads = int(state.range(0));
    QuadFrame frame(quads);
    int added = 0;
    for (auto _ : state) {
        added = frame.Add(quads);
        state.PauseTiming();
        frame.renderer.ResetLayers();
        state.ResumeTiming();
    }
    SetPerItem(state, double(added), "ns_per_quad");
}
BENCHMARK(BM_AddQuads)->Arg(100000)->Unit(benchmark::kMillisecond);

// One sprite's way from DrawSprite to the vertex upload: the quad built,
// tinted, turned and copied into the scene, its page looked up in the page
// cache, then ordered, staged and batched. N sprites, tinted, translucent and
// turned, in a 1280 x 720 view; per sprite drawn.
void BM_SpriteDrawToUpload(benchmark::State& state)
{
    const int n = int(state.range(0));
    SpriteFrame f;
    lmRenderScene scene(&f.renderer, f.renderer.GetSpriteManager(), 1, 1);
    f.renderer.AddScene(&scene);
    int drawn = 0;
    for (auto _ : state) {
        drawn = 0;
        for (int i = 0; i < n; ++i) {
            const unsigned tint = 0xC0000000u | ((unsigned(i) * 2654435761u) >> 8 & 0xFFFFFFu);
            drawn += scene.DrawSprite(0, 0, f.sprite->spriteId, 0, LM_SHADER_MAIN, 0, tint, f.buffer,
                                      float(i * 37 % 1240) - 620.0f, float(i * 53 % 680) - 340.0f,
                                      float(i * 7 % 360), 1.0f, 1.0f);
        }
        f.EndFrame();
    }
    if (drawn != n || f.Batched() != n + 1) {
        state.SkipWithError("not every sprite reached the upload");
        return;
    }
    SetPerItem(state, double(drawn), "ns_per_sprite");
}
BENCHMARK(BM_SpriteDrawToUpload)->Arg(1000)->Arg(10000);

// Frames per second of N 32 x 32 sprites drawn through the page cache.
void BM_SpriteFrames(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display");
        return;
    }
    SDL_Init(SDL_INIT_VIDEO);
    {
        auto renderer = std::make_unique<lmRenderer>(8192, nullptr);
        renderer->SPRITE_Initialise();
        if (!renderer->InitialiseWindow_PLATFORM()) {
            state.SkipWithError("no window");
            return;
        }
        renderer->SetVsync(false);
        if (renderer->GetShader()->GetProgramCount() == 0) {
            state.SkipWithError("no shader programs: run in the game folder (build/game)");
            return;
        }
        lmSpriteManager* manager = renderer->GetSpriteManager();
        manager->LoadSpriteSet("bench", false);
        lmSpriteSet* set = manager->GetSpriteSet("bench");
        lmBitmap page;
        page.Allocate(102, 102);
        page.Fill(0xFFC08040u);
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
        lmSprite* sprite = new lmSprite(1, 1);
        lmSpriteFrame frame;
        frame.pieceCount = 1;
        sprite->SetFrame(&frame, 0);
        sprite->pieces[0] = lmSpriteSub{0, 0, 0, 32, 32, -16, -16};
        set->AppendSprite(sprite);
        manager->CreateSpriteBuffer("bench", 1024, 1024);
        lmSpriteBuffer* buffer = manager->GetSpriteBuffer("bench");
        lmRenderScene scene(renderer.get(), manager, 1, 1);
        renderer->AddScene(&scene);
        const int n = int(state.range(0));
        for (auto _ : state) {
            for (int i = 0; i < n; ++i)
                scene.DrawSprite(0, 0, sprite->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, buffer,
                                 float(i * 37 % 1240) - 620.0f, float(i * 53 % 680) - 340.0f, 0, 1, 1);
            renderer->PrepareFrame();
            renderer->ProcessLayers();
            renderer->ResetLayers();
            renderer->Update();
        }
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    SDL_Quit();
}
BENCHMARK(BM_SpriteFrames)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU cost of issuing a frame's batches to GL (DrawFrame: the clears,
// then per batch the target, program, texture, uniforms, state and the
// draw call), for a frame of small quads whose materials alternate, so that
// every quad is a batch of its own (all blended, so the depth walk keeps
// their order). Per batch issued; the presentation, where
// the rasteriser does its work, is not timed.
void BM_IssueBatches(benchmark::State& state)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no display");
        return;
    }
    SDL_Init(SDL_INIT_VIDEO);
    {
        auto renderer = std::make_unique<lmRenderer>(4096, nullptr);
        renderer->SPRITE_Initialise();
        if (!renderer->InitialiseWindow_PLATFORM()) {
            state.SkipWithError("no window");
            return;
        }
        renderer->SetVsync(false);
        if (renderer->GetShader()->GetProgramCount() == 0) {
            state.SkipWithError("no shader programs: run in the game folder (build/game)");
            return;
        }
        lmSpriteManager* manager = renderer->GetSpriteManager();
        manager->CreateSpriteBuffer("bench", 512, 512);
        lmRenderScene scene(renderer.get(), manager, 1, 1);
        renderer->AddScene(&scene);
        const uint16_t texture = manager->GetSpriteBuffer("bench")->GetTextureId();
        const int quads = int(state.range(0));
        unsigned batches = 0;
        for (auto _ : state) {
            state.PauseTiming();
            for (int i = 0; i < quads; ++i) {
                lmGraphic q;
                q.SetAsRectangle(lmTransform(float(i % 40) * 30.0f - 600.0f, float(i / 40) * 30.0f - 300.0f, 0, 8, 8));
                q.material = lmGraphicMaterial(i % 2 ? texture : 0, i % 2 ? 1 : 0, LM_MATERIAL_BLENDED);
                q.SetColour(0xC0FF8040u);
                scene.AddGraphicToLayer(&q, 0, 0);
            }
            renderer->PrepareFrame();
            renderer->ProcessLayers();
            renderer->ResetLayers();
            state.ResumeTiming();
            renderer->DrawFrame();
            state.PauseTiming();
            renderer->Present_PLATFORM();
            batches = renderer->GetBatchCount();
            state.ResumeTiming();
        }
        if (batches != unsigned(quads) + 1) {
            state.SkipWithError("the frame did not batch as planned");
        } else {
            twbench::SetPerItem(state, double(batches), "ns_per_batch");
        }
    }
    SDL_Quit();
}
BENCHMARK(BM_IssueBatches)->Arg(400)->Unit(benchmark::kMicrosecond);

} // namespace
