// The particle system's own generator: the values it gives from its seed,
// the way extras, picks and coins use a draw, and how many draws a particle
// type takes for each particle it rolls.
#include "tests/effects/EffectsTestSupport.h"

using namespace twfx;

namespace {

class Generator : public EffectsTest {};

TEST_F(Generator, FirstDrawsFromTheSeed)
{
    EXPECT_EQ(0xBEEFBEEFu, engine->GetRandomState());
    EXPECT_EQ(656782363u, engine->Draw());
    EXPECT_EQ(0x4E4B2C85u, engine->GetRandomState());
    EXPECT_EQ(265417072u, engine->Draw());
    EXPECT_EQ(0x1FA35B0Bu, engine->GetRandomState());

    // A coin is one draw, decided by bit 16 of the first of its two states.
    engine->SetRandomState(lmParticleEngine::kRandomSeed);
    EXPECT_EQ(1.0f, engine->DrawCoin());
    EXPECT_EQ(0x4E4B2C85u, engine->GetRandomState());

    // Every engine starts from the same seed.
    lmParticleEngine* other = NewEngine();
    EXPECT_EQ(0xBEEFBEEFu, other->GetRandomState());
    other->Release();
}

TEST_F(Generator, ExtrasPicksAndCoinsFollowTheDraw)
{
    ReferenceGenerator g;
    for (int i = 0; i < 200; ++i) {
        const uint32_t before = engine->GetRandomState();
        g.state = before;
        uint32_t s1 = 0;
        const uint32_t r = g.Draw(&s1);
        switch (i % 3) {
        case 0: {
            // The product in double from the float extra, rounded to float,
            // added to the base in float.
            const float base = 3.25f + float(i), extra = 0.1f * float(i) - 7.0f;
            const float want = base + float(double(r) * std::ldexp(1.0, -30) * double(extra));
            EXPECT_EQ(want, engine->DrawExtra(base, extra)) << i;
            break;
        }
        case 1:
            EXPECT_EQ(r % 7u, engine->DrawPick(7)) << i;
            break;
        default:
            EXPECT_EQ((s1 & 0x10000u) ? 1.0f : -1.0f, engine->DrawCoin()) << i;
        }
        EXPECT_EQ(g.state, engine->GetRandomState());
    }
}

// 10 draws a particle, one more for each flip; read back from the state.
TEST_F(Generator, ATypeTakesTenDrawsAParticleAndOneMoreForEachFlip)
{
    struct Row {
        bool flipX, flipY;
        int draws;
    };
    for (const Row& row : {Row{false, false, 10}, Row{true, false, 11}, Row{false, true, 11}, Row{true, true, 12}}) {
        lmParticleType* t = engine->AddParticleType();
        t->AddSprite("dot");
        t->AddSprite("spark");
        t->flip_x = row.flipX;
        t->flip_y = row.flipY;
        ReferenceGenerator g;
        g.state = engine->GetRandomState();
        lmParticle p;
        t->InitialiseParticle(&p);
        EXPECT_EQ(row.draws, g.DrawsTo(engine->GetRandomState())) << row.flipX << row.flipY;
        t->Release();
    }
}

// The values a default type rolls, in the order of its draws.
TEST_F(Generator, RollingAParticleSetsEachValueFromItsDraw)
{
    lmParticleType* t = engine->AddParticleType();
    t->AddSprite("dot");
    t->AddSprite("spark");
    t->gravity = 2.0f;
    t->gravity_direction = 90.0f;
    t->loop_animation = true;
    ReferenceGenerator g;
    g.state = engine->GetRandomState();
    lmParticle p;
    t->InitialiseParticle(&p);

    const uint32_t pick = g.Draw();
    auto extra = [&](float base, float add) { return base + lmParticleEngine::RandomPart(g.Draw(), add); };
    const uint32_t sprite = pick % 2 == 0 ? SpriteId("dot") : SpriteId("spark");
    EXPECT_EQ(sprite, p.spriteId);
    EXPECT_EQ(pick % 2 == 0 ? 4u : 3u, p.animationLength);
    EXPECT_TRUE(p.loop);
    EXPECT_EQ(extra(1, 1), p.life);
    EXPECT_EQ(extra(0, 0), p.frame);
    EXPECT_EQ(extra(15, 4), p.frameSpeed);
    EXPECT_EQ(extra(0, 0), p.rotation);
    EXPECT_EQ(extra(0, 0), p.rotationSpeed);
    EXPECT_EQ(extra(10, 10), p.windFactor);
    const float s = extra(0.8f, 0.4f);
    float sx = extra(0, 0) + s, sy = extra(0, 0) + s;
    uint32_t s1 = 0;
    g.Draw(&s1);
    sx *= (s1 & 0x10000u) ? 1.0f : -1.0f;
    g.Draw(&s1);
    sy *= (s1 & 0x10000u) ? 1.0f : -1.0f;
    EXPECT_EQ(sx, p.scaleX);
    EXPECT_EQ(sy, p.scaleY);
    EXPECT_GE(std::fabs(p.scaleX), 0.8f);
    EXPECT_LT(std::fabs(p.scaleX), 1.2f);
    // Gravity 2 toward 90 degrees: (2, 0) up to the fast sine.
    EXPECT_NEAR(2.0f, p.gravityX, 0.01f);
    EXPECT_NEAR(0.0f, p.gravityY, 0.01f);
    EXPECT_EQ(1.0f, p.frictionX);
    EXPECT_EQ(1.0f, p.frictionY);
    EXPECT_EQ(g.state, engine->GetRandomState());
    t->Release();
}

} // namespace
