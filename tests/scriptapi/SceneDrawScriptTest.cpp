// The scene's sprite set-up and drawing passes called from a script, read
// back from the render scene it handed to the renderer.
#include "tests/scene/DrawTestSupport.h"
#include "tests/scriptapi/RenderingTestSupport.h"

using namespace twapi;

namespace {

// Adds a small sprite set to the rendering host and counts the quads that the scene's drawing
// passes leave in the render scene.
class SceneDrawScripts : public RenderingHost {
protected:
    void SetUp() override
    {
        RenderingHost::SetUp();
        // A fatal failure in the base SetUp just returns from that function, so it has to be
        // tested again here before the sprites are used.
        if (HasFatalFailure())
            return;
        sprites.LoadSpriteSet("tiles", false);
        // The sprites are appended by hand, and the script relies on their names: prop group
        // "torch" with index 1 draws torch_1, and set_star_sprite asks for "star".
        lmSpriteSet* set = sprites.GetSpriteSet("tiles");
        set->AppendSprite(twdraw::FramesSprite("tile1", 30, 0, -2, -16, 100, 32));
        set->AppendSprite(twdraw::FramesSprite("filth", 7, 0, -2, -16, 100, 32));
        set->AppendSprite(twdraw::FramesSprite("torch_1", 4, 0, -4, -4, 8, 8));
        set->AppendSprite(twdraw::FramesSprite("star", 3, 0, -4, -4, 8, 8));
    }
    void TearDown() override
    {
        if (engine)
            engine->GarbageCollect(asGC_FULL_CYCLE);
        RenderingHost::TearDown();
        renderer.ResetLayers();
    }
    // Adds up the quads along the whole chain of one layer and sub layer, as a draw index can
    // spread over several linked layers. Without a render scene the result is 0.
    size_t Count(unsigned layer, unsigned sub)
    {
        lmRenderScene* s = renderer.GetScene(0);
        size_t n = 0;
        for (lmRenderLayer* c = s ? s->GetChainBeingFilled(s->GetLayerDrawIndex(layer, sub)) : nullptr; c; c = c->next)
            n += c->count;
        return n;
    }
};

TEST_F(SceneDrawScripts, SetUpAndDrawTilesPropsAndStars)
{
    std::string messages;
    // The global kept holds the scene after run returns, so that its render scene is still there
    // to be counted.
    ASSERT_TRUE(Build(CheckHelpers() + R"(
lm_scene@ kept;
string run() {
  lm_scene@ s = lm_scene(20, 16, "level", null);
  s.set_stream_sizes(4, 4);
  s.update();
  add_scene_to_renderer(s.get_render_scene());
  create_sprite_buffer("tile_cells", 1020, 1020, 0);
  s.set_sprite_buffer("tile_cells");
  s.set_sprite_buffer_props("tile_cells");
  s.set_tileset_index("tiles", 1);
  s.set_filth_index("tiles", 2);
  s.set_prop_set_index("tiles", 1);
  s.set_prop_group_index("torch", 3);
  s.set_star_sprite("tiles", "star");
  s.set_tile(0, 0, 19, true, 0, 1, 1, 0);
  s.set_tile(2, 0, 19, true, 0, 5, 1, 0);
  lm_prop p;
  p.set_x(10);
  p.set_y(-20);
  p.set_prop_set(1);
  p.set_prop_group(3);
  p.set_prop_index(1);
  p.set_layer_group(10);
  p.set_layer_sub(2);
  s.add_prop(p);
  camera c = s.get_camera(0);
  c.zoom = 0.25f;
  s.set_camera(0, c);
  s.prepare_draw(0);
  s.draw_tiles(0, 0xffffffff, true);
  s.draw_props(0.5f);
  check(s.get_prop_timer() == 0.5f, "prop timer");
  s.draw_backdrop_props();
  s.draw_stars(1, 0);
  @kept = s;
  return failures;
}
string drop() { @kept = null; reset_scenes(); return ""; }
)", &messages)) << messages;
    EXPECT_EQ("", RunString("run"));
    // The square's body and its four edges with caps; the unbound set's
    // tile shows as its square; one prop; stars in the wide view.
    EXPECT_EQ(2u, Count(19, 10));
    EXPECT_EQ(3u, Count(19, 13));
    EXPECT_EQ(3u, Count(19, 12));
    EXPECT_EQ(6u, Count(19, 11));
    // The prop was put in layer group 10, sub layer 2.
    EXPECT_EQ(1u, Count(10, 2));
    EXPECT_LT(0u, Count(1, 0));
    // Lets go of the scene and resets the renderer's scenes while the host is still up, ahead of
    // TearDown.
    EXPECT_EQ("", RunString("drop"));
}

} // namespace
