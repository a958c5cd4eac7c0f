// The same calls make the same particles: two engines driven alike, with
// burst emitters and the wind on, hold the same pool after 600 updates, and
// a hash of it, kept here, is the same in every build.
#include "tests/effects/EffectsTestSupport.h"

#include <sys/stat.h>

using namespace twfx;

namespace {

class Determinism : public EffectsTest {};

uint64_t Fnv1a(const void* data, size_t size, uint64_t h = 14695981039346656037ull)
{
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// One engine's run: its own wind grid, blown and stepped each update, types
// and global emitters made the same way, live emitters added as it goes.
struct Driven {
    lmFluid* wind = nullptr;
    lmParticleEngine* engine = nullptr;
    std::vector<lmRefCounted*> held;

    void Start(lmParticleEngine* e, lmFluid* w)
    {
        engine = e;
        wind = w;
        engine->EnableWind(true);
        for (int x = 0; x < 48; ++x)
            wind->SetSolid(x, 20, x % 7 != 3);
    }
    lmParticleType* Type(const char* a, const char* b, bool loop, float gravity, float direction)
    {
        lmParticleType* t = engine->AddParticleType();
        t->AddSprite(a);
        t->AddSprite(b);
        t->loop_animation = loop;
        t->life = 3;
        t->frame_speed = 0.5f;
        t->gravity = gravity;
        t->gravity_direction = direction;
        t->rotation_speed_add = 45;
        t->x_friction = 0.02f;
        t->y_friction = 0.05f;
        held.push_back(t);
        return t;
    }
    void Go()
    {
        lmParticleType* dust = Type("dot", "spark", true, 0.3f, 180);
        lmParticleType* sparks = Type("spark", "spark", false, 1.0f, 170);
        lmParticleEmitterPrototype* steady = engine->AddEmitterPrototype("steady");
        steady->AddParticleType(dust);
        steady->SetDensity(0, 40);
        steady->SetDirectionAdd(0, 360);
        lmParticleEmitterPrototype* burst = engine->AddEmitterPrototype("burst");
        burst->AddParticleType(sparks);
        burst->AddParticleType(dust);
        burst->SetBurst(true);
        burst->SetDensity(0, 12);
        burst->SetDensityAdd(0, 6);
        burst->SetSpeedAdd(1, 20);
        held.push_back(steady);
        held.push_back(burst);
        held.push_back(engine->AddEmitter(500, 800, 200, 60, 3, 0, int(steady->GetId())));
        for (int n = 0; n < 600; ++n) {
            const float cx = 500 + 200 * std::sin(n * 0.02f);
            for (int y = 14; y <= 17; ++y)
                wind->AddVelocity(cx / 48, float(y), lmVector2(0.03f, -0.01f), 0.4f);
            wind->Update(1.0f / 60);
            if (n % 25 == 0) {
                lmParticleEmitter* e = engine->AddEmitter(cx, 780, 40, 40, 4, 1, int(burst->GetId()));
                e->SetRotation(float(n));
                e->flip = n % 50 == 0;
                e->Release();
            }
            engine->Update(1.0f + 0.25f * float(n % 3), lmVector2(cx, 800), 700, n % 97 == 96);
        }
    }
    uint64_t Hash() const
    {
        uint64_t h = Fnv1a(engine->GetParticles(), sizeof(lmParticle) * engine->GetLiveCount());
        const uint32_t state[3] = {engine->GetRandomState(), engine->GetLiveCount(), engine->GetEmitterCount()};
        return Fnv1a(state, sizeof state, h);
    }
    void End()
    {
        for (lmRefCounted* o : held)
            o->Release();
        engine->Release();
        wind->Release();
    }
};

TEST_F(Determinism, TwoEnginesFedTheSameCallsHoldTheSamePool)
{
    // The wind's constants are the built-in ones.
    std::remove(lmFluid::kWindFile);
    lmFluid::ForgetCachedConstants();
    Driven a, b;
    lmFluid* windA = new lmFluid(48, 32);
    lmFluid* windB = new lmFluid(48, 32);
    a.Start(NewEngine(nullptr, nullptr, windA), windA);
    b.Start(NewEngine(nullptr, nullptr, windB), windB);
    a.Go();
    b.Go();
    ASSERT_GT(a.engine->GetLiveCount(), 100u);
    ASSERT_EQ(a.engine->GetLiveCount(), b.engine->GetLiveCount());
    EXPECT_EQ(0, std::memcmp(a.engine->GetParticles(), b.engine->GetParticles(),
                             sizeof(lmParticle) * a.engine->GetLiveCount()));
    EXPECT_EQ(a.Hash(), b.Hash());
    // Kept from a run: any change of arithmetic, order of draws or build
    // flags that changes a bit of a particle changes it.
    EXPECT_EQ(0x1e86590f3c91f70dull, a.Hash()) << std::hex << a.Hash() << " with " << std::dec << a.engine->GetLiveCount()
                                << " particles";
    // The wind fields too: every stage sums in a fixed order of cells.
    auto windHash = [](lmFluid* w) {
        const size_t bytes = sizeof(float) * size_t(w->GetWidth() * w->GetHeight());
        uint64_t h = Fnv1a(w->GetVelocityX(), bytes);
        h = Fnv1a(w->GetVelocityY(), bytes, h);
        return Fnv1a(w->GetPressure(), bytes, h);
    };
    EXPECT_EQ(windHash(windA), windHash(windB));
    EXPECT_EQ(0x1f93f121b7148a0aull, windHash(windA)) << std::hex << windHash(windA);
    a.End();
    b.End();
}

} // namespace
