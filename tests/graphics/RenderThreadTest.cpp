// Render scenes drawn on threads other than the frame's: a thread's quads
// wait for it to hand them over and show in the first walk after that, once;
// chains a thread still fills keep their chunks across the frame's reset; a
// scene another thread takes over after the walk starts afresh; a scene out
// of the table keeps no more than one frame's hand-overs; a sprite drawn
// elsewhere gets its page when the frame takes it. Each other thread hands
// over as a script worker does at the end of its item.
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
    // Quads of the last walk whose texture id is mark.
    int ShownWith(uint16_t mark) const
    {
        int quads = 0;
        for (unsigned b = 0; b < renderer.GetBatchCount(); ++b)
            if (renderer.GetBatchMaterial(b).GetTexture() == mark)
                quads += renderer.GetBatchQuadCount(b);
        return quads;
    }
    static std::set<const lmRenderLayer*> Chunks(const lmRenderScene& s)
    {
        std::set<const lmRenderLayer*> all;
        for (const lmRenderLayer* c = s.GetChainBeingFilled(0); c; c = c->next)
            all.insert(c);
        return all;
    }
};

// One thread running items one after the other, as a script worker does:
// each item ends with the thread's hand-over. Run returns once it has.
class ItemThread {
public:
    ~ItemThread()
    {
        {
            std::lock_guard<std::mutex> hold(m);
            quit = true;
        }
        changed.notify_all();
        thread.join();
    }
    void Run(std::function<void()> work)
    {
        std::unique_lock<std::mutex> hold(m);
        item = std::move(work);
        busy = true;
        changed.notify_all();
        changed.wait(hold, [&] { return !busy; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> hold(m);
        for (;;) {
            changed.wait(hold, [&] { return busy || quit; });
            if (!busy)
                return;
            hold.unlock();
            item();
            lmRenderer::HandOverDraws();
            hold.lock();
            busy = false;
            changed.notify_all();
        }
    }

    std::mutex m;
    std::condition_variable changed;
    std::function<void()> item;
    bool busy = false;
    bool quit = false;
    std::thread thread{[this] { Loop(); }};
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

TEST_F(RenderThreads, ASceneOutOfTheTableKeepsOnlyTheHandOverAfterTheLastWalk)
{
    // Mine, drawn here, and theirs, drawn on the worker, are shown; away,
    // taken out of the table, gets quads from the worker each frame, in an
    // item that ends before the walk and, in most frames, one that ends
    // after it. Each item of away's has a texture id of its own.
    struct Row {
        const char* last;
        bool lastAfterTheWalk;
        int shownOnReturn;
    };
    const int frames = 300;
    for (const Row& row : {Row{"the last item ended after the walk", true, 10},
                           Row{"the last item ended before the walk", false, 0}}) {
        SCOPED_TRACE(row.last);
        lmRenderScene mine(&renderer, nullptr, 1, 1), theirs(&renderer, nullptr, 1, 1),
            away(&renderer, nullptr, 1, 1);
        renderer.ResetScenes();
        renderer.AddScene(&mine);
        renderer.AddScene(&theirs);
        renderer.AddScene(&away);
        renderer.ResetScenes();
        renderer.AddScene(&mine);
        renderer.AddScene(&theirs);
        ItemThread worker;
        uint16_t latest = 0;
        for (int f = 0; f < frames; ++f) {
            const uint16_t before = uint16_t(1000 + 2 * f), after = uint16_t(before + 1);
            worker.Run([&] {
                Add(theirs, 16, 7);
                Add(away, 10, before);
            });
            latest = before;
            Add(mine, 32, 9);
            ASSERT_EQ(32 + 16, Walk()) << "frame " << f;
            if (f + 1 < frames ? f % 50 != 49 : row.lastAfterTheWalk) {
                worker.Run([&] { Add(away, 10, after); });
                latest = after;
            }
            renderer.ResetLayers();
            ASSERT_EQ(0u, renderer.GetLastFrameDroppedQuadCount()) << "frame " << f;
        }
        // Back in its slot: what was handed over after the last walk, once.
        away.SwapInScene();
        Add(mine, 32, 9);
        EXPECT_EQ(32 + row.shownOnReturn, Frame());
        EXPECT_EQ(row.shownOnReturn, ShownWith(latest));
        Add(mine, 32, 9);
        EXPECT_EQ(32, Frame());
    }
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
        return &s.GetChainBeingFilled(0)->graphics[0];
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
