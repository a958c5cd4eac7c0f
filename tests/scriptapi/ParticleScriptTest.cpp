// Particles from scripts: an engine made by its factory, a type whose
// properties write the engine object itself, a global emitter and a live
// emitter that emit, drawing into the script's render scene, and a cycle of
// script objects holding them, which the collector reclaims.
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/scriptapi/RenderingTestSupport.h"

#include <cstring>

using namespace twapi;

namespace {

lmRenderScene* g_scene = nullptr;

lmRenderScene* TestScene()
{
    g_scene->AddRef();
    return g_scene;
}

class ParticleScripts : public RenderingHost {
protected:
    void SetUp() override
    {
        RenderingHost::SetUp();
        if (HasFatalFailure())
            return;
        // The set "fx" with the sprite "dot" of 4 frames, made in memory.
        sprites.LoadSpriteSet("fx", false);
        lmSpriteSet* set = sprites.GetSpriteSet("fx");
        lmBitmap page;
        page.Allocate(102, 102);
        page.Clear();
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
        auto* dot = new lmSprite(4, 1);
        std::strncpy(dot->name, "dot", sizeof(dot->name) - 1);
        for (uint32_t f = 0; f < 4; ++f) {
            lmSpriteFrame frame;
            frame.pieceCount = 1;
            frame.bounds = lmRectangle<short>(-5, -5, 5, 5);
            dot->SetFrame(&frame, f);
        }
        dot->pieces[0] = lmSpriteSub{0, 0, 0, 10, 10, -5, -5};
        set->AppendSprite(dot);
        sprites.CreateSpriteBuffer("fx", 1020, 1020);
        g_scene = new lmRenderScene(&renderer, &sprites, 4, 2);
        engine->RegisterGlobalFunction("lm_render_scene@ test_scene()", asFUNCTION(TestScene), asCALL_CDECL);
    }
    void TearDown() override
    {
        if (engine)
            engine->GarbageCollect(asGC_FULL_CYCLE);
        RenderingHost::TearDown();
        g_scene->Release();
        g_scene = nullptr;
    }
};

TEST_F(ParticleScripts, MakeEmitAndDraw)
{
    const std::string code = CheckHelpers() + R"SCRIPT(
lm_particle_type@ made;
string run() {
    lm_game_sprite_cache@ cache = lm_game_sprite_cache();
    lm_particle_engine@ pe = lm_particle_engine(test_scene(), null, null, "fx");
    pe.add_sprite_set(cache, "fx");
    check(pe.get_type_count() == 1, "the default type");
    lm_particle_type@ t = pe.add_particle_type();
    @made = t;
    check(t.life == 1.0f && t.frame_speed == 15.0f && t.scale == 0.8f && t.scale_add == 0.4f, "defaults");
    check(t.x_friction == 1.0f && t.wind_scale == 10.0f && t.flip_x && !t.collision_tile, "more defaults");
    t.add_sprite("dot");
    t.add_sprite("nothing");
    check(t.get_sprite_count() == 1 && t.get_sprite_name_at(0) == "dot", "sprites");
    t.life = 3.5f;
    t.loop_animation = true;
    t.frame_speed = 0;
    t.frame_speed_add = 0;
    t.gravity_direction = 90;
    t.tile_emitter = 7;
    check(pe.get_particle_type(1) is t && pe.get_particle_type_at(1) is t, "by id and index");

    lm_global_emitter@ g = pe.add_global_emitter("puff");
    check(g.get_id() == 1 && g.get_name() == "puff", "global emitter");
    check(pe.get_global_emitter_name("puff") is g && pe.get_global_emitter_id(1) is g, "found again");
    g.add_particle_type(t);
    g.set_density(0, 1);
    g.set_density_add(0, 0);
    check(g.get_emitter_count() == 1 && g.get_particle_type_at(0) is t, "one item");
    lm_particle_emitter@ e = pe.add_emitter(100, 50, 100, 300, 2, 1, g.get_id());
    check(e.get_global_emitter() is g && e.get_start_x() == 50 && e.get_start_y() == -100, "live emitter");
    check(pe.get_emitter_count() == 1 && pe.get_emitter_at(0) is e, "listed");
    for (int i = 0; i < 5; i++)
        pe.update(1, vec2(100, 50), 1000, false);
    pe.draw(1);
    e.set_dead(true);
    pe.update(1, vec2(100, 50), 1000, false);
    check(pe.get_emitter_count() == 0 && e.get_dead(), "gone once dead");
    return failures;
}
)SCRIPT";
    std::string messages;
    ASSERT_TRUE(Build(code, &messages)) << messages;
    EXPECT_EQ("", RunString("run"));
    // The type the script wrote is the engine's own object.
    auto* made = *static_cast<lmParticleType**>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("made")));
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(3.5f, made->life);
    EXPECT_TRUE(made->loop_animation);
    EXPECT_EQ(90.0f, made->gravity_direction);
    EXPECT_EQ(7u, made->tile_emitter);
    // Five particles, drawn into sub-layer 1 of layer 2.
    EXPECT_EQ(5u, Quads(g_scene).size());
}

