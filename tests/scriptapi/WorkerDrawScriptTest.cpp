// Drawing on script workers, from game scripts as the engine runs them: a
// worker fills a render scene of its own while the main thread's draw()
// fills another and the frames go on, with rectangles and with sprites
// (entity sprites, and sprites by name), and a worker saves a game whose
// scene the main thread draws glass into. Each quad a worker draws reaches
// the screen exactly once, in the first frame that walks the scenes after
// the worker's item ended.
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"
#include "tests/scriptapi/EngineFrameHost.h"

#include <cstdio>
#include <string>

namespace {

// Both threads draw 300 quads a frame, in 20 x 15 cells of 16 units from
// (x0, y0), over the scene's 4 x 2 grid of sub-layers.
const char* const kCells = R"(
float cell_x(float x0, uint i) { return x0 + (i % 20) * 16; }
float cell_y(float y0, uint i) { return y0 + (i / 20) * 16; }
void rectangles(lm_render_scene@ s, float x0, float y0, uint colour) {
  for (uint i = 0; i < 300; i++)
    s.draw_rectangle(i % 4, i % 2, cell_x(x0, i), cell_y(y0, i), cell_x(x0, i) + 12, cell_y(y0, i) + 12, 0, colour);
}
lm_render_scene@ mine;    // the main thread's
lm_render_scene@ theirs;  // worker 0's
uint items = 0;           // worker 0's finished items
bool last = false;        // the last frame waits for its item in draw()
void initialise() {}
void shutdown() {}
void start() {
  @mine = lm_render_scene(4, 2);
  @theirs = lm_render_scene(4, 2);
  reset_scenes();
  add_scene_to_renderer(mine);
  add_scene_to_renderer(theirs);
}
// An item each frame that must end within the frame; the last one is
// waited for before the main thread draws.
void main() { thread_signal_work(0, !last); }
void wait_for_the_last() { if (last) thread_wait(0); }
)";

class WorkerDraws : public twapi::EngineFrameHost {
protected:
    // The sprite set "cells": 130 one-frame sprites "cell_0" .. "cell_129",
    // each a 10 x 16 block standing on its point: names enough that looking
    // them up by turns keeps what the sprite manager remembers of names
    // changing.
    void MakeCells()
    {
        sprites->LoadSpriteSet("cells", false);
        lmSpriteSet* set = sprites->GetSpriteSet("cells");
        ASSERT_NE(nullptr, set);
        lmBitmap page;
        page.Allocate(102, 102);
        page.Fill(twtest::kGlyphColours[1]);
        set->GetPages().emplace_back();
        set->GetPages().back().CopyFromBitmap(page);
        for (unsigned k = 0; k < 130; ++k) {
            lmSprite* cell = new lmSprite(1, 1);
            std::snprintf(cell->name, sizeof(cell->name), "cell_%u", k);
            lmSpriteFrame frame;
            frame.pieceCount = 1;
            frame.bounds = lmRectangle<short>(-16, 0, 0, 10);
            cell->SetFrame(&frame, 0);
            cell->pieces[0] = lmSpriteSub{0, 0, 0, 16, 10, 0, -16};
            ASSERT_TRUE(set->AppendSprite(cell));
        }
    }

    // Runs frames with an item on worker 0 in each, then a last frame that
    // waits for its item before the renderer's steps, and checks that the
    // worker's quads (perItem a finished item, maybe none) reached the screen
    // whole, each once: the main thread's mainQuads are in every frame.
    void RunFrames(int mainQuads, int perItem, unsigned frames, lmBitmap* lastShot)
    {
        long shownByWorker = 0;
        for (unsigned f = 0; f <= frames; ++f) {
            if (f == frames)
                *Global<bool>("last") = true;
            ASSERT_NO_FATAL_FAILURE(Frame(f == frames ? lastShot : nullptr));
            const int worker = QuadsShown() - mainQuads;
            ASSERT_GE(worker, 0) << "frame " << f << " lost quads of the main thread";
            ASSERT_EQ(0, perItem ? worker % perItem : worker) << "frame " << f << " showed part of an item's quads";
            ASSERT_EQ(0u, window->GetLastFrameDroppedQuadCount());
            shownByWorker += worker;
        }
        EXPECT_EQ(long(*Global<uint32_t>("items")) * perItem, shownByWorker)
            << "every quad of every item, each once";
    }

    std::string RunMainString(const char* name)
    {
        asIScriptFunction* f = module->GetFunctionByDecl((std::string("void ") + name + "()").c_str());
        if (!f)
            return std::string("no function ") + name;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        const int r = ctx->Execute();
        ctx->Release();
        return r == asEXECUTION_FINISHED ? "" : "ended with " + std::to_string(r);
    }
};

} // namespace

