// The camera: world-to-clip transform, visible bounds, screen-to-world
// inversion and interpolation.
#include "graphics/lmCamera.h"

#include <gtest/gtest.h>

namespace {

// Checks the camera's arithmetic against values worked out by hand. GetTransform takes half the
// screen size and maps world to clip space, while the bounds and GetSourcePosition take the full
// size and go back to world units. Camera arguments are x, y, zoom, rotation in degrees, then the
// two scales.
void ExpectNear(lmVector2 want, lmVector2 got, float tolerance = 1e-3f)
{
    EXPECT_NEAR(want.x, got.x, tolerance);
    EXPECT_NEAR(want.y, got.y, tolerance);
}

TEST(Camera, DefaultTransformMapsHalfScreenToClipEdge)
{
    const lmTransform t = lmCamera().GetTransform(640, 360);
    ExpectNear({1, 1}, t * lmVector2(640, 360));
    ExpectNear({0, 0}, t * lmVector2(0, 0));
    const lmCamera moved(100, -50, 2, 0, 1, 1);
    ExpectNear({0, 0}, moved.GetTransform(640, 360) * lmVector2(100, -50));
    // Zoom 2 halves the visible range, so the clip edge is 640 / 2 = 320 units from the camera.
    ExpectNear({1, 0}, moved.GetTransform(640, 360) * lmVector2(100 + 320, -50));
}

TEST(Camera, RotationNinetyTurnsXIntoY)
{
    const lmTransform t = lmCamera(0, 0, 1, 90, 1, 1).GetTransform(1, 1);
    ExpectNear({0, 10}, t * lmVector2(10, 0), 0.01f);
}

TEST(Camera, BoundsCoverTheRotatedScreen)
{
    // Rectangles list top, left, bottom, right. A quarter turn swaps the half extents 640 and 360;
    // parallax 0.5 halves the camera's position, (200, 100) to (100, 50), but not the extents.
    struct Case {
        lmCamera camera;
        float parallax;
        lmRectangle<float> want;
    } cases[] = {
        {lmCamera(), 1, {-360, -640, 360, 640}},
        {lmCamera(0, 0, 1, 90, 1, 1), 1, {-640, -360, 640, 360}},
        {lmCamera(200, 100, 1, 0, 1, 1), 0.5f, {50 - 360, 100 - 640, 50 + 360, 100 + 640}},
        {lmCamera(0, 0, 2, 0, 1, 1), 1, {-180, -320, 180, 320}},
    };
    for (const Case& c : cases) {
        const lmRectangle<float> r = c.camera._GetBounds(1280, 720, c.parallax);
        EXPECT_NEAR(c.want.top, r.top, 0.5f);
        EXPECT_NEAR(c.want.left, r.left, 0.5f);
        EXPECT_NEAR(c.want.bottom, r.bottom, 0.5f);
        EXPECT_NEAR(c.want.right, r.right, 0.5f);
    }
    // minScale keeps a zero zoom finite.
    const lmRectangle<float> r = lmCamera(0, 0, 0, 0, 1, 1).GetBounds(1280, 720, 1, 0.5f);
    // The zoom of 0 is raised to 0.5, so the half width is 640 / 0.5 = 1280.
    EXPECT_NEAR(1280.0f, r.right, 0.5f);
}

TEST(Camera, SourcePositionInvertsTheTransform)
{
    const lmCamera c(30, -40, 1.5f, 25, 1.2f, 0.8f);
    ExpectNear({30, -40}, c.GetSourcePosition(1280, 720, {640, 360}));
    const lmTransform t = c.GetTransform(640, 360);
    for (lmVector2 screen : {lmVector2(0, 0), lmVector2(1000, 100), lmVector2(200, 700)}) {
        const lmVector2 world = c.GetSourcePosition(1280, 720, screen);
        const lmVector2 clip = t * world;
        // Clip to pixels: x right, y down from the screen centre.
        ExpectNear(screen, {clip.x * 640 + 640, clip.y * 360 + 360}, 0.5f);
    }
}

TEST(Camera, LerpTurnsRotationTheShortWay)
{
    const lmCamera a(0, 0, 1, 350, 1, 1), b(10, 20, 3, 10, 2, 4);
    const lmCamera m = lmLerp(a, b, 0.5f);
    EXPECT_FLOAT_EQ(5, m.x);
    EXPECT_FLOAT_EQ(10, m.y);
    EXPECT_FLOAT_EQ(2, m.zoom);
    // From 350 to 10 degrees the short way is 20 degrees through zero; a plain average would give
    // 180. The remainder accepts 0 and 360 alike.
    EXPECT_NEAR(0, std::fmod(m.rotation + 360.0f, 360.0f), 1e-3f);
    EXPECT_FLOAT_EQ(1.5f, m.scale_x);
    EXPECT_FLOAT_EQ(2.5f, m.scale_y);
}

} // namespace
