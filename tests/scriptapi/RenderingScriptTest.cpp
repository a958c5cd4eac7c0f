// The rendering area called from scripts: scenes and the renderer globals,
// sprite buffers, entity sprites over a shared cache, text fields, the
// adapters of draw_sprite, update_glass_texture and draw_count, and the
// script mutex around the entity-sprite calls.
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmGraphicShader.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "tests/scriptapi/RenderingTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace twapi;

namespace {

// Adds a runner for script functions that return a scene; those that return text go through
// RunString.
class RenderingScripts : public RenderingHost {
protected:
    // Runs "lm_render_scene@ <name>()" and returns the scene with a reference.
    lmRenderScene* RunScene(const char* name)
    {
        // A null module, as after a failed build, ends in a null result here instead of a crash.
        asIScriptFunction* f = module ? module->GetFunctionByName(name) : nullptr;
        if (!f)
            return nullptr;
        // The context is made on first use and then kept for later calls.
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        if (context->Execute() != asEXECUTION_FINISHED)
            return nullptr;
        // The context owns this handle and gives it up at its next Prepare. The extra reference
        // keeps the scene alive beyond that, so each caller must call Release when done. A script
        // that returns a null handle gives null.
        auto* scene = static_cast<lmRenderScene*>(context->GetReturnObject());
        if (scene)
            scene->AddRef();
        return scene;
    }
};

TEST_F(RenderingScripts, RegistrationIsSilent)
{
    EXPECT_EQ("", registrationOutput);
    EXPECT_EQ("", areaOutput);
}

TEST_F(RenderingScripts, ScenesAndRendererGlobals)
{
    // The global kept holds the scene after run returns. That lets swap put it back once
    // reset_scenes has emptied the renderer, and keeps the C++ pointer below valid in between. The
    // second update_last_quad fails because the line went to sub-layer 2 of layer 1, leaving
    // sub-layer 0 there empty.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_render_scene@ kept;
string run() {
  lm_render_scene@ s = lm_render_scene(2, 3);
  add_scene_to_renderer(s);
  check(s.draw_rectangle(0, 0, -10, -10, 10, 10, 0, 0xFF00FF00), "rectangle");
  check(s.draw_line(1, 2, 0, 0, 50, 0, 4, 0xFFFFFFFF), "line");
  check(s.draw_gradient(0, 1, 0, 0, 5, 5, 1, 2, 3, 4), "gradient");
  check(s.update_last_quad(0, 0, 0, 0, 1, 0, 1, 1, 0, 1), "last quad");
  check(!s.update_last_quad(1, 0, 0, 0, 1, 0, 1, 1, 0, 1), "no quad on that layer");
  s.swap_layer_order(0, 1);
  check(s.get_layer_position(0) == 1, "layer order");
  s.reset_layer_order();
  check(s.get_layer_position(0) == 0, "reset layer order");
  set_emu_screen_width(1280);
  check(_get_screen_width() == 1280 && _get_screen_height() == 720, "emulated screen");
  set_emu_screen_width(0);
  set_background_colour(0x123456);
  save_screenshot();
  @kept = s;
  return failures;
}
string reset() { reset_scenes(); set_vsync(false); return ""; }
string swap() { kept.swap_in_scene(); return ""; }
)"));
    EXPECT_EQ("", RunString("run"));
    ASSERT_EQ(1u, renderer.GetSceneCount());
    lmRenderScene* scene = renderer.GetScene(0);
    // Rectangle, line and gradient make three; update_last_quad changes an existing quad and adds
    // none.
    EXPECT_EQ(3u, Quads(scene).size());
    // The script passed 0x123456 without alpha, and the stored colour has it filled in as 0xFF.
    EXPECT_EQ(0xFF123456u, renderer.GetBackgroundColour());
    // save_screenshot leaves a request with the renderer, which is all that can be seen here.
    EXPECT_TRUE(renderer.IsThumbnailRequested());
    // This width is static, so the script sets it back to 0 and the emulated screen does not leak
    // into other tests.
    EXPECT_EQ(0, lmRenderer::_viewportEmuWidth);
    EXPECT_EQ("", RunString("reset"));
    EXPECT_EQ(0u, renderer.GetSceneCount());
    EXPECT_FALSE(renderer.GetVsync());
    EXPECT_EQ("", RunString("swap"));
    // The same object returns to slot 0, not a copy of it.
    EXPECT_EQ(scene, renderer.GetScene(0));
    renderer.ResetLayers();
}