TEST_F(WorkerDraws, AWorkerFillsItsSceneWhileTheMainThreadDrawsAnotherAndFramesRun)
{
    if (Stopped())
        return;
    ASSERT_TRUE(BuildMainGame(std::string(kCells) + R"(
void draw() { wait_for_the_last(); rectangles(mine, -600, -200, 0xFFD03020); }
void thread_work(uint) { rectangles(theirs, 40, -200, 0xFF20C040); items++; }
)"));
    ASSERT_EQ("", RunMainString("start"));
    lmBitmap shot;
    ASSERT_NO_FATAL_FAILURE(RunFrames(300, 300, 120, &shot));
    // The last frame shows both blocks, the worker's item having ended first.
    EXPECT_TRUE(twtest::Near(PixelAt(shot, -600 + 6, -200 + 6), 0xFFD03020u));
    EXPECT_TRUE(twtest::Near(PixelAt(shot, 40 + 6, -200 + 6), 0xFF20C040u));
    EXPECT_TRUE(twtest::Near(PixelAt(shot, 40 + 19 * 16 + 6, -200 + 14 * 16 + 6), 0xFF20C040u));
}

TEST_F(WorkerDraws, SpritesDrawnOnAWorkerAreTexturedLikeTheMainThreads)
{
    if (Stopped())
        return;
    // Blocks of 10 x 16 standing on their point, through the font's page
    // cache: the main thread by name (the cells), the worker with entity
    // sprites (the tiny font's glyphs: frame 1 red, 2 green, 3 blue), by
    // name and as a text field's glyphs. Big glyphs give the picture its
    // colours to check.
    ASSERT_TRUE(BuildMainGame(std::string(kCells) + R"(
lm_game_sprite_cache@ cache;
lm_entity_sprites worker_sprites;
lm_text_field@ label;
void start_sprites() {
  @cache = lm_game_sprite_cache();
  worker_sprites.cache(cache, "worker");
  worker_sprites.add_sprite_set("tinyfonts", 0);
  worker_sprites.set_buffer("font");
  @label = lm_text_field();
  label.set_font("tiny", 20);
  label.set_text("ABC");
}
void draw() {
  wait_for_the_last();
  for (uint i = 0; i < 300; i++)
    mine.draw_sprite(i % 4, i % 2, "cell_" + (i % 130), 0, cell_x(-600, i), cell_y(-200, i), 0, 1, 1, 0xFFFFFFFF);
  mine.draw_sprite(3, 1, "tiny_20", 1, -400, 200, 0, 4, 4, 0xFFFFFFFF);
}
void thread_work(uint) {
  for (uint i = 0; i < 300; i++) {
    if (i % 2 == 0)
      worker_sprites.draw(theirs, i % 4, i % 2, "tiny_20", 2, 0, cell_x(40, i), cell_y(-200, i), 0, 1, 1, 0xFFFFFFFF);
    else
      theirs.draw_sprite(i % 4, i % 2, "cell_" + (i * 7 % 130), 0, cell_x(40, i), cell_y(-200, i), 0, 1, 1, 0xFFFFFFFF);
  }
  worker_sprites.draw(theirs, 3, 1, "tiny_20", 2, 0, 200, 200, 0, 4, 4, 0xFFFFFFFF);
  theirs.draw_sprite(3, 1, "tiny_20", 3, 300, 200, 0, 4, 4, 0xFFFFFFFF);
  label.draw(theirs, 2, 0, 500, 100);
  items++;
}
)"));
    ASSERT_NO_FATAL_FAILURE(MakeCells());
    ASSERT_EQ("", RunMainString("start"));
    ASSERT_EQ("", RunMainString("start_sprites"));
    lmBitmap shot;
    ASSERT_NO_FATAL_FAILURE(RunFrames(301, 305, 120, &shot));
    // Each big block 40 x 64, standing on its point.
    EXPECT_TRUE(twtest::Near(PixelAt(shot, -400 + 20, 200 - 32), twtest::kGlyphColours[0]));
    EXPECT_TRUE(twtest::Near(PixelAt(shot, 200 + 20, 200 - 32), twtest::kGlyphColours[1]));
    EXPECT_TRUE(twtest::Near(PixelAt(shot, 300 + 20, 200 - 32), twtest::kGlyphColours[2]));
}

TEST_F(WorkerDraws, AWorkerSavesAGameWhoseSceneTheMainThreadDrawsGlassInto)
{
    if (Stopped())
        return;
    // The save reads the scene's settings, which drawing leaves alone, and
    // whether glass was drawn into it, while the main thread draws and the
    // frames empty it.
    ASSERT_TRUE(BuildMainGame(std::string(kCells) + R"(
class Viewed : serializable { lm_render_scene@ view; }
Viewed@ game;
string state;
string failed;
void start_game() { @game = Viewed(); @game.view = mine; }
void draw() {
  wait_for_the_last();
  for (uint i = 0; i < 20; i++)
    mine.draw_rectangle_glass(i % 4, 1, cell_x(-600, i), cell_y(-200, i), cell_x(-600, i) + 12, cell_y(-200, i) + 12, 0, 0xC0FFFFFF);
  rectangles(mine, -600, 0, 0xFFD03020);
}
void thread_work(uint) {
  for (uint i = 0; i < 5; i++) {
    state = serialize_object(game);
    if (state.length() == 0) failed = 'an empty state';
  }
  items++;
}
string load_last() {
  Viewed@ back = cast<Viewed>(deserialize_object(state));
  if (back is null || back.view is null) return 'the last state does not load';
  return failed; }
)"));
    ASSERT_EQ("", RunMainString("start"));
    ASSERT_EQ("", RunMainString("start_game"));
    // A glass rectangle is the blur, the glass and four lines.
    ASSERT_NO_FATAL_FAILURE(RunFrames(20 * 6 + 300, 0, 60, nullptr));
    asIScriptFunction* load = module->GetFunctionByName("load_last");
    ASSERT_NE(nullptr, load);
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(load);
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    EXPECT_EQ("", *static_cast<std::string*>(ctx->GetReturnObject()));
    ctx->Release();
}
