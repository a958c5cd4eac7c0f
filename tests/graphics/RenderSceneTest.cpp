// Render scenes: draw indices and layer order, clamping, the transform,
// culling, chunks, and what each drawing operation adds.
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "graphics/sprites/lmSpriteSet.h"
#include "tests/graphics/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using twtest::ClipQuad;

// Checks how a render scene files, transforms and culls quads, reading the stored quads straight
// from its chains, so no test here runs a whole frame. Each test builds its own scene on the
// fixture's renderer, sets camera, scales or visibility first, then adds or draws and inspects the
// result through Quads. Expected positions rest on a view 1280 by 720 units, in which 640 across
// or 360 down from the centre is clip-space 1. The sprite test instead compares DrawSprite with a
// separate verdict from PieceShows, over random placements and then right at the view's edge.
struct Scenes : ::testing::Test {
    lmRenderer renderer{4096, nullptr};
    // The screen sizes are statics of lmRenderer and outlive a test, so they are set again before
    // each one.
    void SetUp() override { twtest::Use1280x800(); }

    // Every quad of a draw index this frame.
    static std::vector<lmGraphic*> Quads(const lmRenderScene& s, unsigned drawIndex)
    {
        std::vector<lmGraphic*> all;
        // The chain starts at its oldest chunk, so quads come out in the order they were added.
        // The pointers lead into the chunks themselves: later changes to a stored quad show
        // through them, and they are stale after a reset.
        for (lmRenderLayer* c = s.GetChainBeingFilled(drawIndex); c; c = c->next)
            for (unsigned i = 0; i < c->count; ++i)
                all.push_back(&c->graphics[i]);
        return all;
    }
};

TEST_F(Scenes, DrawIndicesFollowTheLayerOrderAndClamp)
{
    lmRenderScene s(&renderer, nullptr, 3, 4);
    // A draw index is the layer's position times the sub-layers per layer, plus the sub-layer: 1 *
    // 4 + 2 = 6. After the swap layer 1 stands at position 0, giving 0 * 4 + 2 = 2.
    EXPECT_EQ(6u, s.GetLayerDrawIndex(1, 2));
    s.SwapLayerOrder(0, 1);
    EXPECT_EQ(2u, s.GetLayerDrawIndex(1, 2));
    EXPECT_EQ(6u, s.GetLayerDrawIndex(0, 2));
    s.SwapLayerOrder(0, 12);  // outside the table: ignored
    EXPECT_EQ(1u, s.GetLayerPosition(0));
    EXPECT_EQ(11u, s.GetLayerPosition(999));
    s.ResetLayerOrder();
    // Out-of-range numbers end at the last draw index, 2 * 4 + 3 = 11, and adding a quad below
    // clamps the same way.
    EXPECT_EQ(11u, s.GetLayerDrawIndex(99, 99));
    lmGraphic q = ClipQuad(0, 0, 0.1f, 0.1f, lmGraphicMaterial());
    ASSERT_NE(nullptr, s.AddGraphicToLayer(&q, 99, 99));
    EXPECT_EQ(1u, Quads(s, 11).size());
}

TEST_F(Scenes, CullsOnlyQuadsEntirelyOutsideTheClipSquare)
{
    lmRenderScene s(&renderer, nullptr, 1, 1);
    lmGraphic outside = ClipQuad(1.0001f, -0.5f, 1.5f, 0.5f, lmGraphicMaterial());
    EXPECT_EQ(nullptr, s.AddGraphicToLayer(&outside, 0, 0));
    // The left edge lies exactly on 1, which still counts as inside; only an edge strictly beyond
    // it is culled.
    lmGraphic touching = ClipQuad(1.0f, -0.5f, 1.5f, 0.5f, lmGraphicMaterial());
    EXPECT_NE(nullptr, s.AddGraphicToLayer(&touching, 0, 0));
    lmGraphic above = ClipQuad(-0.5f, -3.0f, 0.5f, -1.01f, lmGraphicMaterial());
    EXPECT_EQ(nullptr, s.AddGraphicToLayer(&above, 0, 0));
}

