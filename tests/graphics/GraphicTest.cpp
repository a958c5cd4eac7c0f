// Quads and materials: builders, material flags, UV helpers and skews, and
// how a shader file is cut into sources.
#include "graphics/lmGraphic.h"
#include "graphics/lmRenderShader.h"
#include "graphics/sprites/lmSprite.h"

#include <gtest/gtest.h>

namespace {

TEST(Graphic, RectangleSpansUnitSquareTopLeftFirst)
{
    lmGraphic q;
    EXPECT_EQ(0xFFFFFFull << 32, q.material.value);
    q.SetAsRectangle(lmTransform::IDENTITY);
    // Corner order is top left, top right, bottom right, bottom left. The UVs are the positions
    // shifted by 0.5, so they run from 0 to 1.
    const float x[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, y[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(x[i], q.vertices[i].position.x);
        EXPECT_EQ(y[i], q.vertices[i].position.y);
        EXPECT_EQ(x[i] + 0.5f, q.vertices[i].uv.x);
        EXPECT_EQ(y[i] + 0.5f, q.vertices[i].uv.y);
        EXPECT_EQ(1.0f, q.vertices[i].colour.w);
    }
}

TEST(Graphic, SetMaterialFlagsFollowColourAndTechnique)
{
    // With technique 1, alpha below 255 sets 0x10 and a colour other than white sets 0x08.
    // Technique 0 sets both, even for opaque white.
    struct Case {
        uint8_t technique;
        unsigned colour;
        uint8_t flags;
    } cases[] = {{1, 0xFFFFFFFFu, 0}, {1, 0x80FFFFFFu, 0x10}, {1, 0xFFFF0000u, 0x08}, {0, 0xFFFFFFFFu, 0x18}};
    for (const Case& c : cases) {
        lmGraphic q;
        q.SetMaterial(lmGraphicMaterial(7, c.technique, 0), c.colour);
        EXPECT_EQ(c.flags, q.material.GetFlags()) << std::hex << c.colour;
        EXPECT_EQ(7u, q.material.GetTexture());
    }
    lmGraphic q;
    q.SetMaterial(lmGraphicMaterial(1, 1, 0), 0xFF336699u);
    // Colour words are ARGB: 0x33 is red and lands in x as 0.2, 0x99 is blue and lands in z as
    // 0.6.
    EXPECT_FLOAT_EQ(0x33 / 255.0f, q.vertices[2].colour.x);
    EXPECT_FLOAT_EQ(0x99 / 255.0f, q.vertices[2].colour.z);
    q.SetAlphaBlend(true);
    // Switching blending off does not clear it once it has been switched on.
    q.SetAlphaBlend(false);
    EXPECT_TRUE(q.material.IsBlended());
}

TEST(Graphic, HalfSizePaddingAndSkews)
{
    lmGraphic q;
    // Centre (5, 5) and size 10 put the corners at 0 and 10. The UVs are then set to those
    // positions, so the padding can be read in whole units.
    q.SetAsRectangle(lmTransform(5, 5, 0, 10, 10));
    for (lmGraphicVertex& v : q.vertices) {
        v.uv.x = v.position.x;
        v.uv.y = v.position.y;
    }
    q.PadForHalfSize();
    // The inset is uneven: the low edge moves in by 0.66, the high edge by 0.33, from 10 to 9.67.
    EXPECT_FLOAT_EQ(0.66f, q.vertices[0].uv.x);
    EXPECT_FLOAT_EQ(9.67f, q.vertices[2].uv.x);
    EXPECT_FLOAT_EQ(9.67f, q.vertices[3].uv.y);

    lmGraphic s;
    s.SetAsRectangle(lmTransform(5, 5, 0, 10, 10));
    const lmGraphic before = s;
    s.DistortLeftByAngle(0);
    EXPECT_EQ(before.vertices[0].position, s.vertices[0].position);
    s.DistortLeftByAngle(45);
    // The tangent of 45 degrees is 1, so each left corner moves left by its height plus a small
    // extra: the top to -1, the bottom to -11.5.
    EXPECT_NEAR(0.0f - (0.0f + 1.0f), s.vertices[0].position.x, 1e-5f);
    EXPECT_NEAR(0.0f - (10.0f + 1.5f), s.vertices[3].position.x, 1e-5f);
}

TEST(Graphic, SpritePiecesAndCropping)
{
    lmSprite sprite(1, 1);
    lmSpriteFrame frame;
    frame.pieceCount = 1;
    sprite.SetFrame(&frame, 0);
    // Page 3, top 10, left 20, bottom 60, right 80, offset (-5, 7). The offset is added to the
    // page position, so the top left corner lands at (15, 17).
    sprite.pieces[0] = lmSpriteSub{3, 10, 20, 60, 80, -5, 7};
    lmGraphic q;
    q.SetAsSpriteSub(&sprite, &sprite.frames[0], 0, lmTransform::IDENTITY);
    EXPECT_EQ(3u, q.page);
    EXPECT_EQ(15.0f, q.vertices[0].position.x);
    EXPECT_EQ(17.0f, q.vertices[0].position.y);
    EXPECT_EQ(80.0f, q.vertices[2].uv.x);
    EXPECT_EQ(60.0f, q.vertices[2].uv.y);

    lmGraphic far;
    // A clip area far larger than the piece must leave it uncut.
    lmVector2 big[4] = {{-1000, -1000}, {1000, -1000}, {1000, 1000}, {-1000, 1000}};
    far.SetAsSpriteCroppedSub(&sprite, &sprite.frames[0], 0, 0u, big);
    EXPECT_EQ(q.vertices[2].position, far.vertices[2].position);
    lmVector2 left[4] = {{20, -1000}, {1000, -1000}, {1000, 1000}, {20, 1000}};
    lmGraphic cut;
    cut.SetAsSpriteCroppedSub(&sprite, &sprite.frames[0], 0, 0u, left);
    // The clip edge at 20 removes 5 units from a piece starting at 15, so the left UV moves by the
    // same 5, from 20 to 25.
    EXPECT_EQ(20.0f, cut.vertices[0].position.x);
    EXPECT_EQ(25.0f, cut.vertices[0].uv.x);
    EXPECT_EQ(25.0f, cut.vertices[3].uv.x);

    // A piece index beyond the sprite's table builds nothing.
    lmGraphic none;
    none.SetAsSpriteSub(&sprite, &sprite.frames[0], 5, lmTransform::IDENTITY);
    EXPECT_EQ(0u, none.page);
}

TEST(ShaderFile, SourcesSplitOnSeparators)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(V({"A", "B"}), lmRenderShader::SplitSources("A__BREAK__B__BREAK__"));
    // A source counts only when a separator closes it, so the trailing B is dropped.
    EXPECT_EQ(V({"A"}), lmRenderShader::SplitSources("A__BREAK__B"));
    // An empty source ends the list, even though a closed B follows.
    EXPECT_EQ(V({"A"}), lmRenderShader::SplitSources("A__BREAK____BREAK__B__BREAK__"));
    EXPECT_EQ(V(), lmRenderShader::SplitSources(""));
    std::string eighteen;
    for (int i = 0; i < 18; ++i)
        eighteen += std::to_string(i) + "__BREAK__";
    const V sources = lmRenderShader::SplitSources(eighteen);
    // No more than 16 sources are taken; the last two of the 18 are ignored.
    ASSERT_EQ(16u, sources.size());
    EXPECT_EQ("15", sources.back());
}

} // namespace
