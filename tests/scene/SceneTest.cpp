// The scene object: its state after construction, cameras, layers, and a
// scene without a level.
#include "graphics/lmRenderScene.h"
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <memory>

using namespace twscene;

namespace {

// A level name is what gives a scene its streaming object: "level" yields one, while the empty
// name used for the second scene yields none.
TEST(Scene, StartsWithItsDefaults)
{
    ScenePtr s(new lmScene(nullptr, nullptr, 20, 2, nullptr, nullptr, "level", nullptr));
    EXPECT_NE(nullptr, s->GetStreaming());
    EXPECT_EQ(11u, s->nextEntityUid);
    EXPECT_EQ(111u, s->nextPropUid);
    EXPECT_EQ(19u, s->GetDefaultCollisionLayer());
    EXPECT_EQ(5u, s->lastBackdropLayer);
    EXPECT_FLOAT_EQ(0.6f, s->GetWallProbeFactor());
    EXPECT_EQ(1, s->GetCameraCount());
    EXPECT_EQ(0, s->GetCurrentCamera());
    EXPECT_EQ(0.0f, s->GetPropTimer());

    // Without streaming the per-frame calls below must still run and do nothing, and the filth
    // total and the step count must read 0.
    ScenePtr bare(new lmScene(nullptr, nullptr, 20, 2, nullptr, nullptr, "", nullptr));
    EXPECT_EQ(nullptr, bare->GetStreaming());
    bare->Update();
    bare->ProcessPending();
    bare->SetStreamSizes(4, 4);
    EXPECT_EQ(0, bare->GetRunningFilthTotal());
    EXPECT_EQ(0, bare->PrepareStep());
}

TEST(Scene, CamerasKeepAtLeastOneAndIgnoreBadIndices)
{
    ScenePtr s(new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "", nullptr));
    s->SetCameraCount(3);
    // Makes camera 2 the current one, so that shrinking the list to two cameras leaves that index
    // outside and it must fall back to 0.
    s->PrepareDraw(2);
    EXPECT_EQ(2, s->GetCurrentCamera());
    s->SetCameraCount(2);
    EXPECT_EQ(2, s->GetCameraCount());
    EXPECT_EQ(0, s->GetCurrentCamera());

    // A count of 0 is refused with a message and the two cameras stay.
    const std::string out = CaptureDebug([&] { s->SetCameraCount(0); });
    EXPECT_EQ(2, s->GetCameraCount());
    EXPECT_NE(std::string::npos, out.find("at least one camera"));

    lmCamera c;
    c.x = 5;
    c.zoom = 2;
    s->SetCamera(1, c);
    // Indices -1 and 2 lie just outside the two cameras. Both writes must be dropped, not clamped
    // onto a neighbour, so camera 1 keeps x 5 and camera 0 keeps x 0.
    s->SetCamera(-1, lmCamera(9, 9, 9, 9, 9, 9));
    s->SetCamera(2, lmCamera(9, 9, 9, 9, 9, 9));
    EXPECT_EQ(5.0f, s->GetCamera(1).x);
    EXPECT_EQ(0.0f, s->GetCamera(0).x);
    // Outside the list: a default camera.
    for (int bad : {-1, 2, 1000}) {
        const lmCamera d = s->GetCamera(bad);
        EXPECT_EQ(0.0f, d.x);
        EXPECT_EQ(1.0f, d.zoom);
    }
}

TEST(Scene, LayersForwardToTheRenderScene)
{
    ScenePtr s(new lmScene(nullptr, nullptr, 20, 2, nullptr, nullptr, "", nullptr));
    // Backdrop layers (up to 5) draw at 2 / scale; the others at 1.
    s->SetLayerScale(5, 0.5f);
    s->SetLayerScale(6, 0.5f);
    lmRenderScene* r = s->GetRenderScene();
    // Layer 5 is the last backdrop layer, so 2 / 0.5 gives 4. Layer 6 draws at 1 although its
    // stored scale is also 0.5.
    EXPECT_EQ(4.0f, r->GetSubLayerDrawScale(5, 1));
    EXPECT_EQ(1.0f, r->GetSubLayerDrawScale(6, 0));
    EXPECT_EQ(0.5f, s->GetSubLayerScale(6, 1));
    s->SetStarGradientMiddle(0.25f);
    EXPECT_EQ(0.25f, s->GetStarGradientMiddle());
    s->SetSubLayerVisible(3, 1, false);
    EXPECT_FALSE(r->GetSubLayerVisible(3, 1));

    // A null render scene is refused and the old one stays. Each pointer got from GetRenderScene
    // is released by this test.
    const std::string out = CaptureDebug([&] { s->SetRenderScene(nullptr); });
    EXPECT_NE(std::string::npos, out.find("refused"));
    lmRenderScene* same = s->GetRenderScene();
    EXPECT_EQ(r, same);
    same->Release();

    lmRenderScene* other = new lmRenderScene(nullptr, nullptr, 4, 4);
    s->SetRenderScene(other);
    // One reference is the test's own from new and one is the scene's. The reference in r keeps
    // the replaced render scene alive until its release below.
    EXPECT_EQ(2, other->GetRefCount());
    other->Release();
    r->Release();
}

} // namespace