TEST_F(RenderingScripts, SpriteBuffers)
{
    ASSERT_TRUE(Build(R"(
string make() { create_sprite_buffer("cells", 1020, 510, 99); return ""; }
string again() { create_sprite_buffer("cells", 204, 102, 0); return ""; }
string scale() { set_sprite_buffer_scale("never", 2); set_sprite_buffer_scale("cells", 2); return ""; }
string huge() { create_sprite_buffer("huge", 100000, 100000, 0); return ""; }
)"));
    EXPECT_EQ("", RunString("make"));
    lmSpriteBuffer* cells = sprites.GetSpriteBuffer("cells");
    ASSERT_NE(nullptr, cells);
    EXPECT_EQ(1020u, cells->GetWidth());
    EXPECT_EQ(510u, cells->GetHeight());
    // 50 cells over 1020 by 510 fit a grid of ten by five, each cell 102 on a side.
    EXPECT_EQ(50u, cells->GetCellCount());
    EXPECT_EQ("", RunString("again"));
    // Looked up afresh, since creating a buffer under an existing name replaces its size and the
    // earlier pointer may no longer be good.
    ASSERT_NE(nullptr, sprites.GetSpriteBuffer("cells"));
    EXPECT_EQ(204u, sprites.GetSpriteBuffer("cells")->GetWidth());
    EXPECT_EQ("", RunString("scale"));
    // Scaling an unknown name neither stops the script nor creates a buffer.
    EXPECT_EQ(nullptr, sprites.GetSpriteBuffer("never"));
    // Started just before the oversized request, so that New returns only what that call logs.
    twtest::LogWatch log;
    // The refusal goes to the log and leaves no buffer, while the script itself runs to its end.
    EXPECT_EQ("", RunString("huge"));
    EXPECT_EQ(nullptr, sprites.GetSpriteBuffer("huge"));
    EXPECT_NE(std::string::npos, log.New().find("refused"));
}

TEST_F(RenderingScripts, EntitySpritesShareTheirCacheEntryAndCopyByValue)
{
    // The first add_sprite_set comes before cache and is only logged. After cache, a and b share
    // the entry "enemy", so the set added through a is visible through b. Copying b to c keeps
    // that binding, but set_buffer on c leaves b without a buffer: b's draw logs a failure and c's
    // succeeds.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_render_scene@ scene;
string run() {
  @scene = lm_render_scene(1, 1);
  lm_game_sprite_cache@ cache = lm_game_sprite_cache();
  lm_entity_sprites a;
  check(a.get_animation_length("tiny_20") == -1, "unbound length");
  check(a.get_palette_count("tiny_20") == 0, "unbound palettes");
  a.add_sprite_set("tinyfonts", 0);
  a.cache(cache, "enemy");
  a.add_sprite_set("tinyfonts", 1.5f);
  lm_entity_sprites b;
  b.cache(cache, "enemy");
  check(b.get_animation_length("tiny_20") == 4, "shared map");
  check(b.get_palette_count("tiny_20") == 1, "palettes");
  check(b.get_sprite_count("tinyfonts") == 1, "sprite count");
  check(b.get_tile_count("tinyfonts") == 0, "tile count");
  check(b.get_sprite_name("tinyfonts", 0) == "tiny_20", "name");
  check(b.get_sprite_name("tinyfonts", 1) == "error_sprite", "name past the end");
  check(b.get_sprite_name("nothing", 0) == "error_sprite", "name of a missing set");
  lm_rectangle r = b.get_sprite_rect("tiny_20", 2);
  check(r.top == -16 && r.left == 0 && r.bottom == 0 && r.right == 10, "rectangle");
  r = b.get_sprite_rect("nobody", 0);
  check(r.top == 0 && r.left == 0 && r.bottom == 1 && r.right == 1, "unknown rectangle");
  lm_entity_sprites c = b;
  c.set_buffer("font");
  b.draw(scene, 0, 0, "tiny_20", 1, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF);  // no buffer: nothing
  c.draw(scene, 0, 0, "tiny_20", 1, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF);
  c.draw(scene, 0, 0, "nobody", 1, 0, 0, 0, 0, 1, 1, 0xFFFFFFFF);
  scene.begin_trail(0, 0);
  c.draw_trail_sprite(scene, "tiny_20", 2, 0xFFFFFFFF, 0, 0, 0, 30, 0, 0, 1, 1);
  scene.end_trail();
  return failures;
}
lm_render_scene@ get_scene() { return scene; }
)"));
    twtest::LogWatch log;
    EXPECT_EQ("", RunString("run"));
    const std::string said = log.New();
    EXPECT_NE(std::string::npos, said.find("not added: entity sprites not cached"));
    EXPECT_NE(std::string::npos, said.find("Failed to draw tiny_20No sprite buffer assigned to entity.\n"));
    EXPECT_NE(std::string::npos, said.find("Sprite set \"nothing\" not found.\n"));
    lmRenderScene* scene = RunScene("get_scene");
    ASSERT_NE(nullptr, scene);
    const auto quads = Quads(scene);
    // Only guards the access to the first quad; the total is left open.
    ASSERT_LE(1u, quads.size());
    EXPECT_EQ(fonts.GetSpriteBuffer()->GetTextureId(), quads[0]->material.GetTexture());
    // Counting by texture picks out the quads drawn from the font buffer, so the result does not
    // depend on what the draw of "nobody" may add.
    size_t sprited = 0;
    for (const lmGraphic* q : quads)
        sprited += q->material.GetTexture() == fonts.GetSpriteBuffer()->GetTextureId();
    EXPECT_EQ(2u, sprited);  // the one draw and the trail sprite
    // Gives back the reference taken by RunScene.
    scene->Release();
    renderer.ResetLayers();
}

