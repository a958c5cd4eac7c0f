// Forks on script threads: two threads forking at once on a new host (the
// host's tables, built by whichever fork comes first, are built once, and
// each fork keeps its own map, list and stack), and a script worker forking
// a game that holds a render scene, and making, adding, drawing into and
// dropping render scenes, while the main thread draws frames in the window.
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderer.h"
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"
#include "tests/scriptapi/EngineFrameHost.h"
#include "tests/support/TwoScriptThreads.h"

using namespace twfork;

class ForkThreads : public ForkHost {};

TEST_F(ForkThreads, TwoWorkersForkFirstAtOnce)
{
    ASSERT_TRUE(BuildGame(GameClasses() + GameCases() + R"(
// Checked without the module's globals, which both threads would write.
string work(uint worker) {
  for (int i = 0; i < 25; i++) {
    Node@ made = cast<Node>((worker + i) % 2 == 0 ? make_dictionary() : make_arrays());
    Node@ copy = cast<Node>(fork_object(made));
    if (copy is null || copy is made) return 'no copy';
    Node@ other; Node@ root;
    if ((worker + i) % 2 == 0) {
      if (!copy.dict.get('node', @other) || other !is copy.other || other is made.other) return 'dictionary handle';
      if (!copy.dict.get('root', @root) || root !is copy) return 'dictionary root';
    } else {
      if (copy.nodes[1] !is copy.nodes[2] || copy.nodes[1] is made.nodes[1] || copy.grid[2][0] != 3) return 'arrays';
    }
  }
  return '';
}
)"));
    asIScriptFunction* work = module->GetFunctionByName("work");
    ASSERT_NE(nullptr, work);
    const auto results = twsupport::RunOnTwoThreads(engine, work);
    EXPECT_EQ("", results[0]);
    EXPECT_EQ("", results[1]);
    EXPECT_EQ(39u, host->forkTables.copies.size());
    CollectAll();
}

namespace {

// The main thread draws 300 quads into its scene, slot 0, and makes and
// drops a scene of its own every frame. Worker 1's item, one at a time,
// makes two scenes and draws into them (200 quads into the one it keeps, 50
// into the other), drops its scene of the item before (still in the table),
// rebuilds the table (swapping the main thread's scene back into slot 0),
// adds its scene and swaps it in where it already is, forks the game, swaps
// the main thread's scene in again where it is, adds the other scene (which
// it drops, in the table and holding chunks, as the item ends), and makes,
// draws into and drops a scene it never adds. Before each change of the
// table the worker works a while on its own, without the renderer's lock
// and for a time that differs from item to item, so that the changes fall
// on every step of the main thread's frames. main() signals the next item
// one frame after it collected the last, so that a frame shows each item's
// quads before the next item drops their scene.
const char* const kDrawnGame = R"(
class Viewed : serializable { lm_render_scene@ view; }
Viewed@ shown;
lm_render_scene@ drawn;    // the main thread's handle on shown.view
lm_render_scene@ previous; // worker 1's scene of its last item
uint wanted = 0;           // items the test asks for
uint items = 0;            // items done (worker 1)
uint collected = 0;        // items collected (main thread)
bool working = false;
string result = '';
void initialise() {}
void shutdown() {}
void start() {
  @shown = Viewed();
  @shown.view = lm_render_scene(6, 3);
  shown.view.swap_layer_order(0, 2);
  @drawn = shown.view;
  reset_scenes();
  add_scene_to_renderer(drawn);
}
void main() {
  if (working && thread_try_wait(1)) { working = false; collected++; }
  else if (!working && collected < wanted) { thread_signal_work(1, false); working = true; }
}
void cells(lm_render_scene@ s, float x0, uint colour, uint count) {
  for (uint i = 0; i < count; i++) {
    float x = x0 + (i % 20) * 16, y = -200.0f + (i / 20) * 16;
    s.draw_rectangle(i % 3, i % 2, x, y, x + 12, y + 12, 0, colour);
  }
}
void draw() {
  cells(drawn, -600, 0xFF30C050, 300);
  lm_render_scene passing(2, 2);
  passing.draw_rectangle(0, 0, -10, -10, 10, 10, 0, 0xFFFFFFFF);
}
uint noise = 0;  // worker 1's
void stretch() {
  uint h = noise;
  for (uint i = 0, n = 1000 + (items * 7919 + noise % 13) % 9000; i < n; i++)
    h = h * 1664525 + 1013904223;
  noise = h;
}
void thread_work(uint) {
  lm_render_scene made(3, 2);
  lm_render_scene brief(2, 2);
  cells(made, 40, 0xFF2040D0, 200);
  cells(brief, 40, 0xFFFFFFFF, 50);
  stretch();
  @previous = null;
  stretch();
  reset_scenes();
  stretch();
  drawn.swap_in_scene();
  stretch();
  add_scene_to_renderer(made);
  stretch();
  made.swap_in_scene();
  Viewed@ copy = cast<Viewed>(fork_object(shown));
  if (copy is null || copy.view is null || copy.view is shown.view) result = 'no copy';
  else if (copy.view.get_layer_position(0) != 2) result = 'the copy has another layer order';
  stretch();
  drawn.swap_in_scene();
  stretch();
  add_scene_to_renderer(brief);
  lm_render_scene dropped(3, 2);
  dropped.swap_layer_order(0, 1);
  if (dropped.get_layer_position(0) != 1) result = 'the new scene has another layer order';
  cells(dropped, 40, 0xFFFFFFFF, 200);
  @previous = made;
  items++;
}
)";

} // namespace

