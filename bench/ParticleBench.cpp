// Particle and wind costs, CPU time:
//   BM_ParticleFrame            one update (wind on) and one draw of a full
//                               pool of 32768 particles; "frame_ms", the two
//                               in CPU time, has a target of 2 ms.
//   BM_ParticleDrawAgainstPlainLoop
//                               the engine's draw of the pool against the
//                               same DrawSprite calls made from a plain
//                               loop, alternated in one run; "ratio" is the
//                               engine's time over the loop's (target 1.2).
//   BM_WindStep                 one step of the 48 x 32 wind grid with the
//                               default constants while it is blown; the
//                               target is 0.1 ms.
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBufferTexture.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Sprite buffer pages go nowhere: the costs here are the CPU's.
struct NullTexture : lmSpriteBufferTexture {
    lmTexture* GetTexture() override { return reinterpret_cast<lmTexture*>(this); }
    void Allocate(unsigned) override {}
    void UpdateRect(unsigned, unsigned, const lmBitmap&) override {}
};

// A render scene of 20 x 4 layers, a sprite "puff" of 4 frames in a set of
// its own, the level's wind grid, and an engine holding a full pool of
// long-lived looping particles spread over the grid.
struct ParticleWorld {
    lmRenderer renderer{4096, nullptr};
    lmSpriteManager sprites{&renderer, [](unsigned, unsigned) {
                                return std::unique_ptr<lmSpriteBufferTexture>(new NullTexture());
                            }};
    lmRenderScene* scene = new lmRenderScene(&renderer, &sprites, 20, 4);
    lmGameSpriteCache* cache = new lmGameSpriteCache();
    lmFluid* wind = new lmFluid(48, 32);
    lmParticleEngine* engine = nullptr;

    ParticleWorld()
    {
        renderer.AddScene(scene);
        sprites.LoadSpriteSet("bench", false);
        lmSpriteSet* set = sprites.GetSpriteSet("bench");
        lmBitmap page;
        page.Allocate(102, 102);
        page.Fill(0x80C0A080u);
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
        auto* puff = new lmSprite(4, 1);
        std::strncpy(puff->name, "puff", sizeof(puff->name) - 1);
        for (uint32_t f = 0; f < 4; ++f) {
            lmSpriteFrame frame;
            frame.pieceCount = 1;
            frame.bounds = lmRectangle<short>(-12, -12, 12, 12);
            puff->SetFrame(&frame, f);
        }
        puff->pieces[0] = lmSpriteSub{0, 0, 0, 24, 24, -12, -12};
        set->AppendSprite(puff);
        sprites.CreateSpriteBuffer("bench", 1020, 1020);
        engine = new lmParticleEngine(scene, nullptr, wind, &sprites, sprites.GetSpriteBuffer("bench"));
        engine->AddSpriteSet(cache, "bench");
        engine->EnableWind(true);

        lmParticleType* type = engine->AddParticleType();
        type->AddSprite("puff");
        type->loop_animation = true;
        type->life = 1e6f;
        type->frame_speed = 1;
        type->rotation_speed_add = 30;
        type->x_friction = 0.02f;
        type->y_friction = 0.02f;
        lmParticleEmitterPrototype* global = engine->AddEmitterPrototype("fill");
        global->AddParticleType(type);
        global->SetDensity(0, 40000);
        global->SetBurst(true);
        global->SetSpeedAdd(0, 20);
        global->SetDirectionAdd(0, 360);
        // The pool over the whole grid: 2304 x 1536 world units.
        lmParticleEmitter* fill = engine->AddEmitter(1152, 768, 2304, 1536, 12, 1, int(global->GetId()));
        engine->Update(1, lmVector2(1152, 768), 1e6f, false);
        // Emission stops one short of the pool; a copy fills the last slot.
        lmParticleEngine* one = new lmParticleEngine(nullptr, nullptr, nullptr, &sprites, nullptr);
        one->AddSpriteSet(cache, "bench");
        lmParticleType* single = one->AddParticleType();
        single->AddSprite("puff");
        single->loop_animation = true;
        single->life = 1e6f;
        lmParticleEmitterPrototype* steady = one->AddEmitterPrototype("one");
        steady->AddParticleType(single);
        steady->SetDensity(0, 1);
        steady->SetDensityAdd(0, 0);
        lmParticleEmitter* e = one->AddEmitter(1000, 700, 100, 300, 12, 1, int(steady->GetId()));
        one->Update(1, lmVector2(1000, 700), 1e6f, false);
        engine->CopyParticles(one);
        for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{e, steady, single, one, fill, global, type})
            o->Release();
        for (int y = 0; y < 32; ++y)
            wind->SetSolid(y % 48, y, true);
        Blow(4);
    }
    ~ParticleWorld()
    {
        engine->Release();
        wind->Release();
        cache->Release();
        scene->Release();
    }
    void Blow(int steps)
    {
        for (int n = 0; n < steps; ++n) {
            for (int y = 10; y < 20; ++y)
                wind->AddVelocity(float(n % 40 + 4), float(y), lmVector2(0.04f, -0.01f), 0.5f);
            wind->Update(1.0f / 60);
        }
    }
};

