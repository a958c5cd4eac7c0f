// Live emitters: continuous rates, burst batches and their fade, directions,
// timers kept by item position, items without sprites, the full pool, the
// cap on one update's particles, and the draws each of these takes.
#include "tests/effects/EffectsTestSupport.h"

using namespace twfx;

namespace {

class Emitters : public EffectsTest {};

// Per particle: speed, direction, y offset, x offset and the type's 10.
constexpr int kDrawsPerPlainParticle = 14;

TEST_F(Emitters, AContinuousEmitterOfArea30000EmitsOnePerUpdateAtDensityOne)
{
    lmParticleType* t = PlainType();
    lmParticleEmitterPrototype* g = Global(t, 1);
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 100, 300, 1, 0, int(g->GetId()));
    for (uint32_t n = 1; n <= 20; ++n) {
        ReferenceGenerator ref;
        ref.state = engine->GetRandomState();
        engine->Update(1, lmVector2(0, 0), 1000, false);
        EXPECT_EQ(n, engine->GetLiveCount());
        // One density draw, then one particle.
        EXPECT_EQ(1 + kDrawsPerPlainParticle, ref.DrawsTo(engine->GetRandomState())) << n;
        // The remainder stays in (-1, 0].
        EXPECT_LE(e->GetTimers()[0], 0.0f);
        EXPECT_GT(e->GetTimers()[0], -1.0f);
    }
    // Inside the rectangle, turned to (ox, -oy) at rotation 0.
    for (uint32_t i = 0; i < engine->GetLiveCount(); ++i) {
        EXPECT_LE(std::fabs(engine->GetParticles()[i].x), 50.1f);
        EXPECT_LE(std::fabs(engine->GetParticles()[i].y), 150.2f);
    }
    e->Release();
    g->Release();
    t->Release();
}

TEST_F(Emitters, ABurstEmitsItsBatchOnceAndGoesAtThe101stUpdateAfter)
{
    lmParticleType* t = PlainType();
    lmParticleEmitterPrototype* g = Global(t, 3, true);
    struct Row {
        float cameraX;
        uint32_t emitted;
    };
    for (const Row& row : {Row{0, 3}, Row{5000, 0}}) {
        engine->Purge();
        ReferenceGenerator ref;
        ref.state = engine->GetRandomState();
        lmParticleEmitter* e = engine->AddEmitter(0, 0, 10, 10, 1, 0, int(g->GetId()));
        // Making it rolls the item's timer twice: the fraction, then the batch.
        EXPECT_EQ(2, ref.DrawsTo(engine->GetRandomState()));
        EXPECT_EQ(3.0f, e->GetTimers()[0]);
        engine->Update(1, lmVector2(row.cameraX, 0), 1000, false);
        EXPECT_EQ(row.emitted, engine->GetLiveCount()) << row.cameraX;
        EXPECT_TRUE(e->GetDead());
        for (int n = 0; n < 100; ++n)
            engine->Update(1, lmVector2(row.cameraX, 0), 1000, false);
        EXPECT_EQ(1u, engine->GetEmitterCount()) << row.cameraX;
        engine->Update(1, lmVector2(row.cameraX, 0), 1000, false);
        EXPECT_EQ(0u, engine->GetEmitterCount()) << row.cameraX;
        EXPECT_EQ(1, e->GetRefCount());
        e->Release();
    }
    g->Release();
    t->Release();
}

