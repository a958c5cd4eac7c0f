// Particles once emitted: their step (radius, frames, life, motion), what
// drawing hands the render scene, burst-only updates, the pull of the wind,
// and copying particles between engines.
#include "graphics/lmRenderLayer.h"
#include "tests/effects/EffectsTestSupport.h"

using namespace twfx;

namespace {

class Particles : public EffectsTest {};

// One particle of a type, stepped and drawn: its survival and its draw call.
TEST_F(Particles, StepAndDrawCases)
{
    struct Row {
        const char* what;
        bool loop;
        float life, frame, frameSpeed;
        float cameraX, cameraY, radius;  // the one update after it is made
        float dt;
        bool alive;
        uint32_t frameDrawn, colour;
    };
    const Row rows[] = {
        // At exactly the radius it survives; a hair farther it dies.
        {"on the radius", false, 1, 0, 0, 3, 4, 5, 30, true, 0, 0xFFFFFFFFu},
        {"past the radius", false, 1, 0, 0, 3, 4, 4.999f, 30, false, 0, 0},
        // A non-looping particle dies when its frame reaches the end.
        {"frame below the end", false, 1, 3.99f, 0, 0, 0, 10, 30, true, 3, 0xFFFFFFFFu},
        {"frame reaching the end", false, 1, 3.5f, 0.5f, 0, 0, 10, 30, false, 0, 0},
        {"frame run to the end", false, 1, 3, 1.0f, 0, 0, 10, 30, false, 0, 0},
        // Looping: lives by its life, draws trunc(frame) mod length, fades.
        {"looping, frame 6.7", true, 20, 6.7f, 0, 0, 0, 10, 30, true, 2, 0xFFFFFFFFu},
        {"life 2: alpha 100", true, 2, 0, 0, 0, 0, 10, 0, true, 0, 0x64FFFFFFu},
        {"life 5.2: opaque", true, 5.2f, 0, 0, 0, 0, 10, 0, true, 0, 0xFFFFFFFFu},
        {"life run out", true, 0.5f, 0, 0, 0, 0, 10, 30, false, 0, 0},
        // A negative frame wraps through 64 bits: -1 as unsigned, mod 4.
        {"frame -1.5", false, 1, -1.5f, 0, 0, 0, 10, 30, true, 3, 0xFFFFFFFFu},
        {"looping, frame -1.5", true, 20, -1.5f, 0, 0, 0, 10, 30, true, 3, 0xFFFFFFFFu},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        engine->Purge();
        lmParticleType* t = PlainType();
        t->loop_animation = row.loop;
        t->life = row.life;
        t->frame = row.frame;
        t->frame_speed = row.frameSpeed;
        Place(t, 0, 0);
        ASSERT_EQ(1u, engine->GetLiveCount());
        // dt 30 makes a step of 1 (up to float rounding).
        engine->Update(row.dt, lmVector2(row.cameraX, row.cameraY), row.radius, false);
        EXPECT_EQ(row.alive ? 1u : 0u, engine->GetLiveCount());
        if (row.alive) {
            const std::vector<lmParticleDraw> draws = Draws(*engine);
            ASSERT_EQ(1u, draws.size());
            EXPECT_EQ(row.frameDrawn, draws[0].frame);
            EXPECT_EQ(row.colour, draws[0].colour);
            EXPECT_EQ(SpriteId("dot"), draws[0].spriteId);
        }
        t->Release();
    }
}

TEST_F(Particles, MotionAndTheInterpolatedDraw)
{
    lmParticleType* t = PlainType();
    t->gravity = 1;
    t->gravity_direction = 180;  // down the screen
    t->x_friction = 0;
    t->y_friction = 0.5f;
    t->rotation_speed = 10;
    lmParticleEmitterPrototype* g = Global(t, 1, true);
    g->SetDirection(0, 90);
    g->SetDirectionAdd(0, 0);
    g->SetSpeed(0, 4);
    g->SetSpeedAdd(0, 0);
    lmParticleEmitter* e = engine->AddEmitter(100, 200, 0, 0, 7, 3, int(g->GetId()));
    engine->Update(0, lmVector2(0, 0), 1000, false);
    ASSERT_EQ(1u, engine->GetLiveCount());
    const lmParticle before = engine->GetParticles()[0];
    engine->Update(15, lmVector2(0, 0), 1000, false);
    const lmParticle& p = engine->GetParticles()[0];
    const float step = 15 * 0.033333335f;
    EXPECT_EQ(step, engine->GetStep());
    float vx = before.velocityX + before.gravityX * step;
    float vy = before.velocityY + before.gravityY * step;
    vx = vx - ((vx * 0.0f) * 10.0f) * step;
    vy = vy - ((vy * 0.5f) * 10.0f) * step;
    EXPECT_EQ(vx, p.velocityX);
    EXPECT_EQ(vy, p.velocityY);
    EXPECT_EQ(before.x + vx * step, p.x);
    EXPECT_EQ(before.y + vy * step, p.y);
    EXPECT_EQ(before.x, p.previousX);
    EXPECT_EQ(10 * step, p.rotation);

    const lmParticleDraw d = Draws(*engine, 0.25f)[0];
    EXPECT_EQ(7u, d.layer);
    EXPECT_EQ(3u, d.subLayer);
    EXPECT_EQ(lmLerp(p.previousX, p.x, 0.25f), d.x);
    EXPECT_EQ(lmLerp(p.previousY, p.y, 0.25f), d.y);
    EXPECT_EQ(lmLerp(p.previousRotation, p.rotation, 0.25f), d.rotation);
    EXPECT_EQ(p.scaleX, d.scaleX);
    e->Release();
    g->Release();
    t->Release();
}

// With burstOnly, particles of continuous emitters go without moving,
// burst and restored ones move on, and emitters still run and draw.
TEST_F(Particles, BurstOnlyKeepsBurstAndRestoredParticles)
{
    lmParticleType* t = PlainType();
    Place(t, 0, 0);  // burst
    lmParticleEmitterPrototype* steady = Global(t, 1);
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 100, 300, 1, 0, int(steady->GetId()));
    engine->Update(1, lmVector2(0, 0), 1000, false);
    engine->Update(1, lmVector2(0, 0), 1000, false);
    ASSERT_EQ(3u, engine->GetLiveCount());
    engine->GetParticles()[1].restored = true;
    const lmParticle restored = engine->GetParticles()[1];
    ReferenceGenerator ref;
    ref.state = engine->GetRandomState();
    engine->Update(1, lmVector2(0, 0), 1000, true);
    // The emitter still made one (and took its draws); of the two continuous
    // particles only the restored one is left, beside the burst one.
    EXPECT_EQ(1 + 14, ref.DrawsTo(engine->GetRandomState()));
    ASSERT_EQ(2u, engine->GetLiveCount());
    const lmParticle* pool = engine->GetParticles();
    EXPECT_TRUE(pool[0].burst);
    EXPECT_TRUE(pool[1].restored);
    EXPECT_EQ(restored.x, pool[1].previousX);
    e->Release();
    steady->Release();
    t->Release();
}