class ForkDrawThreads : public twapi::EngineFrameHost {};

TEST_F(ForkDrawThreads, AWorkerForksMakesAndDropsRenderScenesWhileFramesAreDrawn)
{
    if (Stopped())
        return;
    ASSERT_TRUE(BuildMainGame(kDrawnGame));
    asIScriptContext* ctx = engine->CreateContext();
    ASSERT_EQ(asSUCCESS, ctx->Prepare(module->GetFunctionByDecl("void start()")));
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    ctx->Release();
    lmRenderScene* drawn = *Global<lmRenderScene*>("drawn");
    ASSERT_NE(nullptr, drawn);

    // Each frame shows the main thread's 300 quads unless the worker was
    // rebuilding the table just then, and an item's 200 once the worker has
    // handed them over, whole; each item's in one frame.
    const unsigned items = 40;
    *Global<uint32_t>("wanted") = items;
    unsigned shownByWorker = 0;
    for (unsigned f = 0; *Global<uint32_t>("collected") < items; ++f) {
        ASSERT_NO_FATAL_FAILURE(Frame());
        const int quads = QuadsShown();
        ASSERT_TRUE(quads == 0 || quads == 200 || quads == 300 || quads == 500)
            << "frame " << f << " showed " << quads << " quads";
        shownByWorker += quads % 300;
        // The worker keeps the main thread's scene in slot 0, and the table
        // at that and its two. Read while the worker may be changing the
        // table, each first in every other frame.
        for (int k = 0; k < 2; ++k) {
            if ((f + k) % 2)
                EXPECT_EQ(drawn, window->GetScene(0));
            else
                EXPECT_LE(window->GetSceneCount(), 3u);
        }
    }
    EXPECT_EQ(items, *Global<uint32_t>("items"));
    EXPECT_EQ(200 * items, shownByWorker) << "every item's quads, each once";
    EXPECT_EQ("", *Global<std::string>("result"));

    // The worker's last scene is in the table beside the main thread's (the
    // one it dropped left its slot empty); a frame shows what the main
    // thread drew, and nothing more of the worker's, whose quads a frame has
    // shown already. The copies and the scenes never added never show.
    EXPECT_EQ(3u, window->GetSceneCount());
    EXPECT_EQ(nullptr, window->GetScene(2));
    lmBitmap shot;
    ASSERT_NO_FATAL_FAILURE(Frame(&shot));
    EXPECT_EQ(0xFF30C050u, PixelAt(shot, -600 + 6, -200 + 6));
    EXPECT_EQ(0xFF000000u, PixelAt(shot, 40 + 6, -200 + 6));
    EXPECT_EQ(300, QuadsShown());
}