TEST_F(Emitters, DirectionsTurnFromUpTheScreenAndTheFlipMirrorsThem)
{
    struct Row {
        float direction;
        bool flip;
        float rotation;
        float vx, vy;
    };
    const Row rows[] = {{0, false, 0, 0, -5},  {90, false, 0, 5, 0}, {0, true, 0, 0, 5},
                        {180, false, 0, 0, 5}, {0, false, 90, 5, 0}, {45, false, 45, 5, 0}};
    lmParticleType* t = PlainType();
    for (const Row& row : rows) {
        engine->Purge();
        lmParticleEmitterPrototype* g = Global(t, 1, true);
        g->SetDirection(0, row.direction);
        g->SetDirectionAdd(0, 0);
        g->SetSpeed(0, 5);
        g->SetSpeedAdd(0, 0);
        lmParticleEmitter* e = engine->AddEmitter(0, 0, 0, 0, 1, 0, int(g->GetId()));
        e->flip = row.flip;
        e->SetRotation(row.rotation);
        engine->Update(0, lmVector2(0, 0), 1000, false);
        ASSERT_EQ(1u, engine->GetLiveCount());
        const lmParticle& p = engine->GetParticles()[0];
        // The fast sine is good to about 0.1 %.
        EXPECT_NEAR(row.vx, p.velocityX, 0.02f) << row.direction << " " << row.flip << " " << row.rotation;
        EXPECT_NEAR(row.vy, p.velocityY, 0.02f) << row.direction << " " << row.flip << " " << row.rotation;
        e->Release();
        g->Release();
    }
    t->Release();
}

// Each particle draws its speed, its direction, then its y and x offsets;
// the offset (ox, oy) is turned by the emitter's rotation: (ox, -oy) at 0,
// (oy, ox) at 90.
TEST_F(Emitters, SpeedDirectionAndOffsetsComeFromTheirDrawsInOrder)
{
    struct Row {
        float rotation;
        bool flip;
        int offsetX, offsetY;  // which offset lands on each axis: +-1 ox, +-2 oy
    };
    lmParticleType* t = PlainType();
    for (const Row& row : {Row{0, false, 1, -2}, Row{90, false, 2, 1}, Row{0, true, 1, -2}}) {
        SCOPED_TRACE(row.rotation);
        engine->Purge();
        lmParticleEmitterPrototype* g = Global(t, 1, true);
        g->SetSpeed(0, 5);
        g->SetSpeedAdd(0, 3);
        g->SetDirection(0, 30);
        g->SetDirectionAdd(0, 20);
        lmParticleEmitter* e = engine->AddEmitter(100, 200, 40, 60, 1, 0, int(g->GetId()));
        e->SetRotation(row.rotation);
        e->flip = row.flip;
        ReferenceGenerator ref;
        ref.state = engine->GetRandomState();
        // dt 0: the new particle's own step moves nothing.
        engine->Update(0, lmVector2(100, 200), 1000, false);
        ASSERT_EQ(1u, engine->GetLiveCount());
        const lmParticle& p = engine->GetParticles()[0];

        lmVector2 velocity(0, 5 + lmParticleEngine::RandomPart(ref.Draw(), 3));
        velocity.RotateDegrees(30 + lmParticleEngine::RandomPart(ref.Draw(), 20) + row.rotation);
        if (row.flip)
            velocity.y = -velocity.y;
        const float oy = lmParticleEngine::RandomPart(ref.Draw(), 60) - 30;
        const float ox = lmParticleEngine::RandomPart(ref.Draw(), 40) - 20;
        // Far enough from 0 and from each other to tell the axes apart.
        ASSERT_GT(std::fabs(oy), 0.2f);
        ASSERT_GT(std::fabs(ox), 0.2f);
        ASSERT_GT(std::fabs(std::fabs(ox) - std::fabs(oy)), 0.2f);
        lmVector2 offset(ox, oy);
        offset.RotateDegrees(row.rotation);
        EXPECT_EQ(velocity.x, p.velocityX);
        EXPECT_EQ(velocity.y, p.velocityY);
        EXPECT_EQ(100 + offset.x, p.x);
        EXPECT_EQ(200 + offset.y, p.y);
        auto axis = [&](int which) { return (which < 0 ? -1.0f : 1.0f) * (std::abs(which) == 1 ? ox : oy); };
        EXPECT_NEAR(100 + axis(row.offsetX), p.x, 0.05f);
        EXPECT_NEAR(200 + axis(row.offsetY), p.y, 0.05f);
        // Then the type's ten.
        EXPECT_EQ(10, ref.DrawsTo(engine->GetRandomState()));
        e->Release();
        g->Release();
    }
    t->Release();
}