TEST_F(Particles, TheWindPullsTowardItsVelocity)
{
    lmFluid* wind = new lmFluid(48, 32);
    lmParticleEngine* windy = NewEngine(nullptr, nullptr, wind);
    std::swap(engine, windy);
    lmParticleType* t = PlainType();
    t->wind_scale = 0.5f;
    // In the open, at the centre of cell (10, 5).
    Place(t, 10 * 48 + 24, 5 * 48 + 24);
    // Nearly all in solid cell (20, 5), a little in free cell (21, 5).
    const float nookX = (20.005f + 0.5f) * 48.0f;
    Place(t, nookX, 5 * 48 + 24);
    wind->SetSolid(20, 5, true);
    wind->SetSolid(20, 6, true);
    wind->SetSolid(21, 6, true);
    for (int x = 9; x <= 12; ++x)
        for (int y = 4; y <= 6; ++y) {
            wind->GetVelocityX()[x + 48 * y] = 0.002f;
            wind->GetVelocityY()[x + 48 * y] = -0.001f;
        }
    wind->GetVelocityX()[21 + 48 * 5] = 0.5f;

    // Switched off: nothing pulls.
    engine->Update(3, lmVector2(0, 0), 1e5f, false);
    EXPECT_EQ(0.0f, engine->GetParticles()[0].velocityX);
    engine->EnableWind(true);
    engine->Update(3, lmVector2(0, 0), 1e5f, false);
    const float step = 3 * 0.033333335f;
    auto pulled = [&](lmVector2 w, float open) {
        const float b = std::min(100.0f * w.GetLength(), 1.0f) * 0.5f * step * open;
        return w * 2880.0f * std::min(b, 1.0f);
    };
    const lmVector2 free = pulled(lmVector2(0.002f, -0.001f), 1.0f);
    EXPECT_EQ(free.x, engine->GetParticles()[0].velocityX);
    EXPECT_EQ(free.y, engine->GetParticles()[0].velocityY);
    // Below an open share of 0.01 the wind is scaled by the share and the
    // pull takes 0.2 as the share.
    const float gx = nookX / 48.0f - 0.5f, gy = (5 * 48 + 24) / 48.0f - 0.5f;
    const float open = 1.0f - wind->GetSolidAmount(gx, gy);
    ASSERT_LT(open, 0.01f);
    ASSERT_GT(open, 0.0f);
    EXPECT_EQ(0.5f, wind->GetVelocity(gx, gy).x);
    const lmVector2 nook = pulled(lmVector2(0.5f * open, 0.0f), 0.2f);
    EXPECT_EQ(nook.x, engine->GetParticles()[1].velocityX);

    std::swap(engine, windy);
    windy->Release();
    wind->Release();
    t->Release();
}