TEST_F(ParticleScripts, ACycleHoldingParticleObjectsIsCollected)
{
    const std::string code = R"SCRIPT(
class holder {
    holder@ self;
    lm_particle_engine@ engine;
    lm_global_emitter@ global;
    lm_particle_emitter@ live;
    lm_particle_type@ type;
}
void run() {
    holder h;
    @h.self = h;
    @h.engine = lm_particle_engine(test_scene(), null, null, "fx");
    @h.type = h.engine.add_particle_type();
    @h.global = h.engine.add_global_emitter("loop");
    h.global.add_particle_type(h.type);
    @h.live = h.engine.add_emitter(0, 0, 10, 10, 0, 0, h.global.get_id());
}
)SCRIPT";
    std::string messages;
    ASSERT_TRUE(Build(code, &messages)) << messages;
    EXPECT_EQ(1, g_scene->GetRefCount());
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName("run"));
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    ctx->Release();
    // Only the cycle holds the engine now, which holds the scene.
    EXPECT_EQ(2, g_scene->GetRefCount());
    engine->GarbageCollect(asGC_FULL_CYCLE);
    engine->GarbageCollect(asGC_FULL_CYCLE);
    EXPECT_EQ(1, g_scene->GetRefCount());
    asUINT current = 0;
    engine->GetGCStatistics(&current);
    EXPECT_EQ(0u, current);
}

// The factories announce each new object to the collector as the type the
// script engine names by its declaration, whatever the host has cached.
TEST_F(ParticleScripts, FactoriesAnnounceTheirObjectsByDeclaration)
{
    asITypeInfo* cached[3] = {host->cachedTypes[3], host->cachedTypes[4], host->cachedTypes[5]};
    for (int i = 3; i <= 5; ++i)
        host->cachedTypes[i] = nullptr;
    engine->GarbageCollect(asGC_FULL_CYCLE);
    asUINT before = 0;
    engine->GetGCStatistics(&before);
    lmParticleEngine* pe = lmScript::lmParticleEngine_Factory(g_scene, nullptr, nullptr, "fx");
    EXPECT_NE(nullptr, pe->GetSpriteBuffer());
    lmParticleEmitter* live = pe->AddEmitter(0, 0, 10, 10, 0, 0, 4);  // makes global emitter 4
    asUINT tracked = 0;
    engine->GetGCStatistics(&tracked);
    EXPECT_EQ(before + 3, tracked);
    // The collector holds one reference of its own on each.
    EXPECT_EQ(2, pe->GetRefCount());
    EXPECT_EQ(3, live->GetRefCount());  // ours, the engine's list, the collector's
    for (int i = 0; i < 3; ++i)
        host->cachedTypes[3 + i] = cached[i];
    live->Release();
    pe->Release();
    engine->GarbageCollect(asGC_FULL_CYCLE);
    engine->GarbageCollect(asGC_FULL_CYCLE);
    engine->GetGCStatistics(&tracked);
    EXPECT_EQ(before, tracked);
}

} // namespace