TEST_F(Scenes, SeventeenthQuadStartsASecondChunk)
{
    lmRenderScene s(&renderer, nullptr, 1, 1);
    // A chunk holds 16 quads. The texture id serves as a serial number, so the order can be
    // checked across the chunk boundary.
    for (int i = 0; i < 17; ++i) {
        lmGraphic q = ClipQuad(0, 0, 0.1f, 0.1f, lmGraphicMaterial(uint16_t(i), 0, 0));
        ASSERT_NE(nullptr, s.AddGraphicToLayer(&q, 0, 0));
    }
    ASSERT_NE(nullptr, s.GetChainBeingFilled(0)->next);
    const std::vector<lmGraphic*> all = Quads(s, 0);
    ASSERT_EQ(17u, all.size());
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(i, all[i]->material.GetTexture());
}

TEST_F(Scenes, TransformMapsTheCameraViewToClipSpace)
{
    lmRenderScene s(&renderer, nullptr, 1, 2);
    s.SetCamera(lmCamera(100, 50, 1, 0, 1, 1));
    lmGraphic q;
    // The quad sits 320 right of and 180 below the camera, so its centre lands at 320 / 640 = 0.5
    // and 180 / 360 = 0.5.
    q.SetAsRectangle(lmTransform(100 + 320, 50 + 180, 0, 2, 2));
    s.SetSubLayerFog(0, 0, 0x40112233u);
    lmGraphic* copy = s.AddGraphicToLayer(&q, 0, 0);
    ASSERT_NE(nullptr, copy);
    const lmRectangle<float> box = copy->GetAabb();
    EXPECT_NEAR(0.5f, (box.left + box.right) * 0.5f, 1e-5f);
    EXPECT_NEAR(0.5f, (box.top + box.bottom) * 0.5f, 1e-5f);
    EXPECT_EQ(0x40112233u, copy->material.GetFogColour());
    EXPECT_EQ(nullptr, copy->next);

    // Half parallax scale halves positions about the screen centre.
    s.SetSubLayerScale(0, 1, 0.5f);
    // Starts again from world coordinates, whatever the previous add did to q.
    q.SetAsRectangle(lmTransform(100 + 320, 50 + 180, 0, 2, 2));
    copy = s.AddGraphicToLayer(&q, 0, 1);
    ASSERT_NE(nullptr, copy);
    EXPECT_NEAR(0.25f, (copy->GetAabb().left + copy->GetAabb().right) * 0.5f, 1e-5f);
    EXPECT_NEAR(0.25f, (copy->GetAabb().top + copy->GetAabb().bottom) * 0.5f, 1e-5f);
    // The script transform is applied before the camera.
    s.SetCamera(lmCamera());
    // The quad at the origin moves to x = 64, and 64 / 640 = 0.1. Sub-layer 0 is used again
    // because its scale was left alone.
    s.SetScriptTransform(2, 0, 0, 2, 64, 0);
    q.SetAsRectangle(lmTransform(0, 0, 0, 1, 1));
    copy = s.AddGraphicToLayer(&q, 0, 0);
    ASSERT_NE(nullptr, copy);
    EXPECT_NEAR(0.1f, (copy->GetAabb().left + copy->GetAabb().right) * 0.5f, 1e-5f);
}

TEST_F(Scenes, VisibilityPerLayerAndSubLayer)
{
    lmRenderScene s(&renderer, nullptr, 3, 2);
    // Hiding a layer writes to its sub-layers, so one of them can be switched back on by itself
    // afterwards.
    s.SetLayerVisible(2, false);
    EXPECT_FALSE(s.GetSubLayerVisible(2, 0));
    EXPECT_FALSE(s.GetSubLayerVisible(2, 1));
    s.SetSubLayerVisible(2, 1, true);
    EXPECT_FALSE(s.DrawRectangle(2, 0, -10, -10, 10, 10, 0, 0xFFFFFFFFu));
    EXPECT_TRUE(s.DrawRectangle(2, 1, -10, -10, 10, 10, 0, 0xFFFFFFFFu));
}

