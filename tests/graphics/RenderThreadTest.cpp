// Render scenes drawn on threads other than the frame's: a thread's quads
// wait for it to hand them over and show in the first walk after that, once;
// chains a thread still fills keep their chunks across the frame's reset; a
// scene another thread takes over after the walk starts afresh; a sprite
// drawn elsewhere gets its page when the frame takes it. Each other thread
// hands over as a script worker does at the end of its item.
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "tests/graphics/FontTestSupport.h"
#include "tests/graphics/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace {

using twtest::ClipQuad;

struct RenderThreads : ::testing::Test {
    lmRenderer renderer{64, nullptr};  // 63 chunks
    twtest::RecordingBackend backend;

    void SetUp() override
    {
        twtest::Use1280x800();
        renderer.SetBackend(&backend);
    }
    // The frame's steps up to its walk; the quads it showed.
    int Walk()
    {
        renderer.PrepareFrame();
        renderer.ProcessLayers();
        return lmRenderer::GetRenderTriangleCount() / 2 - 1;
    }
    int Frame()
    {
        const int shown = Walk();
        renderer.ResetLayers();
        return shown;
    }
    // n quads into the scene, their texture id telling who drew them.
    static void Add(lmRenderScene& s, int n, uint16_t mark)
    {
        for (int i = 0; i < n; ++i) {
            lmGraphic q = ClipQuad(-0.5f, -0.5f, 0.5f, 0.5f, lmGraphicMaterial(mark, 1, 0));
            ASSERT_NE(nullptr, s.AddGraphicToLayer(&q, 0, 0));
        }
    }
    // Work on a thread of its own, which then hands its quads over.
    static void OnWorker(const std::function<void()>& work)
    {
        std::thread worker([&] {
            work();
            lmRenderer::HandOverDraws();
        });
        worker.join();
    }
    static std::set<const lmRenderLayer*> Chunks(const lmRenderScene& s)
    {
        std::set<const lmRenderLayer*> all;
        for (const lmRenderLayer* c = s.GetFirstChunk(0); c; c = c->next)
            all.insert(c);
        return all;
    }
};

} // namespace

TEST_F(RenderThreads, AWorkersQuadsShowInTheFirstWalkAfterItsHandOverOnce)
{
    struct Row {
        const char* when;
        bool afterTheWalk;
    };
    for (const Row& row : {Row{"before the walk", false}, Row{"between the walk and the reset", true}}) {
        SCOPED_TRACE(row.when);
        lmRenderScene s(&renderer, nullptr, 1, 1);
        renderer.ResetScenes();
        renderer.AddScene(&s);
        if (row.afterTheWalk) {
            EXPECT_EQ(0, Walk());
            OnWorker([&] { Add(s, 20, 7); });
            renderer.ResetLayers();
        } else {
            OnWorker([&] { Add(s, 20, 7); });
        }
        EXPECT_EQ(20, Frame());
        EXPECT_EQ(0, Frame());
    }
}

TEST_F(RenderThreads, ChainsAWorkerStillFillsOutliveTheResetAndKeepTheirChunks)
{
    lmRenderScene theirs(&renderer, nullptr, 1, 1), mine(&renderer, nullptr, 1, 1);
    renderer.AddScene(&theirs);
    renderer.AddScene(&mine);
    // The worker draws, waits while the frame goes by, draws more and ends.
    std::mutex m;
    std::condition_variable changed;
    int step = 0;
    auto moveTo = [&](int next) {
        std::lock_guard<std::mutex> hold(m);
        step = next;
        changed.notify_all();
    };
    auto waitFor = [&](int wanted) {
        std::unique_lock<std::mutex> hold(m);
        changed.wait(hold, [&] { return step == wanted; });
    };
    std::thread worker([&] {
        Add(theirs, 40, 7);
        moveTo(1);
        waitFor(2);
        Add(theirs, 10, 7);
        lmRenderer::HandOverDraws();
    });
    waitFor(1);
    EXPECT_EQ(0, Frame()) << "the worker is not done";
    // The pool starts again from its first chunk, passing over the worker's.
    Add(mine, 60, 9);
    const std::set<const lmRenderLayer*> held = Chunks(theirs), taken = Chunks(mine);
    EXPECT_EQ(3u, held.size());
    for (const lmRenderLayer* c : taken)
        EXPECT_EQ(0u, held.count(c));
    for (const lmRenderLayer* c : held)
        for (unsigned i = 0; i < c->count; ++i)
            EXPECT_EQ(7u, c->graphics[i].material.GetTexture());
    moveTo(2);
    worker.join();
    EXPECT_EQ(50 + 60, Frame());
    EXPECT_EQ(0, Frame());
}

TEST_F(RenderThreads, ASceneTakenOverAfterTheWalkShowsOnlyWhatItsNewThreadDrew)
{
    lmRenderScene s(&renderer, nullptr, 1, 1);
    renderer.AddScene(&s);
    Add(s, 10, 1);
    EXPECT_EQ(10, Walk());
    OnWorker([&] { Add(s, 5, 2); });
    renderer.ResetLayers();
    EXPECT_EQ(5, Frame());
    EXPECT_EQ(0, Frame());
}

TEST_F(RenderThreads, ASpriteDrawnOnAWorkerGetsItsPageWhenTheFrameTakesIt)
{
    renderer.SPRITE_Initialise();
    lmSpriteManager* manager = renderer.GetSpriteManager();
    const lmSprite* glyphs = twtest::MakeTinyFontSprite(manager, "tinyfonts", "tiny_20");
    manager->CreateSpriteBuffer("cells", 1024, 1024);
    lmSpriteBuffer* buffer = manager->GetSpriteBuffer("cells");
    lmRenderScene mine(&renderer, manager, 1, 1), theirs(&renderer, manager, 1, 1);
    renderer.AddScene(&mine);
    renderer.AddScene(&theirs);
    renderer.PrepareFrame();
    // Frame 2, the green block: its piece sits at (20, 0) of page 0.
    auto draw = [&](lmRenderScene& s) {
        EXPECT_TRUE(s.DrawSprite(0, 0, glyphs->spriteId, 2, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, buffer, 0, 0, 0, 1, 1));
        return &s.GetFirstChunk(0)->graphics[0];
    };
    const lmGraphic* ours = draw(mine);
    const lmGraphic* worker = nullptr;
    OnWorker([&] {
        worker = draw(theirs);
        EXPECT_EQ(20.0f, worker->vertices[0].uv.x) << "still in page pixels";
        EXPECT_EQ(0.0f, worker->vertices[0].uv.y);
    });
    ASSERT_NE(nullptr, worker);
    EXPECT_NE(ours->vertices[0].uv.x, worker->vertices[0].uv.x);
    renderer.ProcessLayers();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ours->vertices[k].uv.x, worker->vertices[k].uv.x) << k;
        EXPECT_EQ(ours->vertices[k].uv.y, worker->vertices[k].uv.y) << k;
    }
    renderer.ResetLayers();
}