TEST_F(Emitters, TimersFollowTheItemsByPosition)
{
    lmParticleType* a = PlainType();
    lmParticleType* b = PlainType();
    lmParticleEmitterPrototype* g = engine->AddEmitterPrototype("items");
    g->AddParticleType(a);
    g->AddParticleType(b);
    for (uint32_t i = 0; i < 2; ++i) {
        g->SetDensity(i, 0);
        g->SetDensityAdd(i, 0);
    }
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 10, 10, 1, 0, int(g->GetId()));
    const std::vector<float> rolled = e->GetTimers();
    ASSERT_EQ(2u, rolled.size());

    // A new item starts at 0 at the next update.
    g->AddParticleType(a);
    g->SetDensity(2, 0);
    g->SetDensityAdd(2, 0);
    engine->Update(1, lmVector2(0, 0), 1000, false);
    ASSERT_EQ(3u, e->GetTimers().size());
    EXPECT_EQ(rolled[0], e->GetTimers()[0]);
    EXPECT_EQ(rolled[1], e->GetTimers()[1]);
    EXPECT_EQ(0.0f, e->GetTimers()[2]);

    // Removing the first: the last timer goes, the others stay by position.
    g->RemoveAt(0);
    engine->Update(1, lmVector2(0, 0), 1000, false);
    EXPECT_EQ((std::vector<float>{rolled[0], rolled[1]}), e->GetTimers());
    EXPECT_EQ(0u, engine->GetLiveCount());
    e->Release();
    g->Release();
    a->Release();
    b->Release();
}

TEST_F(Emitters, AnItemWithoutSpritesTakesNoDrawsWhileTheOthersEmit)
{
    lmParticleType* none = engine->AddParticleType();
    lmParticleType* dot = PlainType();
    lmParticleEmitterPrototype* g = engine->AddEmitterPrototype("mixed");
    g->AddParticleType(none);
    g->AddParticleType(dot);
    for (uint32_t i = 0; i < 2; ++i) {
        g->SetDensity(i, 1);
        g->SetDensityAdd(i, 0);
    }
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 100, 300, 1, 0, int(g->GetId()));
    ReferenceGenerator ref;
    ref.state = engine->GetRandomState();
    engine->Update(1, lmVector2(0, 0), 1000, false);
    EXPECT_EQ(1u, engine->GetLiveCount());
    EXPECT_EQ(1 + kDrawsPerPlainParticle, ref.DrawsTo(engine->GetRandomState()));

    // Without its only sprite the other item stops too.
    dot->RemoveSpriteAt(0);
    dot->RemoveSpriteAt(5);
    ref.state = engine->GetRandomState();
    engine->Update(1, lmVector2(0, 0), 1000, false);
    EXPECT_EQ(1u, engine->GetLiveCount());
    EXPECT_EQ(0, ref.DrawsTo(engine->GetRandomState()));
    e->Release();
    g->Release();
    none->Release();
    dot->Release();
}

// With 32767 live particles every draw and every sound is still taken; no
// particle is stored.
TEST_F(Emitters, AFullPoolStoresNothingButTakesEveryDrawAndSound)
{
    lmParticleType* t = PlainType();
    lmParticleEmitterPrototype* fill = Global(t, 40000, true);
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 10, 10, 1, 0, int(fill->GetId()));
    engine->Update(0, lmVector2(0, 0), 1000, false);
    // One item emits at most 32768 in an update; emission fills 32767 slots.
    EXPECT_EQ(32767u, engine->GetLiveCount());
    EXPECT_EQ(40000.0f - 32768.0f, e->GetTimers()[0]);
    e->Release();

    lmParticleEmitterPrototype* loud = Global(t, 4, true);
    loud->hasSound = true;
    loud->soundName = "pop";
    e = engine->AddEmitter(0, 0, 10, 10, 1, 0, int(loud->GetId()));
    ReferenceGenerator ref;
    ref.state = engine->GetRandomState();
    engine->Update(0, lmVector2(0, 0), 1000, false);
    EXPECT_EQ(32767u, engine->GetLiveCount());
    // Four particles, each with its sound's discarded draw, and the first
    // sound's variation draw (the cooldown silences the others).
    EXPECT_EQ(4 * (kDrawsPerPlainParticle + 1) + 1, ref.DrawsTo(engine->GetRandomState()));
    EXPECT_EQ(0.05f, engine->GetSoundCooldown());
    e->Release();
    fill->Release();
    loud->Release();
    t->Release();
}