TEST_F(Scenes, DrawingOperationsBuildTheirQuads)
{
    // With one layer the draw index equals the sub-layer, so each operation gets a chain of its
    // own.
    lmRenderScene s(&renderer, nullptr, 1, 6);
    ASSERT_TRUE(s.DrawRectangle(0, 0, -10, -10, 10, 10, 0, 0xFF000000u));
    EXPECT_EQ(0x18u, Quads(s, 0)[0]->material.GetFlags());

    // The width is spread evenly about the line: 36 gives 18 on each side, and 18 / 360 = 0.05.
    ASSERT_TRUE(s.DrawLine(0, 1, 0, 0, 640, 0, 36, 0xFFFFFFFFu));
    const lmRectangle<float> line = Quads(s, 1)[0]->GetAabb();
    EXPECT_NEAR(0.0f, line.left, 1e-5f);
    EXPECT_NEAR(1.0f, line.right, 1e-5f);
    EXPECT_NEAR(-0.05f, line.top, 1e-5f);
    EXPECT_NEAR(0.05f, line.bottom, 1e-5f);

    ASSERT_TRUE(s.DrawGradientDithered(0, 2, -10, -10, 10, 10, 0xFF000000u, 0x80000000u, 0, 0));
    const lmGraphic* dithered = Quads(s, 2)[0];
    EXPECT_EQ(1u, dithered->material.GetTexture());
    EXPECT_EQ(0x0Au, dithered->material.GetFlags());
    // Screen UVs follow the clip-space position, not the world.
    EXPECT_FLOAT_EQ(-10.0f / 640.0f * 0.5f + 0.5f, dithered->vertices[0].uv.x);
    EXPECT_FLOAT_EQ(-10.0f / 360.0f * 0.5f + 0.5f, dithered->vertices[0].uv.y);

    // Nothing has been drawn on sub-layer 4, so there is no last quad to update.
    EXPECT_FALSE(s.UpdateLastQuad(0, 4, 0, 0, 1, 0, 1, 1, 0, 1));
    s.DrawRectangleGlass(0, 3, -50, -50, 50, 50, 0, 0xFFFFFFFFu);
    const std::vector<lmGraphic*> glass = Quads(s, 3);
    ASSERT_EQ(6u, glass.size());  // blur, glass and four outline lines
    EXPECT_EQ(253u, glass[0]->material.GetTechnique());
    EXPECT_EQ(3u, glass[0]->material.GetTexture());
    EXPECT_EQ(250u, glass[1]->material.GetTechnique());
    EXPECT_FALSE(glass[1]->material.IsBlended());
    EXPECT_TRUE(glass[5]->material.IsBlended());

    // Rewrites the newest quad in place, here the last outline line, which is why the pointer
    // fetched earlier sees the change. Corner 2 is (640, 360), the bottom right of the view.
    ASSERT_TRUE(s.UpdateLastQuad(0, 3, 0, 0, 640, 0, 640, 360, 0, 360));
    EXPECT_NEAR(1.0f, glass[5]->vertices[2].position.x, 1e-5f);
    EXPECT_NEAR(1.0f, glass[5]->vertices[2].position.y, 1e-5f);

    // Even with nothing drawn in between, the pair leaves two quads, in this order.
    s.BeginTrail(0, 5);
    s.EndTrail();
    const std::vector<lmGraphic*> trail = Quads(s, 5);
    ASSERT_EQ(2u, trail.size());
    EXPECT_EQ(150u, trail[0]->material.GetTechnique());
    EXPECT_EQ(152u, trail[1]->material.GetTechnique());
    EXPECT_EQ(2u, trail[1]->material.GetTexture());
}