void BM_ParticleFrame(benchmark::State& state)
{
    ParticleWorld world;
    if (world.engine->GetLiveCount() != lmParticleEngine::kPoolSize) {
        state.SkipWithError("the pool is not full");
        return;
    }
    double updateSeconds = 0, drawSeconds = 0;
    unsigned dropped = 0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        world.engine->Update(1, lmVector2(1152, 768), 1e6f, false);
        const double t1 = CpuSeconds();
        world.engine->Render(0.5f);
        const double t2 = CpuSeconds();
        updateSeconds += t1 - t0;
        drawSeconds += t2 - t1;
        state.PauseTiming();
        // Every particle the scene did not cull found room in a chunk.
        dropped += world.renderer.GetDroppedQuadCount();
        world.renderer.ResetLayers();
        state.ResumeTiming();
    }
    if (dropped) {
        state.SkipWithError("quads were dropped for want of chunks");
        return;
    }
    const double n = double(state.iterations());
    state.counters["update_ms"] = updateSeconds / n * 1e3;
    state.counters["draw_ms"] = drawSeconds / n * 1e3;
    state.counters["frame_ms"] = (updateSeconds + drawSeconds) / n * 1e3;
    state.counters["particles"] = double(world.engine->GetLiveCount());
    state.SetItemsProcessed(state.iterations() * int64_t(world.engine->GetLiveCount()));
}
BENCHMARK(BM_ParticleFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The engine's draw and a plain loop of the same sprite calls (taken from
// the engine's own draw arguments), each timed in CPU seconds, alternated
// so that both see the same machine.
void BM_ParticleDrawAgainstPlainLoop(benchmark::State& state)
{
    ParticleWorld world;
    world.engine->Update(1, lmVector2(1152, 768), 1e6f, false);
    std::vector<lmParticleDraw> calls;
    world.engine->ForEachDraw(0.5f, [&](const lmParticleDraw& d) { calls.push_back(d); });
    lmRenderScene* scene = world.scene;
    lmSpriteBuffer* buffer = world.engine->GetSpriteBuffer();
    double engineSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        double t = CpuSeconds();
        world.engine->Render(0.5f);
        engineSeconds += CpuSeconds() - t;
        world.renderer.ResetLayers();
        t = CpuSeconds();
        for (const lmParticleDraw& d : calls)
            scene->DrawSprite(d.layer, d.subLayer, d.spriteId, d.frame, LM_SHADER_MAIN, 0, d.colour, buffer, d.x, d.y,
                              d.rotation, d.scaleX, d.scaleY);
        plainSeconds += CpuSeconds() - t;
        world.renderer.ResetLayers();
    }
    const double n = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds / n * 1e3;
    state.counters["plain_ms"] = plainSeconds / n * 1e3;
    state.counters["ratio"] = engineSeconds / plainSeconds;
    state.counters["sprites"] = double(calls.size());
}
BENCHMARK(BM_ParticleDrawAgainstPlainLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WindStep(benchmark::State& state)
{
    lmFluid* wind = new lmFluid(48, 32);
    for (int x = 0; x < 48; ++x)
        wind->SetSolid(x, 24, x % 9 != 4);
    int n = 0;
    for (auto _ : state) {
        for (int y = 12; y < 16; ++y)
            wind->AddVelocity(float(10 + n % 20), float(y), lmVector2(0.05f, -0.01f), 0.35f);
        wind->Update(1.0f / 60);
        ++n;
    }
    benchmark::DoNotOptimize(wind->GetVelocityX()[100]);
    state.SetItemsProcessed(state.iterations() * 48 * 32);
    wind->Release();
}
BENCHMARK(BM_WindStep)->Unit(benchmark::kMicrosecond);

} // namespace