TEST_F(RenderingScripts, TextFieldsLayOutAndDrawThroughTheFontBuffer)
{
    // The messages for width and height carry the measured value, so a failure shows both sides.
    // The height of 40 is two lines of 20. A limit of 0 in draw_count still draws the whole first
    // line, and 1000 exceeds the text and draws all of it.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_render_scene@ scene;
string run() {
  @scene = lm_render_scene(1, 1);
  lm_text_field@ t = lm_text_field();
  check(t.get_text_width() == 0, "default font is not registered here");
  t.set_font("tiny", 20);
  t.set_text("AB\nBC");
  check(t.get_text() == "AB\nBC", "text");
  check(t.get_text_width() == 26, "width " + t.get_text_width());
  check(t.get_text_height() == 40, "height " + t.get_text_height());
  t.set_width(200);
  t.set_align(1);
  t.set_align_v(0);
  t.set_colour(0xFFFF8000);
  check(t.get_width() == 200, "layout width");
  t.draw_count(scene, 0, 0, 0, 0, 0);        // first line only: A, B
  t.draw_count(scene, 0, 0, 0, 0, 1000);     // all: A, B, B, C
  t.draw(scene, 0, 0, 0, 0);                 // all again
  t.draw(scene, 0, 0, 0, 0, 2, 2, 0);        // and scaled
  return failures;
}
lm_render_scene@ get_scene() { return scene; }
)"));
    EXPECT_EQ("", RunString("run"));
    lmRenderScene* scene = RunScene("get_scene");
    ASSERT_NE(nullptr, scene);
    const auto quads = Quads(scene);
    // The quads lie in call order: 0 and 1 from the limited count, 2 to 5 from the high limit, 6
    // to 9 from the plain draw and 10 to 13 from the scaled one. The comparison further down
    // depends on these positions.
    ASSERT_EQ(2u + 4u + 4u + 4u, quads.size());
    for (const lmGraphic* q : quads) {
        EXPECT_EQ(fonts.GetSpriteBuffer()->GetTextureId(), q->material.GetTexture());
        EXPECT_EQ(LM_SHADER_MAIN, q->material.GetTechnique());
    }
    // draw_count with a high limit is the five-argument draw exactly.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(quads[2 + i]->GetAabb(), quads[6 + i]->GetAabb()) << i;
    scene->Release();
    renderer.ResetLayers();
}