// Whether a piece of a sprite drawn with (x, y, degrees, sx, sy) shows: its
// corners through the sprite's transform and then the sub-layer's, worked
// out as lmTransform does, none of them NaN, not all beyond one side.
bool PieceShows(const lmRenderScene& s, unsigned sub, const lmSpriteSub& p, float x, float y, float degrees,
                float sx, float sy)
{
    const float d = s.GetSubLayerDrawScale(0, sub), k = s.GetSubLayerScale(0, sub);
    // The draw scale changes only the sprite's size, not its position.
    const lmTransform t(x, y, degrees, sx * d, sy * d);
    const lmTransform& scene = s.GetSceneTransform();
    // Scaling both matrix and position by k scales the final clip-space point by k, so positions
    // and sizes shrink or grow about the screen centre.
    const lmTransform layer(lmMatrix2x2(scene.matrix.xx * k, scene.matrix.xy * k, scene.matrix.yx * k,
                                        scene.matrix.yy * k),
                            scene.position * k);
    const float xs[4] = {float(p.left + p.x), float(p.right + p.x), float(p.right + p.x), float(p.left + p.x)};
    const float ys[4] = {float(p.top + p.y), float(p.top + p.y), float(p.bottom + p.y), float(p.bottom + p.y)};
    int right = 0, left = 0, below = 0, above = 0;
    for (int c = 0; c < 4; ++c) {
        const lmVector2 at = layer * (t * lmVector2(xs[c], ys[c]));
        // A NaN differs from itself. It would also fail the four comparisons below and so pass for
        // a visible corner.
        EXPECT_FALSE(at.x != at.x || at.y != at.y);
        right += at.x > 1.0f;
        left += at.x < -1.0f;
        below += at.y > 1.0f;
        above += at.y < -1.0f;
    }
    // Hidden means all four corners beyond the same side. A piece whose corners lie beyond
    // different sides counts as showing, even if it misses the view diagonally.
    return right < 4 && left < 4 && below < 4 && above < 4;
}