TEST_F(Particles, CopyingKeepsOwnBurstAndRestoredThenAppendsTheOthersOnes)
{
    lmParticleType* t = PlainType();
    // This engine: one burst particle, then two of a continuous emitter.
    Place(t, 1, 0);
    lmParticleEmitterPrototype* steady = Global(t, 1);
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 100, 300, 1, 0, int(steady->GetId()));
    engine->Update(1, lmVector2(0, 0), 1000, false);
    engine->Update(1, lmVector2(0, 0), 1000, false);
    e->SetDead(true);
    engine->Update(0, lmVector2(0, 0), 1000, false);
    ASSERT_EQ(3u, engine->GetLiveCount());
    const std::vector<lmParticle> was(engine->GetParticles(), engine->GetParticles() + 3);

    // Onto itself: the source is read as it was.
    engine->CopyParticles(engine);
    ASSERT_EQ(3u, engine->GetLiveCount());
    const lmParticle* pool = engine->GetParticles();
    EXPECT_EQ(0, std::memcmp(&was[0], &pool[0], sizeof(lmParticle)));
    EXPECT_EQ(0, std::memcmp(&was[1], &pool[1], sizeof(lmParticle)));
    EXPECT_EQ(0, std::memcmp(&was[2], &pool[2], sizeof(lmParticle)));

    // From an engine of burst particles only: nothing comes over.
    lmParticleEngine* bursts = NewEngine();
    std::swap(engine, bursts);
    lmParticleType* bt = PlainType();
    Place(bt, 0, 0);
    std::swap(engine, bursts);
    engine->CopyParticles(bursts);
    EXPECT_EQ(1u, engine->GetLiveCount());
    engine->CopyParticles(nullptr);
    EXPECT_EQ(1u, engine->GetLiveCount());
    bursts->Release();
    bt->Release();
    e->Release();
    steady->Release();
    t->Release();
}

