// What a scene keeps for sound, particles and wind: its audio scene, its
// wind grid (a level's only) refreshed round the cameras every update, the
// particle engine that level loads reset, and the references it reports.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <memory>

using namespace twscene;

namespace {

TEST(SceneEffects, EverySceneHasAnAudioSceneAndALevelAWindGrid)
{
    ScenePtr level(NewStreamedScene());
    ScenePtr bare(new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "", nullptr));
    lmAudioScene* audio = level->GetAudioScene();
    ASSERT_NE(nullptr, audio);
    EXPECT_EQ(2, audio->GetRefCount());
    lmFluid* wind = level->GetFluidWind();
    ASSERT_NE(nullptr, wind);
    EXPECT_EQ(48, wind->GetWidth());
    EXPECT_EQ(32, wind->GetHeight());
    EXPECT_EQ(nullptr, bare->GetFluidWind());
    lmAudioScene* bareAudio = bare->GetAudioScene();
    ASSERT_NE(nullptr, bareAudio);
    // Without an audio object its play calls give silent sources.
    lmAudioSource* silent = bareAudio->PlaySnd("jump", 0, 0, false, 1, true);
    ASSERT_NE(nullptr, silent);
    silent->Release();
    EXPECT_TRUE(bareAudio->GetSources().empty());

    // The walk reports them; the release pass lets go of them once.
    std::vector<void*> reported;
    std::function<void(void*, bool)> note = [&](void* o, bool) { reported.push_back(o); };
    level->EnumRefsApp(note);
    EXPECT_EQ(audio, reported.size() > 2 ? reported[2] : nullptr);
    EXPECT_EQ(wind, reported.size() > 1 ? reported[1] : nullptr);
    level->ReleaseAllReferences();
    EXPECT_EQ(1, audio->GetRefCount());
    EXPECT_EQ(1, wind->GetRefCount());
    EXPECT_EQ(nullptr, level->GetFluidWind());
    for (lmRefCounted* o : std::initializer_list<lmRefCounted*>{audio, wind, bareAudio})
        o->Release();
}

TEST(SceneEffects, TheWindGridFollowsTheCamerasSolidSquaresOnly)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 3, 2, 0);    // a square
    Put(s.get(), 4, 2, 17);   // a slope
    Put(s.get(), -2, -3, 0);  // left of and above the origin
    Put(s.get(), 30, 2, 0);   // outside the first camera's 48 columns
    lmCamera c;
    c.x = 100;   // tile 2
    c.y = -0.5f; // truncated to 0: tile 0
    s->SetCamera(0, c);
    s->Update();
    lmFluid* wind = s->GetWind();
    EXPECT_EQ(-16, wind->GetWindowTop());
    EXPECT_EQ(2 - 24, wind->GetWindowLeft());
    EXPECT_EQ(16, wind->GetWindowBottom());
    EXPECT_EQ(2 + 24, wind->GetWindowRight());
    EXPECT_TRUE(wind->IsSolid(3, 2));
    EXPECT_FALSE(wind->IsSolid(4, 2));
    EXPECT_TRUE(wind->IsSolid(-2, -3));  // cell (46, 29)
    EXPECT_TRUE(wind->IsSolid(46, 29));
    EXPECT_FALSE(wind->IsSolid(30, 2));

    // A second camera marks its cells too and leaves its window.
    s->SetCameraCount(2);
    lmCamera far;
    far.x = 30 * 48 + 10;
    s->SetCamera(1, far);
    s->Update();
    EXPECT_TRUE(wind->IsSolid(30, 2));
    EXPECT_EQ(30 - 24, wind->GetWindowLeft());
    // A tile cleared is free at the next update.
    s->SetTile(3, 2, lmScene::kFilthLayer, false, 0, 0, 0, 0);
    s->SetCameraCount(1);
    s->Update();
    EXPECT_FALSE(wind->IsSolid(3, 2));
}

TEST(SceneEffects, ALevelLoadResetsTheBoundParticleEngine)
{
    ScenePtr s(NewStreamedScene());
    auto* engine = new lmParticleEngine(nullptr, nullptr, nullptr, nullptr, nullptr);
    s->SetParticleEngine(engine);
    EXPECT_EQ(2, engine->GetRefCount());
    lmParticleEmitter* e = engine->AddEmitter(0, 0, 10, 10, 0, 0, 1);
    EXPECT_EQ(1u, engine->GetEmitterCount());
    // Binding made the filth effects' global emitters besides this one.
    const uint32_t kept = engine->GetGlobalCount() + engine->GetTypeCount();
    EXPECT_LT(2u, kept);
    s->ReloadLevel(nullptr);
    EXPECT_EQ(0u, engine->GetEmitterCount());
    EXPECT_EQ(0u, engine->GetLiveCount());
    EXPECT_EQ(kept, engine->GetGlobalCount() + engine->GetTypeCount());  // types and globals stay

    std::vector<void*> reported;
    std::function<void(void*, bool)> note = [&](void* o, bool) { reported.push_back(o); };
    s->EnumRefsApp(note);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(engine, reported[0]);
    s->SetParticleEngine(nullptr);
    EXPECT_EQ(1, engine->GetRefCount());
    s->ReloadLevel(nullptr);
    e->Release();
    engine->Release();
}

} // namespace