TEST_F(Scenes, ASpriteIsDrawnExactlyWhenOneOfItsPiecesShows)
{
    // Sprites thrown at random around the view and far from it, turned,
    // sized and on sub-layers of other scales, a piece of each well off
    // its centre: a sprite far off the view goes without its exact corners
    // being worked out, and that may never change what is drawn.
    renderer.SPRITE_Initialise();
    lmSpriteManager* manager = renderer.GetSpriteManager();
    manager->LoadSpriteSet("far", false);
    lmSpriteSet* set = manager->GetSpriteSet("far");
    auto* sprite = new lmSprite(1, 2);
    lmSpriteFrame frame;
    frame.pieceCount = 2;
    frame.bounds = lmRectangle<short>(-200, -20, 20, 20);
    sprite->SetFrame(&frame, 0);
    sprite->pieces[0] = lmSpriteSub{0, 0, 0, 40, 40, -20, -20};
    sprite->pieces[1] = lmSpriteSub{0, 3, 7, 30, 25, -200, 10};
    ASSERT_TRUE(set->AppendSprite(sprite));
    lmRenderScene s(&renderer, manager, 1, 3);
    s.SetCamera(lmCamera(40, -30, 1.5f, 0, 1, 1));
    s.SetSubLayerScale(0, 1, 0.5f);
    s.SetSubLayerScale(0, 2, 3.0f);
    // Together with the scale of 3, a sprite here is 3 * 0.25 = 0.75 of its plain size while its
    // position is spread threefold.
    s.SetSubLayerDrawScale(0, 2, 0.25f);
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int drawn = 0, wrong = 0;
    for (int n = 0; n < 20000; ++n) {
        const unsigned sub = unsigned(n % 3);
        // At 1e20 a squared coordinate would overflow a float, while the plain products stay
        // finite. As 3 and 10 share no factor, each reach meets all three sub-layers.
        const float reach = n % 10 == 0 ? 1e20f : (n % 10 == 1 ? 1e5f : 1600.0f);
        const float x = reach * unit(random), y = reach * 0.7f * unit(random);
        const float degrees = 720.0f * unit(random), sx = 4.0f * unit(random), sy = 4.0f * unit(random);
        const bool shows = PieceShows(s, sub, sprite->pieces[0], x, y, degrees, sx, sy) ||
                           PieceShows(s, sub, sprite->pieces[1], x, y, degrees, sx, sy);
        const bool got = s.DrawSprite(0, sub, sprite->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, nullptr, x, y,
                                      degrees, sx, sy);
        wrong += got != shows;
        drawn += got;
        // Scene and renderer are reset together, so at most 200 sprites of two pieces, 400 quads,
        // are held at once.
        if (n % 200 == 199) {
            s.ResetLayers();
            renderer.ResetLayers();
        }
    }
    EXPECT_EQ(0, wrong);
    // Agreement would prove little if nearly everything or nearly nothing were drawn, so both
    // verdicts must be common.
    EXPECT_GT(drawn, 2000);
    EXPECT_LT(drawn, 18000);

    // Just inside and just outside the edge of the view, found by halving
    // along a line out from the middle until the verdict flips between
    // neighbouring floats; every other time unturned (or a half turn) and
    // flat (sy 0), where the reach is the piece's exact extent.
    int near = 0;
    for (int n = 0; n < 3000; ++n) {
        const unsigned sub = unsigned(n % 3);
        const bool flat = n % 2 == 0;
        // For even n, n % 4 / 2 is 0 or 1, which gives 0 or 180 degrees.
        const float degrees = flat ? 180.0f * float(n % 4 / 2) : 720.0f * unit(random);
        const float sx = 4.0f * unit(random), sy = flat ? 0.0f : 4.0f * unit(random);
        const float dx = unit(random), dy = unit(random);
        // Measured from the camera's position, so f = 0 puts the sprite's origin in the middle of
        // the view.
        auto shows = [&](float f) {
            return PieceShows(s, sub, sprite->pieces[0], 40 + dx * f, -30 + dy * f, degrees, sx, sy) ||
                   PieceShows(s, sub, sprite->pieces[1], 40 + dx * f, -30 + dy * f, degrees, sx, sy);
        };
        float in = 0.0f, out = 1e6f;
        // Halving needs a near end that shows and a far end that does not; directions without both
        // are skipped.
        if (!shows(in) || shows(out))
            continue;
        while (std::nextafter(in, out) < out) {
            // Should the midpoint round onto one of the ends, the float after in is taken instead,
            // so the gap still shrinks and the loop ends.
            const float mid = in + (out - in) * 0.5f;
            (shows(mid) ? in : out) = mid == in || mid == out ? std::nextafter(in, out) : mid;
        }
        for (float f : {in, out}) {
            const bool got = s.DrawSprite(0, sub, sprite->spriteId, 0, LM_SHADER_MAIN, 0, 0xFFFFFFFFu, nullptr,
                                          40 + dx * f, -30 + dy * f, degrees, sx, sy);
            wrong += got != shows(f);
        }
        ++near;
        s.ResetLayers();
        renderer.ResetLayers();
    }
    // The count carries on from the first loop, so a mismatch there fails here too.
    EXPECT_EQ(0, wrong);
    // Keeps the skipped directions from quietly emptying the test.
    EXPECT_GT(near, 2500);
}

TEST_F(Scenes, CopyRenderSettingsCopiesCommonIndices)
{
    // The scenes differ in size and share only layer 0, sub-layer 0, so the copy has to stop at
    // the smaller one.
    lmRenderScene a(&renderer, nullptr, 2, 2), b(&renderer, nullptr, 1, 1);
    a.starScaleMiddle = 0.9f;
    a.SetSubLayerFog(0, 0, 0x11223344u);
    b.CopyRenderSettings(&a);
    EXPECT_EQ(0.9f, b.starScaleMiddle);
    EXPECT_EQ(0x11223344u, b.GetSubLayerFog(0, 0));
    // A null source must be accepted; getting past this call is the whole check.
    b.CopyRenderSettings(nullptr);
}

} // namespace