TEST_F(RenderingScripts, AdaptedSceneMethods)
{
    // The draw of "nobody" adds no quad, and copying settings from null is accepted, since the run
    // must still finish and return the scene.
    ASSERT_TRUE(Build(R"(
lm_render_scene@ scene;
lm_render_scene@ run() {
  @scene = lm_render_scene(1, 2);
  scene.draw_sprite(0, 0, "tiny_20", 2, 100, 0, 0, 1, 1, 0xFFFFFFFF);
  scene.draw_sprite(0, 0, "nobody", 2, 100, 0, 0, 1, 1, 0xFFFFFFFF);
  scene.update_glass_texture(0, 1);
  lm_render_scene@ other = lm_render_scene(1, 2);
  other.copy_render_settings(scene);
  other.copy_render_settings(null);
  return scene;
}
)"));
    lmRenderScene* scene = RunScene("run");
    ASSERT_NE(nullptr, scene);
    const auto quads = Quads(scene);
    // One for the named sprite and one for the glass refresh, in that order.
    ASSERT_EQ(2u, quads.size());
    // The named sprite, frame 2 ('B'), through the font page cache.
    EXPECT_EQ(fonts.GetSpriteBuffer()->GetTextureId(), quads[0]->material.GetTexture());
    // Coordinates run from -1 to 1 over the screen, so x = 100 is divided by 640, half of a width
    // of 1280, giving 0.15625.
    EXPECT_FLOAT_EQ(100.0f / 640.0f, quads[0]->GetAabb().left);
    // The glass refresh covers the whole screen of that layer.
    EXPECT_EQ(LM_SHADER_BLUR_X, quads[1]->material.GetTechnique());
    EXPECT_EQ(3u, quads[1]->material.GetTexture());
    EXPECT_EQ(lmRectangle<float>(-1, -1, 1, 1), quads[1]->GetAabb());
    scene->Release();
    renderer.ResetLayers();
}

// Worker threads may call the entity-sprite methods: each holds the script
// mutex, so a call made while another thread holds it waits for it.
TEST_F(RenderingScripts, EntitySpriteCallsWaitForTheScriptMutex)
{
    // The count is asked of sprites that were never bound to a cache, which works because it goes
    // by the name of the set.
    ASSERT_TRUE(Build(R"(
uint count() { lm_entity_sprites a; return a.get_sprite_count("tinyfonts"); }
)"));
    // Both flags are atomic because the two threads read and write them without sharing a lock.
    std::atomic<bool> held{false}, released{false};
    std::thread holder([&] {
        // The mutex is recursive, so it has to be held by another thread; the test thread could
        // simply take it again and would never wait.
        std::lock_guard<std::recursive_mutex> hold(lmScript::_instance->scriptLock);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Set while the guard still holds the mutex, so a call that really waited cannot return
        // before this is true.
        released = true;
    });
    // Without this wait the script could reach the mutex before the holder does, and the test
    // would prove nothing.
    while (!held)
        std::this_thread::yield();
    asIScriptFunction* f = module->GetFunctionByName("count");
    context = engine->CreateContext();
    context->Prepare(f);
    ASSERT_EQ(asEXECUTION_FINISHED, context->Execute());
    // False here would mean that the script call got through while the mutex was held.
    EXPECT_TRUE(released);
    EXPECT_EQ(1u, context->GetReturnDWord());
    holder.join();
}

} // namespace
