// Particle sounds: the discarded draw, the cooldown, variations that step
// 1 to 5 round a ring of 12, and the script lock held for the audio call,
// so that a worker's locked sound calls on the same audio scene never run
// inside it (the ThreadSanitizer run checks the last).
#include "audio/lmAudio.h"
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "tests/effects/EffectsTestSupport.h"
#include "tests/scriptapi/ApiTestSupport.h"

#include <sys/stat.h>

#include <atomic>
#include <thread>

using namespace twfx;

namespace {

// A device on the null backend with the clips "pop_0" to "pop_11" (no
// files: each is filed silent and plays all the same).
struct Device {
    lmAudio* audio = nullptr;
    lmAudioScene* scene = nullptr;
    Device()
    {
        mkdir("content", 0755);
        mkdir("content/audio", 0755);
        audio = new lmAudio();
        EXPECT_TRUE(audio->Initialise());
        for (int i = 0; i < 12; ++i)
            audio->LoadClip("", "pop_" + std::to_string(i));
        scene = new lmAudioScene(audio);
    }
    ~Device()
    {
        scene->Release();
        delete audio;
    }
    std::string Newest() const
    {
        return scene->GetSources().empty() ? std::string() : scene->GetSources().back()->GetSoundName();
    }
};

class Sounds : public EffectsTest {};

TEST_F(Sounds, VariationsStepRoundTheRingAndTheCooldownSilencesTheRest)
{
    Device device;
    lmParticleEngine* e = NewEngine(nullptr, device.scene);
    ReferenceGenerator ref;
    uint32_t last = 0;
    for (int n = 0; n < 8; ++n) {
        ref.state = e->GetRandomState();
        const size_t before = device.scene->GetSources().size();
        const float cooldown = e->GetSoundCooldown();
        e->PlaySnd("pop", float(n), 0);
        ref.Draw();  // discarded
        const uint32_t variation = (last + ref.Draw() % 5 + 1) % 12;
        EXPECT_EQ(ref.state, e->GetRandomState());
        EXPECT_EQ("pop_" + std::to_string(variation), device.Newest()) << n;
        EXPECT_EQ(before + 1, device.scene->GetSources().size());
        EXPECT_EQ(variation, e->GetLastSoundVariation());
        const uint32_t steps = (variation + 12 - last) % 12;
        EXPECT_GE(steps, 1u);
        EXPECT_LE(steps, 5u);
        last = variation;
        EXPECT_EQ(cooldown + 0.05f, e->GetSoundCooldown());

        // A second sound in the same update takes its first draw only.
        ref.state = e->GetRandomState();
        e->PlaySnd("pop", float(n), 0);
        EXPECT_EQ(1, ref.DrawsTo(e->GetRandomState()));
        EXPECT_EQ(before + 1, device.scene->GetSources().size());

        // Each update of dt 1 lowers the cooldown by 1/60.
        while (e->GetSoundCooldown() >= 0.04f)
            e->Update(1, lmVector2(0, 0), 100, false);
        device.scene->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3(0, 0, 0));
    }
    e->Release();

    // Without an audio scene nothing plays; the draws and the cooldown are
    // as with one.
    lmParticleEngine* mute = NewEngine();
    mute->PlaySnd("pop", 0, 0);
    EXPECT_EQ(0x1FA35B0Bu, mute->GetRandomState());
    EXPECT_EQ(0.05f, mute->GetSoundCooldown());
    mute->Release();
}

// A worker plays and updates sounds of an audio scene through the script
// interface's locked calls while the main thread's particles play theirs in
// the same scene.
class SoundsBesideWorkers : public twapi::ApiHost {};

TEST_F(SoundsBesideWorkers, ParticleSoundsAndLockedCallsTakeTurns)
{
    Device device;
    ASSERT_TRUE(Build(R"(
void worker(lm_audio_scene@ audio) {
  for (int i = 0; i < 300; i++) {
    lm_sound@ s = audio.play_sound("pop_" + (i % 12), i, 0, false, 1.0, true);
    if ((i % 4) == 0)
      audio.update_sounds(1, 1, 1, vec3(0, 0, -30), vec3(0, 0, 0));
  }
}
)"));
    lmRenderer renderer{64, nullptr};
    lmSpriteManager sprites{&renderer};
    twfx::MakeSpriteSet(sprites, "fx", {{"dot", 4, 1}});
    auto* cache = new lmGameSpriteCache();
    auto* e = new lmParticleEngine(nullptr, device.scene, nullptr, &sprites, nullptr);
    e->AddSpriteSet(cache, "fx");
    // Sounds come with particles; these die as they are made.
    lmParticleType* t = e->AddParticleType();
    t->AddSprite("dot");
    t->loop_animation = true;
    t->life = 0;
    t->life_add = 0;
    lmParticleEmitterPrototype* g = e->AddEmitterPrototype("popping");
    g->AddParticleType(t);
    g->SetDensity(0, 3000);
    g->hasSound = true;
    g->soundName = "pop";
    lmParticleEmitter* emitter = e->AddEmitter(0, 0, 100, 100, 0, 0, int(g->GetId()));

    std::atomic<bool> done{false};
    std::thread worker([&] {
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(module->GetFunctionByName("worker"));
        ctx->SetArgObject(0, device.scene);
        EXPECT_EQ(asEXECUTION_FINISHED, ctx->Execute());
        ctx->Release();
        asThreadCleanup();
        done = true;
    });
    uint32_t updates = 0;
    while (!done.load() || updates < 50) {
        e->Update(3, lmVector2(0, 0), 1000, false);
        ++updates;
    }
    worker.join();
    {
        std::lock_guard<std::recursive_mutex> hold(host->scriptLock);
        device.scene->UpdateSounds(1, 1, 1, lmVector3(0, 0, -30), lmVector3(0, 0, 0));
    }
    emitter->Release();
    g->Release();
    t->Release();
    e->Release();
    cache->Release();
}

} // namespace