// A timer beyond 2^24 cannot count down in floats; an update still ends.
TEST_F(Emitters, OneItemEmitsAtMost32768ParticlesAnUpdate)
{
    lmParticleType* t = PlainType();
    t->loop_animation = true;
    t->life = 0.0f;  // each dies in the update that makes it
    lmParticleEmitterPrototype* g = Global(t, 1e30f);
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 1000, 1000, 1, 0, int(g->GetId()));
    for (int n = 0; n < 3; ++n) {
        ReferenceGenerator ref;
        ref.state = engine->GetRandomState();
        engine->Update(1, lmVector2(0, 0), 1e6f, false);
        EXPECT_EQ(1 + 32768 * kDrawsPerPlainParticle, ref.DrawsTo(engine->GetRandomState(), 1 << 20));
        EXPECT_EQ(0u, engine->GetLiveCount());
    }
    e->Release();
    g->Release();
    t->Release();
}

// A finished emitter's slot takes the last emitter, which is updated in
// that same pass: two finished ones with a live one between all settle in
// one update, and the live one still emits once.
TEST_F(Emitters, RemovalRevisitsTheSlotItFills)
{
    lmParticleType* t = PlainType();
    lmParticleEmitterPrototype* g = Global(t, 1);
    lmParticleEmitter* made[3];
    for (lmParticleEmitter*& e : made)
        e = engine->AddEmitter(0, 0, 100, 300, 1, 0, int(g->GetId()));
    made[0]->SetDead(true);
    made[2]->SetDead(true);
    engine->Update(1, lmVector2(0, 0), 1000, false);
    ASSERT_EQ(1u, engine->GetEmitterCount());
    lmParticleEmitter* left = engine->GetEmitterAt(0);
    EXPECT_EQ(made[1], left);
    EXPECT_EQ(1u, engine->GetLiveCount());
    left->Release();
    for (lmParticleEmitter* e : made)
        e->Release();
    g->Release();
    t->Release();
}

TEST_F(Emitters, DeadAndUnboundEmittersAreRemovedAndOutOfRangeOnesWait)
{
    lmParticleType* t = PlainType();
    lmParticleEmitterPrototype* g = Global(t, 1);
    lmParticleEmitter* far = engine->AddEmitter(500, 0, 100, 300, 1, 0, int(g->GetId()));
    lmParticleEmitter* dying = engine->AddEmitter(0, 0, 100, 300, 1, 0, int(g->GetId()));
    const std::vector<float> timers = far->GetTimers();
    dying->SetDead(true);
    ReferenceGenerator ref;
    ref.state = engine->GetRandomState();
    engine->Update(1, lmVector2(0, 0), 100, false);
    // The dead one goes at once; the far one stays, untouched, no draw taken.
    EXPECT_EQ(1u, engine->GetEmitterCount());
    EXPECT_EQ(0, ref.DrawsTo(engine->GetRandomState()));
    EXPECT_EQ(timers, far->GetTimers());
    lmParticleEmitter* first = engine->GetEmitterAt(0);
    EXPECT_EQ(far, first);
    first->Release();
    EXPECT_EQ(nullptr, engine->GetEmitterAt(1));
    // An emitter made from an id nobody has gets an empty "no name" global
    // emitter under that id, and emits nothing.
    lmParticleEmitter* nameless = engine->AddEmitter(0, 0, 10, 10, 1, 0, 77);
    lmParticleEmitterPrototype* made = nameless->GetPrototype();
    EXPECT_EQ("no name", made->GetName());
    EXPECT_EQ(77u, made->GetId());
    engine->Update(1, lmVector2(0, 0), 100, false);
    EXPECT_EQ(0u, engine->GetLiveCount());
    made->Release();
    // Reset drops every live emitter and particle; types and global emitters stay.
    engine->Reset();
    EXPECT_EQ(0u, engine->GetEmitterCount());
    EXPECT_EQ(2u, engine->GetGlobalCount());
    EXPECT_EQ(1, far->GetRefCount());
    for (lmParticleEmitter* e : {far, dying, nameless})
        e->Release();
    g->Release();
    t->Release();
}

} // namespace
