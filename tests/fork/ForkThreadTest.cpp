// Forks on script threads: two threads forking at once on a new host (the
// host's tables, built by whichever fork comes first, are built once, and
// each fork keeps its own map, list and stack), and a worker forking a game
// that holds a render scene, and making and dropping render scenes, while
// the main thread draws frames in the window.
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderer.h"
#include "tests/fork/ForkGame.h"
#include "tests/fork/ForkTestSupport.h"
#include "tests/savestate/MediaTestSupport.h"
#include "tests/support/TwoScriptThreads.h"

#include <atomic>
#include <thread>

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

const char* const kDrawnGame = R"(
class Viewed : serializable { lm_render_scene@ view; }
// The worker forks the game; the main thread draws through a handle of its
// own, so that no script object is shared between the two.
Viewed@ shown;
lm_render_scene@ drawn;
string make() {
  @shown = Viewed();
  @shown.view = lm_render_scene(6, 3);
  shown.view.swap_layer_order(0, 2);
  @drawn = shown.view;
  reset_scenes();
  add_scene_to_renderer(drawn);
  return ''; }
void draw() { drawn.draw_rectangle(1, 1, -200, -150, 200, 150, 0, 0xFF30C050); }
// On a worker: each copy and each new scene goes again before the next round.
string work(uint rounds) {
  for (uint i = 0; i < rounds; i++) {
    Viewed@ copy = cast<Viewed>(fork_object(shown));
    if (copy is null || copy.view is null || copy.view is shown.view) return 'no copy';
    if (copy.view.get_layer_position(0) != 2) return 'the copy has another layer order';
    lm_render_scene made(3, 2);
    made.swap_layer_order(0, 1);
    if (made.get_layer_position(0) != 1) return 'the new scene has another layer order';
  }
  return ''; }
)";

} // namespace

class ForkDrawThreads : public twsave::MediaHost {
protected:
    bool WithWindow() const override { return true; }
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

    // The engine's frame: the scripts' draw, then the renderer's steps.
    void Frame(asIScriptContext* ctx, asIScriptFunction* draw)
    {
        ctx->Prepare(draw);
        ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
        window->PrepareFrame();
        window->ProcessLayers();
        window->ResetLayers();
        window->Update();
    }
};

TEST_F(ForkDrawThreads, AWorkerForksMakesAndDropsRenderScenesWhileFramesAreDrawn)
{
    if (Stopped())
        return;
    ASSERT_TRUE(BuildGame(kDrawnGame));
    ASSERT_EQ("", RunString("make"));
    asIScriptFunction* work = module->GetFunctionByName("work");
    asIScriptFunction* draw = module->GetFunctionByName("draw");
    ASSERT_NE(nullptr, work);
    ASSERT_NE(nullptr, draw);

    // The worker goes round by round until it has done 60 and the main
    // thread has drawn three frames meanwhile, however the two are scheduled.
    std::atomic<bool> finished{false};
    std::atomic<unsigned> frames{0};
    std::atomic<bool> stopped{false};  // the main thread drew its last
    std::string result;
    std::thread worker([&] {
        asIScriptContext* ctx = engine->CreateContext();
        for (unsigned round = 0; result.empty() && (round < 60 || (frames.load() < 3 && !stopped.load())); ++round) {
            ctx->Prepare(work);
            ctx->SetArgDWord(0, 1);
            const int r = ctx->Execute();
            result = r == asEXECUTION_FINISHED ? *static_cast<std::string*>(ctx->GetReturnObject())
                                               : "ended with " + std::to_string(r);
        }
        ctx->Release();
        asThreadCleanup();
        finished.store(true);
    });
    asIScriptContext* ctx = engine->CreateContext();
    while (!finished.load() && !HasFatalFailure()) {
        Frame(ctx, draw);
        ++frames;
    }
    stopped.store(true);
    worker.join();
    EXPECT_EQ("", result);
    EXPECT_GE(frames.load(), 3u);

    // The copies came and went outside the table: it holds the one scene,
    // and a frame shows what the main thread drew into it.
    EXPECT_EQ(1u, window->GetSceneCount());
    ctx->Prepare(draw);
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    ctx->Release();
    const lmBitmap shot = twtest::RenderFrame(window);
    EXPECT_EQ(0xFF30C050u, shot.GetPixel(shot.GetWidth() / 2, shot.GetHeight() / 2));
}
