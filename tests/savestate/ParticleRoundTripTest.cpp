// A game's particles and wind through "serialize_object" and
// "deserialize_object": a restore brings back the burst particles only, as
// restored particles, the emitters with their timers, the generator where it
// was and a calm wind grid; two restores of one state then step alike, bit
// for bit; and once released, a restored game leaves nothing behind.
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/ParticleStateSupport.h"

using namespace twsave;

namespace {

// Input to each step comes from the frame counter alone, so two games in equal states are fed
// equal emitters and wind. A "pop" emitter is added whenever frame % 25 is 1: in the first 60
// steps at frames 1, 26 and 51, at x = 340, 500 and 380. The steady emitter is added in make_fx,
// ahead of them, which is why the test finds it at index 0.
const char* const kGame = R"(
class Fx : serializable {
  lm_particle_engine@ pe;
  lm_fluid@ wind;
  lm_game_sprite_cache@ cache;
  lm_particle_emitter@ steady;
  lm_global_emitter@ pop;
  int frame = 0;
}

serializable@ make_fx(lm_fluid@ wind) {
  Fx f;
  @f.wind = wind;
  @f.cache = lm_game_sprite_cache();
  @f.pe = lm_particle_engine(null, null, wind, "");
  f.pe.add_sprite_set(f.cache, "fx");
  f.pe.enable_wind(true);
  lm_particle_type@ dust = f.pe.add_particle_type();
  dust.add_sprite("dot");
  dust.add_sprite("spark");
  dust.loop_animation = true;
  dust.life = 30;
  dust.life_add = 10;
  dust.frame_speed = 3;
  dust.gravity = 0.2f;
  dust.gravity_direction = 180;
  lm_particle_type@ spark = f.pe.add_particle_type();
  spark.add_sprite("spark");
  spark.frame_speed = 0.05f;
  spark.frame_speed_add = 0;
  spark.rotation_speed_add = 20;
  lm_global_emitter@ steady = f.pe.add_global_emitter("steady");
  steady.add_particle_type(dust);
  steady.set_density(0, 3);
  steady.set_direction_add(0, 360);
  @f.pop = f.pe.add_global_emitter("pop");
  f.pop.set_burst(true);
  f.pop.add_particle_type(spark);
  f.pop.add_particle_type(dust);
  f.pop.set_density(0, 12);
  f.pop.set_density(1, 5);
  f.pop.set_direction_add(0, 360);
  @f.steady = f.pe.add_emitter(480, 320, 300, 200, 3, 0, steady.get_id());
  f.steady.set_rotation(15);
  return f;
}

void step_fx(serializable@ r, int frames) {
  Fx@ f = cast<Fx>(r);
  for (int i = 0; i < frames; i++) {
    f.frame++;
    if (f.frame % 25 == 1)
      f.pe.add_emitter(300 + (f.frame % 7) * 40, 300, 60, 60, 4, 1, f.pop.get_id());
    f.wind.add_velocity(10 + (f.frame % 5), 6, vec2(0.02f, -0.01f), 0.5f);
    f.wind.update(1.0f / 60);
    f.pe.update(1, vec2(480, 320), 2000, false);
  }
}

// Sprite names still resolve through the restored engine's lookup.
string check_sprites(serializable@ r) {
  Fx@ f = cast<Fx>(r);
  lm_particle_type@ t = f.pe.add_particle_type();
  t.add_sprite("spark");
  t.add_sprite("dot");
  return t.get_sprite_count() == 2 && t.get_sprite_name_at(0) == "spark" ? "" : "names no longer resolve";
}
)";

// True only for a grid at rest, which means zero velocity but a pressure of exactly 1, not 0. The
// comparisons are exact, so the faintest leftover motion counts as wind.
bool Calm(const lmFluid* f)
{
    for (int i = 0; i < f->GetWidth() * f->GetHeight(); ++i)
        if (f->GetVelocityX()[i] != 0 || f->GetVelocityY()[i] != 0 || f->GetPressure()[i] != 1)
            return false;
    return true;
}

// Compares bits, not values: 0.0 and -0.0 count as different here.
bool SameFields(const lmFluid* a, const lmFluid* b)
{
    const size_t bytes = sizeof(float) * size_t(a->GetWidth()) * size_t(a->GetHeight());
    // The size checks come first and short-circuit: the byte count is taken from a, and a smaller
    // b would be read past its end.
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() &&
           std::memcmp(a->GetVelocityX(), b->GetVelocityX(), bytes) == 0 &&
           std::memcmp(a->GetVelocityY(), b->GetVelocityY(), bytes) == 0 &&
           std::memcmp(a->GetPressure(), b->GetPressure(), bytes) == 0;
}

// The pools bit for bit, the generator, and every emitter's state.
void ExpectSameEngines(const lmParticleEngine* a, const lmParticleEngine* b)
{
    // Guards the memcmp below from running past the shorter pool. A failed ASSERT leaves this
    // helper only; the calling test goes on.
    ASSERT_EQ(a->GetLiveCount(), b->GetLiveCount());
    // Order counts too: the same particles at other places in the pool fail.
    EXPECT_EQ(0, std::memcmp(a->GetParticles(), b->GetParticles(), sizeof(lmParticle) * a->GetLiveCount()));
    EXPECT_EQ(a->GetRandomState(), b->GetRandomState());
    EXPECT_EQ(a->GetSoundCooldown(), b->GetSoundCooldown());
    ASSERT_EQ(a->GetEmitterCount(), b->GetEmitterCount());
    for (uint32_t i = 0; i < a->GetEmitterCount(); ++i) {
        const lmParticleEmitter* x = a->GetEmitters()[i];
        const lmParticleEmitter* y = b->GetEmitters()[i];
        // An EXPECT, so one run names each emitter that differs.
        EXPECT_TRUE(x->GetTimers() == y->GetTimers() && x->fade == y->fade && x->dead == y->dead && x->x == y->x)
            << "emitter " << i;
    }
}

} // namespace

