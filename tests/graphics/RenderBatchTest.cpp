// The frame pipeline without GL: scene table, depth bands, batching,
// vertex uploads and the viewport fit, through the recording backend.
#include "core/input/lmInput.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "tests/graphics/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

namespace {

using twtest::ClipQuad;

// Tests queue clip-space quads in scenes, run one frame, then compare the renderer's batches with
// the draws and vertex positions that reached the backend. Frame() fixes the call order:
// PrepareFrame, ProcessLayers, ResetLayers, Update. Scenes join the renderer's table through
// AddScene, and the table carries over from frame to frame while the queued quads do not. A
// composite quad closes the frame, so expected batch and vertex counts include it unless a limit
// has cut it off. Screen, viewport and input sizes are static and outlive a test, which is why
// tests set them before relying on them.
struct Pipeline : ::testing::Test {
    lmRenderer renderer{4096, nullptr};
    twtest::RecordingBackend backend;

    void SetUp() override
    {
        twtest::Use1280x800();
        renderer.SetBackend(&backend);
    }
    void Frame()
    {
        // Assigning over the object keeps its address, so the pointer given to SetBackend stays
        // valid while the draws and uploads of the previous frame are dropped.
        backend = twtest::RecordingBackend();
        renderer.PrepareFrame();
        renderer.ProcessLayers();
        // The layers can be emptied before Update because ProcessLayers has already turned their
        // quads into batches and vertices. Quads added after this point belong to the next frame.
        renderer.ResetLayers();
        renderer.Update();
    }
    std::unique_ptr<lmRenderScene> Scene(unsigned layers = 1, unsigned subs = 1)
    {
        return std::unique_ptr<lmRenderScene>(new lmRenderScene(&renderer, nullptr, layers, subs));
    }
    // Queues a quad 0.2 wide and 0.2 high, centred on x. A failed ASSERT here leaves this helper
    // but not the calling test, which carries on with one quad fewer.
    static void Add(lmRenderScene& s, unsigned layer, unsigned sub, lmGraphicMaterial m, float x = 0.0f)
    {
        lmGraphic q = ClipQuad(x - 0.1f, -0.1f, x + 0.1f, 0.1f, m);
        ASSERT_NE(nullptr, s.AddGraphicToLayer(&q, layer, sub));
    }
};

TEST_F(Pipeline, EmptyFrameDrawsOnlyTheComposite)
{
    Frame();
    ASSERT_EQ(1u, renderer.GetBatchCount());
    const lmGraphicMaterial m = renderer.GetBatchMaterial(0);
    EXPECT_EQ(254u, m.GetTechnique());
    EXPECT_EQ(0u, m.GetTexture());  // no sprite manager in this renderer
    EXPECT_EQ(1280.0f / 1280.0f, backend.Positions()[1].x);
    // The viewport takes 720 of the 800 rows, so the composite's corner lies at 0.9 in clip space
    // instead of 1.
    EXPECT_FLOAT_EQ(720.0f / 800.0f, backend.Positions()[2].y);
    ASSERT_EQ(1u, backend.draws.size());
    EXPECT_EQ(2, lmRenderer::GetRenderTriangleCount());
    // The composite covers the viewport: 1280 x 720 of a 1280 x 800 target.
    EXPECT_NEAR(0.9f, lmRenderer::GetRenderOverdraw(), 1e-5f);
}

TEST_F(Pipeline, SceneBoundariesCutBatchesAndEmptyScenesOnlyMoveTheViewport)
{
    auto a = Scene(), empty = Scene(), b = Scene();
    empty->SetViewport(0.5f, 0.5f, 0.5f, 0.5f);
    b->SetViewport(0.0f, 0.0f, 0.5f, 1.0f);
    renderer.AddScene(a.get());
    renderer.AddScene(empty.get());
    renderer.AddScene(b.get());
    const lmGraphicMaterial m(0, 0, 0);
    Add(*a, 0, 0, m);
    Add(*a, 0, 0, m);
    Add(*b, 0, 0, m);
    Frame();
    ASSERT_EQ(3u, renderer.GetBatchCount());
    // The two quads of the first scene share a material and merge. The quad of the last scene has
    // that material too, yet starts a batch of its own because its scene has another viewport.
    EXPECT_EQ(2, renderer.GetBatchQuadCount(0));
    EXPECT_EQ(1, renderer.GetBatchQuadCount(1));
    EXPECT_EQ(lmViewportSettings({0.0f, 0.0f, 0.5f, 1.0f}), renderer.GetBatchViewport(1));
    EXPECT_EQ(lmViewportSettings(), renderer.GetBatchViewport(2));
    ASSERT_EQ(3u, backend.draws.size());
    // Draw offsets count quads, not vertices: two quads come before the second draw and three
    // before the composite.
    EXPECT_EQ(2, backend.draws[1].first);
    EXPECT_EQ(3, backend.draws[2].first);
}

TEST_F(Pipeline, ASceneListedTwiceDrawsOnceAndKeepsTheScenesBetween)
{
    // Adding a scene again without resetting the table: the scene between the
    // two entries and the composite must survive.
    auto a = Scene(), b = Scene();
    b->SetViewport(0.0f, 0.0f, 0.5f, 1.0f);
    renderer.AddScene(a.get());
    renderer.AddScene(b.get());
    renderer.AddScene(a.get());
    Add(*a, 0, 0, lmGraphicMaterial(0, 0, 0));
    Add(*b, 0, 0, lmGraphicMaterial(0, 0, 0));
    Frame();
    ASSERT_EQ(3u, renderer.GetBatchCount());
    // The first scene holds one quad and is listed twice; a count of 2 here, or a fourth batch,
    // would mean it was drawn again.
    EXPECT_EQ(1, renderer.GetBatchQuadCount(0));
    EXPECT_EQ(1, renderer.GetBatchQuadCount(1));
    EXPECT_EQ(lmViewportSettings({0.0f, 0.0f, 0.5f, 1.0f}), renderer.GetBatchViewport(1));
    EXPECT_EQ(254u, renderer.GetBatchMaterial(2).GetTechnique());
    EXPECT_EQ(lmViewportSettings(), renderer.GetBatchViewport(2));
}

TEST_F(Pipeline, DepthBandsOrderOpaqueFrontToBackAndBlendedBackToFront)
{
    auto back = Scene(), front = Scene(2, 2);
    renderer.AddScene(back.get());
    renderer.AddScene(front.get());
    const lmGraphicMaterial opaque(0, 1, 0), blended(0, 1, LM_MATERIAL_BLENDED);
    Add(*back, 0, 0, opaque);
    // Blended and opaque quads are added alternately, so the order checked below must come from
    // the renderer and not from the order of the calls.
    for (unsigned layer = 0; layer < 2; ++layer)
        for (unsigned sub = 0; sub < 2; ++sub) {
            Add(*front, layer, sub, blended);
            Add(*front, layer, sub, opaque);
        }
    Frame();
    const std::vector<lmVector4> p = backend.Positions();
    // One quad from the first scene, eight from the second and the composite make ten, with four
    // vertices each.
    ASSERT_EQ(4u * 10, p.size());
    std::vector<float> z;
    for (size_t q = 0; q < 9; ++q) {
        z.push_back(p[q * 4].z);
        for (int v = 0; v < 4; ++v) {
            EXPECT_EQ(p[q * 4].z, p[q * 4 + v].z);
            EXPECT_EQ(1.0f, p[q * 4 + v].w);
        }
    }
    // The earlier scene is the farthest and still comes first in the vertices: front to back holds
    // within a scene, not across scenes.
    EXPECT_FLOAT_EQ(0.999f, z[0]);
    // The second scene's band: 0.999 - 1/32 - (i / 4) / 32, the index divided as a float.
    const float expected[8] = {3, 2, 1, 0, 0, 1, 2, 3};
    // The index is layer * 2 + sub. Opaque quads come first, from index 3 down to 0, then blended
    // ones from 0 up to 3. Index 3 gives 0.999 - (0.03125 + 0.75 * 0.03125) = 0.9443125.
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(0.999f - (0.03125f + (expected[k] / 4.0f) * 0.03125f), z[1 + k]) << k;
    for (int k = 1; k < 4; ++k)
        EXPECT_LT(z[k], z[k + 1]);  // opaque: nearest first
    EXPECT_FLOAT_EQ(0.0f, p[36].z);  // the composite
}

TEST_F(Pipeline, VerticesUploadInBlocksOf2048)
{
    auto s = Scene();
    renderer.AddScene(s.get());
    const lmGraphicMaterial m(0, 0, 0);
    // 511 quads and the composite are 512 quads, or 2048 vertices, which fills one block exactly
    // and must not open a second.
    for (int i = 0; i < 511; ++i)
        Add(*s, 0, 0, m);
    Frame();
    ASSERT_EQ(1u, backend.uploads.size());
    EXPECT_EQ(2048u, backend.uploads[0].count);

    // One quad more than last frame: 512 and the composite make 2052 vertices, so the composite's
    // four spill into a second block.
    Add(*s, 0, 0, m);
    for (int i = 0; i < 511; ++i)
        Add(*s, 0, 0, m);
    Frame();
    ASSERT_EQ(2u, backend.uploads.size());
    EXPECT_EQ(0u, backend.uploads[0].block);
    EXPECT_EQ(1u, backend.uploads[1].block);
    EXPECT_EQ(4u, backend.uploads[1].count);
}

TEST_F(Pipeline, At512BatchesTheRestIsDropped)
{
    auto s = Scene();
    renderer.AddScene(s.get());
    // Neighbouring quads differ in material, so none can merge and 600 quads ask for 600 batches.
    for (int i = 0; i < 600; ++i)
        Add(*s, 0, 0, lmGraphicMaterial(uint16_t(i % 2), 0, 0));
    Frame();
    EXPECT_EQ(512u, renderer.GetBatchCount());
    EXPECT_EQ(512u, backend.draws.size());
    EXPECT_EQ(2 * 512, lmRenderer::GetRenderTriangleCount());
    // The composite comes last, so it is among what the limit drops; the final batch is still a
    // scene quad.
    EXPECT_NE(254u, renderer.GetBatchMaterial(511).GetTechnique());
}

TEST_F(Pipeline, SceneTableIsBounded)
{
    std::vector<std::unique_ptr<lmRenderScene>> scenes;
    for (int i = 0; i < 33; ++i)
        scenes.push_back(Scene());
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(renderer.AddScene(scenes[i].get()));
    EXPECT_FALSE(renderer.AddScene(scenes[32].get()));
    EXPECT_EQ(32u, renderer.GetSceneCount());

    renderer.ResetScenes();
    renderer.AddScene(scenes[0].get());
    renderer.AddScene(scenes[1].get());
    // The scene goes back to slot 5, the one it got as the sixth scene added above, since
    // ResetScenes leaves its slot index alone. The table grows to six entries and slots 2 to 4
    // stay null.
    EXPECT_TRUE(renderer.SwapInScene(scenes[5].get()));
    EXPECT_EQ(6u, renderer.GetSceneCount());
    for (unsigned slot = 2; slot < 5; ++slot)
        EXPECT_EQ(nullptr, renderer.GetScene(slot));
    EXPECT_EQ(scenes[5].get(), renderer.GetScene(5));
    // Index 40 lies past the 32 slots, so the swap must be refused.
    scenes[32]->SetSlotIndex(40);
    EXPECT_FALSE(renderer.SwapInScene(scenes[32].get()));
    Frame();  // empty slots are skipped
    EXPECT_EQ(1u, renderer.GetBatchCount());
}

TEST_F(Pipeline, DestroyedSceneLeavesTheTable)
{
    auto a = Scene(), b = Scene();
    renderer.AddScene(a.get());
    renderer.AddScene(b.get());
    Add(*b, 0, 0, lmGraphicMaterial(0, 0, 0));
    // The scene dies with a quad still queued. Its slot must become null and the quad must not
    // reach the frame, which leaves the composite alone.
    b.reset();
    EXPECT_EQ(nullptr, renderer.GetScene(1));
    Frame();
    EXPECT_EQ(1u, renderer.GetBatchCount());
}

TEST_F(Pipeline, SceneOutsideTheTableGetsFreshChunksEachFrame)
{
    auto listed = Scene(), unlisted = Scene();
    renderer.AddScene(listed.get());
    Add(*unlisted, 0, 0, lmGraphicMaterial(0, 0, 0));
    Frame();
    // ResetLayers has to release the chain of a scene that is not in the table as well, or the
    // scene would go on filling last frame's chunks.
    EXPECT_EQ(nullptr, unlisted->GetChainBeingFilled(0));
    Add(*listed, 0, 0, lmGraphicMaterial(0, 0, 0));
    Frame();
    EXPECT_EQ(1, renderer.GetBatchQuadCount(0));
}

TEST_F(Pipeline, RendererGoneBeforeItsScenes)
{
    // The renderer lives on the heap so that it can be destroyed while the scene on the stack
    // still exists. The scene must then drop its pointer and refuse quads, and its own destructor
    // later runs without a renderer.
    auto r = std::unique_ptr<lmRenderer>(new lmRenderer(16, nullptr));
    lmRenderScene scene(r.get(), nullptr, 1, 1);
    r->AddScene(&scene);
    r.reset();
    EXPECT_EQ(nullptr, scene.GetRenderer());
    lmGraphic q = ClipQuad(0, 0, 0.1f, 0.1f, lmGraphicMaterial());
    EXPECT_EQ(nullptr, scene.AddGraphicToLayer(&q, 0, 0));
}

// Quads that find no chunk are counted, and the first frame that loses any
// says so once, naming what it asked for and what the chunks hold.
TEST(RenderPool, ExhaustedPoolRejectsQuadsAndSaysSoOnce)
{
    lmRenderer renderer(3, nullptr);  // two chunks
    lmRenderScene scene(&renderer, nullptr, 1, 1);
    EXPECT_EQ(32u, renderer.GetQuadCapacity());
    // Queues the given number of quads and returns how many were accepted, with whatever
    // ResetLayers printed. ResetLayers also settles the dropped count, so that is read after the
    // call.
    auto frame = [&](int quads) {
        int added = 0;
        for (int i = 0; i < quads; ++i) {
            lmGraphic q = ClipQuad(0, 0, 0.1f, 0.1f, lmGraphicMaterial());
            added += scene.AddGraphicToLayer(&q, 0, 0) != nullptr;
        }
        testing::internal::CaptureStdout();
        renderer.ResetLayers();
        return std::make_pair(added, testing::internal::GetCapturedStdout());
    };
    const auto first = frame(40);
    EXPECT_EQ(32, first.first);
    EXPECT_EQ(8u, renderer.GetLastFrameDroppedQuadCount());
    EXPECT_NE(std::string::npos, first.second.find("asked for 40 quads, 8 not drawn"));
    EXPECT_NE(std::string::npos, first.second.find("hold at most 32"));
    // One quad too many again, so the loss is counted but the message is not repeated. Getting 32
    // accepted also shows that the reset returned the chunks.
    const auto second = frame(33);
    EXPECT_EQ(32, second.first);
    EXPECT_EQ(1u, renderer.GetLastFrameDroppedQuadCount());
    EXPECT_EQ("", second.second);
    // The condition runs the frame before the count is read. A full pool with nothing lost gives
    // 0; if fewer than 32 quads were accepted, 99 makes the check fail.
    EXPECT_EQ(0u, frame(32).first == 32 ? renderer.GetLastFrameDroppedQuadCount() : 99u);
}

// A renderer given more chunks than its vertex buffers hold quads draws what
// the buffers hold, every block of it, and says once that the rest is not.
TEST(RenderPool, QuadsBeyondTheVertexBuffersAreNotDrawnAndSaySo)
{
    const unsigned room = lmRenderer::kVertexCapacity / 4;
    // A chunk holds 16 quads and one chunk is not usable, as with the pool of three above. This
    // pool therefore takes room + 16 quads, and the room + 5 queued below run into the vertex
    // limit, not the pool's.
    lmRenderer renderer(room / 16 + 2, nullptr);
    twtest::RecordingBackend backend;
    twtest::Use1280x800();
    renderer.SetBackend(&backend);
    lmRenderScene scene(&renderer, nullptr, 1, 1);
    renderer.AddScene(&scene);
    for (unsigned i = 0; i < room + 5; ++i) {
        lmGraphic q = ClipQuad(0, 0, 0.1f, 0.1f, lmGraphicMaterial(0, 0, LM_MATERIAL_BLENDED));
        ASSERT_NE(nullptr, scene.AddGraphicToLayer(&q, 0, 0));
    }
    renderer.PrepareFrame();
    // The message comes from ProcessLayers, where quads are turned into vertices, so the capture
    // surrounds that call alone.
    testing::internal::CaptureStdout();
    renderer.ProcessLayers();
    const std::string said = testing::internal::GetCapturedStdout();
    renderer.ResetLayers();
    renderer.Update();
    int drawn = 0;
    for (const auto& d : backend.draws)
        drawn += d.count;
    // The sum covers the whole frame, so the composite gets no quad beyond the limit either.
    EXPECT_EQ(int(room), drawn);
    EXPECT_EQ(lmRenderer::kVertexCapacity, unsigned(backend.Positions().size()));
    EXPECT_NE(std::string::npos, said.find("more than 262144 quads"));
}

TEST(RenderViewport, FitsSixteenByNine)
{
    struct Case {
        int w, h, vw, vh;
    } cases[] = {{1280, 800, 1280, 720}, {2000, 800, 1422, 800}, {16, 16, 18, 32}, {1920, 1080, 1920, 1080},
                 {720, 1280, 720, 404}};
    // 2000 x 800 is bound by its height: 800 * 16 / 9 is 1422.2, cut to 1422. A width of 720 gives
    // 404, one less than the exact 405. The last case must stay last, because the checks after the
    // loop read the viewport it leaves behind.
    for (const Case& c : cases) {
        lmRenderer::FitViewport(c.w, c.h);
        EXPECT_EQ(c.vw, lmRenderer::_viewportWidth) << c.w << "x" << c.h;
        EXPECT_EQ(c.vh, lmRenderer::_viewportHeight) << c.w << "x" << c.h;
    }
    lmRenderer::FitViewport(0, 500);
    EXPECT_EQ(404, lmRenderer::_viewportHeight);  // unchanged

    // With an emu width set, the height follows from it: 1280 * 9 / 16 = 720, whatever the real
    // viewport is.
    lmRenderer::SetEmuScreenWidth(1280);
    EXPECT_EQ(1280, lmRenderer::GetViewportEmuWidth());
    EXPECT_EQ(720, lmRenderer::GetViewportEmuHeight());
    // Zero turns the emu width off, and the getter falls back to the fitted viewport, here 720
    // wide.
    lmRenderer::SetEmuScreenWidth(0);
    EXPECT_EQ(720, lmRenderer::GetViewportEmuWidth());
}

// Input sits below graphics and reads nothing of the renderer: the renderer
// hands it the window size on every fit (a zero one too, which input then
// ignores as before) and the widths that scale the mouse.
TEST(RenderViewport, HandsInputTheWindowAndTheMouseScale)
{
    lmRenderer::SetEmuScreenWidth(0);
    lmRenderer::FitViewport(2000, 800);
    EXPECT_EQ(2000, lmInput::_screenWidth);
    EXPECT_EQ(800, lmInput::_screenHeight);
    EXPECT_EQ(1422, lmInput::_rendererViewportWidth);
    EXPECT_EQ(0, lmInput::_rendererEmuWidth);
    // Setting the emu width must reach input at once, without another fit, and leave the viewport
    // width as it was.
    lmRenderer::SetEmuScreenWidth(1280);
    EXPECT_EQ(1422, lmInput::_rendererViewportWidth);
    EXPECT_EQ(1280, lmInput::_rendererEmuWidth);
    // The zero window width is passed on, but the viewport keeps its last good fit of 1422.
    lmRenderer::FitViewport(0, 500);
    EXPECT_EQ(0, lmInput::_screenWidth);
    EXPECT_EQ(1422, lmInput::_rendererViewportWidth);
    lmRenderer::SetEmuScreenWidth(0);
    // One countdown, seen from both sides.
    lmInput::_temporaryWindowed = 3;
    EXPECT_EQ(3, lmRenderer::_temporaryWindowed.load());
    // The countdown is static, so it is put back to zero for the tests that follow.
    lmInput::_temporaryWindowed = 0;
}

} // namespace