// A sprite of no palettes has no frames to a palette: its particles have no
// animation, so none is drawn and a non-looping one dies at once.
TEST_F(Particles, ASpriteWithoutPalettesHasNoAnimation)
{
    MakeSet("odd", {{"flat", 4, 0}});
    engine->AddSpriteSet(cache, "odd");
    lmParticleType* t = PlainType("flat");
    t->loop_animation = true;
    Place(t, 0, 0);
    ASSERT_EQ(1u, engine->GetLiveCount());
    EXPECT_EQ(0u, engine->GetParticles()[0].animationLength);
    EXPECT_TRUE(Draws(*engine).empty());
    t->loop_animation = false;
    Place(t, 0, 0);
    EXPECT_EQ(1u, engine->GetLiveCount());
    t->Release();
}

// A frame or a life below zero (a particle brought back whole from a save
// state) converts through signed 64 bits: defined, and the same in the
// engine's draw as in its description of it.
TEST_F(Particles, NegativeFramesAndLivesDrawDefined)
{
    ASSERT_EQ(1, sprites.CreateSpriteBuffer("fx", 1020, 1020));
    lmRenderScene* scene = new lmRenderScene(&renderer, &sprites, 4, 2);
    lmParticleEngine* drawn = NewEngine(scene, nullptr, nullptr, sprites.GetSpriteBuffer("fx"));
    std::swap(engine, drawn);
    lmParticleType* t = PlainType();
    t->loop_animation = true;
    Place(t, 0, 0);
    lmParticle& p = engine->GetParticles()[0];
    p.frame = -1.5f;
    p.life = -1.5f;
    const std::vector<lmParticleDraw> draws = Draws(*engine);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(3u, draws[0].frame);  // -1 as unsigned, modulo 4
    EXPECT_EQ(0xFFFFFFFFu, draws[0].colour);
    engine->Render(1.0f);
    size_t quads = 0;
    for (lmRenderLayer* c = scene->GetChainBeingFilled(scene->GetLayerIndex(1, 0)); c; c = c->next)
        quads += c->count;
    EXPECT_EQ(1u, quads);
    std::swap(engine, drawn);
    drawn->Release();
    scene->Release();
    t->Release();
}

// Drawing reaches the render scene only with a scene and a sprite buffer.
TEST_F(Particles, RenderDrawsOneSpriteAParticleThroughTheBuffer)
{
    ASSERT_EQ(1, sprites.CreateSpriteBuffer("fx", 1020, 1020));
    lmSpriteBuffer* buffer = sprites.GetSpriteBuffer("fx");
    lmRenderScene* scene = new lmRenderScene(&renderer, &sprites, 4, 2);
    auto quads = [&](unsigned layer, unsigned sub) {
        size_t n = 0;
        for (lmRenderLayer* c = scene->GetChainBeingFilled(scene->GetLayerIndex(layer, sub)); c; c = c->next)
            n += c->count;
        return n;
    };
    lmParticleEngine* drawn = NewEngine(scene, nullptr, nullptr, buffer);
    lmParticleEngine* unbuffered = NewEngine(scene, nullptr, nullptr, nullptr);
    EXPECT_EQ(2, scene->GetRefCount() - 1);
    for (lmParticleEngine* e : {drawn, unbuffered}) {
        std::swap(engine, e);
        lmParticleType* t = PlainType();
        for (int i = 0; i < 5; ++i)
            Place(t, float(i), 0);
        // A sprite without frames is never drawn (a looping particle of
        // one lives on).
        lmParticleType* blank = PlainType("blank");
        blank->loop_animation = true;
        Place(blank, 0, 0);
        std::swap(engine, e);
        EXPECT_EQ(6u, e->GetLiveCount());
        t->Release();
        blank->Release();
        e->Render(0.5f);
    }
    EXPECT_EQ(5u, quads(1, 0));
    drawn->Release();
    unbuffered->Release();
    EXPECT_EQ(1, scene->GetRefCount());
    scene->Release();
}

} // namespace