class ParticleRoundTrip : public ParticleStateHost {
protected:
    // Returns the root with a reference the caller must release, or null after a recorded failure.
    asIScriptObject* MakeGame()
    {
        auto* wind = new lmFluid(48, 32);
        asIScriptObject* game = CallWith("make_fx", [wind](asIScriptContext* c) { c->SetArgObject(0, wind); });
        // Drops the reference from new; from here on the game's own handles keep the grid alive.
        wind->Release();
        return game;
    }
    void Step(asIScriptObject* game, int frames)
    {
        CallWith("step_fx", [game, frames](asIScriptContext* c) {
            c->SetArgObject(0, game);
            c->SetArgDWord(1, asDWORD(frames));
        });
    }
};

TEST_F(ParticleRoundTrip, TwoRestoresOfOneStateStepAlike)
{
    ASSERT_TRUE(BuildParticleGame(kGame));
    // The first round warms the engine's own caches up.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const long before = LiveScriptBlocks();
        asIScriptObject* game = MakeGame();
        ASSERT_NE(nullptr, game);
        Step(game, 60);
        const lmParticleEngine* live = Held<lmParticleEngine>(game, "pe");
        // Copies taken in pool order, since the restored pool is compared with them index by
        // index.
        std::vector<lmParticle> bursts;
        for (uint32_t i = 0; i < live->GetLiveCount(); ++i)
            if (live->GetParticles()[i].burst)
                bursts.push_back(live->GetParticles()[i]);
        // Together these two keep the test meaningful: with no bursts there would be nothing to
        // restore, and with nothing but bursts a restore that kept every particle would pass as
        // well.
        ASSERT_FALSE(bursts.empty());
        ASSERT_LT(bursts.size(), live->GetLiveCount()) << "ordinary particles too";
        const std::vector<float> timers = live->GetEmitters()[0]->GetTimers();

        std::string printed;
        const std::string state = Save(game, &printed);
        ASSERT_FALSE(state.empty()) << printed;
        asIScriptObject* a = Load(state, &printed);
        ASSERT_NE(nullptr, a) << printed;
        asIScriptObject* b = Load(state, &printed);
        ASSERT_NE(nullptr, b) << printed;
        // Borrowed pointers, good only while a and b are held.
        lmParticleEngine* pa = Held<lmParticleEngine>(a, "pe");
        lmParticleEngine* pb = Held<lmParticleEngine>(b, "pe");

        // What a restore brings back.
        ASSERT_EQ(bursts.size(), pa->GetLiveCount());
        for (size_t i = 0; i < bursts.size(); ++i) {
            // Only the two flags may change; every other field has to return bit for bit.
            lmParticle expected = bursts[i];
            expected.burst = false;
            expected.restored = true;
            EXPECT_EQ(0, std::memcmp(&expected, &pa->GetParticles()[i], sizeof expected)) << "particle " << i;
        }
        EXPECT_EQ(live->GetRandomState(), pa->GetRandomState());
        EXPECT_EQ(live->GetEmitterCount(), pa->GetEmitterCount());
        EXPECT_EQ(timers, pa->GetEmitters()[0]->GetTimers()) << "timers as saved, not rolled again";
        // Compares addresses: the root's handle and the engine's list must lead to one object, not
        // to two equal copies.
        EXPECT_EQ(Held<lmParticleEmitter>(a, "steady"), pa->GetEmitters()[0]);
        EXPECT_EQ(Held<lmFluid>(a, "wind"), pa->GetWind());
        EXPECT_TRUE(Calm(pa->GetWind())) << "the wind starts calm";
        EXPECT_FALSE(Calm(live->GetWind())) << "the game's own wind blew";
        // Checked before any step, so a difference made by loading is not mistaken for one made by
        // stepping.
        ExpectSameEngines(pa, pb);

        // One game runs all its frames before the other starts, so state shared between them would
        // show as a difference. Any 150 frames in a row hold six "pop" frames (150 / 25), so new
        // bursts are covered too.
        Step(a, 150);
        Step(b, 150);
        EXPECT_GT(pa->GetLiveCount(), bursts.size());
        ExpectSameEngines(pa, pb);
        EXPECT_TRUE(SameFields(pa->GetWind(), pb->GetWind()));
        const std::string savedA = Save(a);
        EXPECT_FALSE(savedA.empty());
        EXPECT_EQ(savedA, Save(b)) << "the two restored games save alike";
        // Must follow both saves: check_sprites adds a particle type to a's engine, which b's
        // lacks.
        EXPECT_EQ("", Check(a, "check_sprites"));

        game->Release();
        a->Release();
        b->Release();
        CollectAll();
        // In round 0 the count was taken before the caches filled, so they would look like
        // leftovers.
        if (round == 1) {
            EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
        }
    }
}
