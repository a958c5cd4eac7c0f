// Renderer costs: CPU per quad of gathering and batching a frame (no GPU),
// and frames per second for N sprites on the real GL path (needs a display).
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderBackend.h"
#include "graphics/lmRenderScene.h"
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

struct NullBackend : lmRenderBackend {
    void UploadVertexChunk(unsigned, unsigned, const lmVector4*, const lmVector4*, const lmVector4*) override {}
    void DrawBatch(lmGraphicMaterial, lmViewportSettings, int, int) override {}
};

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
    // World-space quads in 8 layers, in runs of 64 sharing a material, half blended.
    void Add(int quads)
    {
        for (int i = 0; i < quads; ++i) {
            lmGraphic q;
            q.SetAsRectangle(lmTransform(float(i % 1200) - 600.0f, float((i / 1200) % 700) - 350.0f, 0, 8, 8));
            const uint8_t flags = (i / 64) % 2 ? LM_MATERIAL_BLENDED : 0;
            q.material = lmGraphicMaterial(uint16_t(4 + (i / 64) % 3), 1, flags);
            scene.AddGraphicToLayer(&q, unsigned(i / 12500), 0);
        }
    }
};

void SetPerQuad(benchmark::State& state, int quads)
{
    state.SetItemsProcessed(state.iterations() * quads);
    // Seconds per (quad * 1e-9): nanoseconds per quad.
    state.counters["ns_per_quad"] = benchmark::Counter(double(quads) * double(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The renderer's part of a frame of N quads: depth ordering, staging,
// batching and the chunk reset (the scripts' quad building is below).
void BM_GatherAndBatch(benchmark::State& state)
{
    const int quads = int(state.range(0));
    QuadFrame frame(quads);
    for (auto _ : state) {
        state.PauseTiming();
        frame.renderer.PrepareFrame();
        frame.Add(quads);
        state.ResumeTiming();
        frame.renderer.ProcessLayers();
        frame.renderer.ResetLayers();
        benchmark::DoNotOptimize(frame.renderer.GetBatchCount());
    }
    SetPerQuad(state, quads);
}
BENCHMARK(BM_GatherAndBatch)->Arg(100000)->Unit(benchmark::kMillisecond);

// Building, transforming, culling and copying N quads into a scene.
void BM_AddQuads(benchmark::State& state)
{
    const int quads = int(state.range(0));
    QuadFrame frame(quads);
    for (auto _ : state) {
        frame.Add(quads);
        state.PauseTiming();
        frame.renderer.ResetLayers();
        state.ResumeTiming();
    }
    SetPerQuad(state, quads);
}
BENCHMARK(BM_AddQuads)->Arg(100000)->Unit(benchmark::kMillisecond);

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

} // namespace
