// The tile pass read back from the render scene: bodies, edge strips and
// caps per shape family, filth and spikes, the position hash, zoomed-out
// mode, show-empty squares, page requests and the faults the pass guards.
#include "scene/LmPositionHash.h"
#include "scene/lmSceneTileType.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "tests/scene/DrawTestSupport.h"

#include <cmath>

namespace {

using twdraw::WorldQuad;

constexpr float kSlope26 = 1.118034f;
constexpr float kSlope45 = 0.942809f;

::testing::AssertionResult Near(const lmVector2& got, const lmVector2& want, float tolerance = 0.05f)
{
    if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << "), want (" << want.x << ", "
                                         << want.y << ")";
}

uint32_t Variation(int x, int y, unsigned layer)
{
    const uint32_t xk = (uint32_t(x) >> 1) ^ 0x2deb598bu, yk = (uint32_t(y) >> 1) ^ 0xdc1ed695u;
    return xk + (yk >> 1) + LmPositionHash(xk, yk, layer ^ 0xa292e2afu);
}

TEST(PositionHash, MatchesTheMixAndFinaliserStepByStep)
{
    // Worked out apart from the engine, one step at a time on 32-bit words.
    const struct {
        uint32_t a, b, c, want;
    } cases[] = {{0, 0, 0, 0xc0a9496au},
                 {1, 2, 3, 0x0f708ee8u},
                 {0xffffffffu, 0x80000000u, 7, 0x39c020fcu},
                 {5, 0xfffffffeu, 0xa292e2afu, 0x1625d337u}};
    for (const auto& c : cases)
        EXPECT_EQ(c.want, LmPositionHash(c.a, c.b, c.c)) << c.a << " " << c.b << " " << c.c;
    // Tile variations, whose shifts are logical: -2 and -1 share a block.
    EXPECT_EQ(2579143636u, Variation(0, 0, 19));
    EXPECT_EQ(1421589939u, Variation(-2, -2, 19));
    EXPECT_EQ(1421589939u, Variation(-1, -1, 19));
    EXPECT_EQ(1959862938u, Variation(-3, 2, 19));
}

using TileDraw = twdraw::DrawScene;

// One edge of one shape: the strip T/S(offX, offY, crop, cropLength, scale,
// angle, tileX, tileY) and the caps' corners, angle and x scale.
struct EdgeCase {
    const char* name;
    unsigned shape;
    unsigned side;  // 0 top, 1 bottom, 2 left, 3 right
    int x, y;
    float offX, offY, crop, length, scale, angle;  // angle: added to the shape's exact angle unless flat
    bool exact;                                     // angle is relative to the exact angle
    int tileX, tileY;
    int cap1x, cap1y, cap2x, cap2y;
    int capAngle;
};

const EdgeCase kEdges[] = {
    // Top edges: sub-layer 13, caps 15 and 19.
    {"flat top", 0, 0, 1, 1, -48, 0, 48, 48, 1, 0, false, 1, 1, 1, 1, 2, 1, 0},
    {"26 first half", 1, 0, 0, 0, 0, 0, 0, 48, kSlope26, 0, true, 0, 0, 0, 0, 1, 1, 26},
    {"26 second half", 2, 0, 1, 0, -48, 0, 48, 48, kSlope26, 0, true, 1, 0, 1, 0, 2, 1, 26},
    {"-26 first half", 9, 0, 0, 0, 0, 24, 0, 48, kSlope26, 0, true, 0, 0, 0, 1, 1, 0, -26},
    {"-26 second half", 10, 0, 1, 0, -48, 24, 48, 48, kSlope26, 0, true, 1, 1, 1, 1, 2, 0, -26},
    {"45 top", 17, 0, 0, 0, 0, 0, 0, 72, kSlope45, 0, true, 0, 0, 0, 0, 1, 1, 45},
    {"-45 top", 20, 0, 0, 0, 0, 0, 0, 72, kSlope45, 0, true, 0, 1, 0, 1, 1, 0, -45},
    // Bottom edges: sub-layer 12, caps 20 and 24.
    {"flat bottom", 0, 1, 0, 0, 0, 0, 0, 48, 1, 0, false, 0, 1, 0, 1, 1, 1, 360},
    {"135 bottom", 18, 1, 0, 0, 0, 0, 0, 72, kSlope45, 180, true, 0, 1, 0, 1, 1, 0, 315},
    {"-135 bottom", 19, 1, 0, 0, 0, 0, 0, 72, kSlope45, 180, true, 0, 0, 0, 0, 1, 1, 45},
    {"154 first half", 13, 1, 1, 0, -48, 24, 48, 48, kSlope26, 180, true, 1, 1, 1, 1, 2, 0, 334},
    {"-154 second half", 6, 1, 1, 0, -48, -24, 48, 48, kSlope26, 180, true, 1, 0, 1, 0, 2, 1, 26},
    // Left edges: sub-layer 11, caps 25 and 29, x scale 1.
    {"flat left", 0, 2, 0, 1, 0, -48, 48, 48, 1, 0, false, 0, 1, 0, 1, 0, 2, 0},
    {"-64 first half", 7, 2, 0, 1, 48, -48, 48, 48, kSlope26, 90, true, 0, 1, 1, 1, 0, 2, 26},
    {"-116 second half", 12, 2, 0, 0, 24, 0, 0, 48, kSlope26, 90, true, 0, 0, 0, 0, 1, 1, -26},
    {"-45 left", 20, 2, 0, 0, 0, 0, 0, 48, 1, 45, false, 0, 0, 0, 0, 0, 1, 45},
    // Right edges: sub-layer 11, caps 25 and 29, x scale -1.
    {"flat right", 0, 3, 0, 0, 0, 0, 0, 48, 1, 0, false, 1, 0, 1, 0, 1, 1, 0},
    {"64 second half", 16, 3, 0, 1, -24, -48, 48, 48, kSlope26, -90, true, 0, 1, 0, 1, 1, 2, -26},
    {"116 first half", 3, 3, 0, 0, 0, 0, 0, 48, kSlope26, -90, true, 1, 0, 1, 0, 0, 1, 26},
    {"45 right", 17, 3, 0, 0, 0, 0, 0, 48, 1, -45, false, 1, 0, 1, 0, 1, 1, -45},
};

TEST_F(TileDraw, EachShapeFamilyLaysItsBodyStripAndCapsByTheTables)
{
    const unsigned subs[4] = {13, 12, 11, 11};
    const unsigned firstCaps[4] = {15, 20, 25, 25}, secondCaps[4] = {19, 24, 29, 29};
    const unsigned stripBase[4] = {16, 21, 26, 26}, stripDiv[4] = {432, 632, 728, 152};
    for (const EdgeCase& c : kEdges) {
        SCOPED_TRACE(c.name);
        unsigned e[4] = {0, 0, 0, 0};
        e[c.side] = 7;
        PutTile(c.x, c.y, c.shape, e[0], e[1], e[2], e[3]);
        Look(0, 0, 1);
        scene->DrawTiles(19, 19, false);
        const lmSceneTileType& shape = *lmSceneTileType::GetTileLookup(c.shape);
        const uint32_t v = Variation(c.x, c.y, 19);

        const std::vector<WorldQuad> body = Quads(19, 10);
        ASSERT_EQ(1u, body.size());
        EXPECT_EQ(v % 15, body[0].page);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(Near(body[0].p[k], (shape.corners[k] + lmVector2(float(c.x), float(c.y))) * 48.0f)) << k;

        const std::vector<WorldQuad> edge = Quads(19, subs[c.side]);
        ASSERT_EQ(3u, edge.size());
        EXPECT_EQ(stripBase[c.side] + (v / stripDiv[c.side]) % 3, edge[0].page);
        EXPECT_EQ(firstCaps[c.side], edge[1].page);
        EXPECT_EQ(secondCaps[c.side], edge[2].page);
        const float angle = c.exact ? shape.exactAngle + c.angle : c.angle;
        const bool sider = c.side >= 2;
        const float capScale = c.side == 3 ? -1.0f : 1.0f;
        const lmTransform strip(48.0f * float(c.tileX) + c.offX, 48.0f * float(c.tileY) + c.offY, angle,
                                sider ? capScale : c.scale, sider ? c.scale : 1.0f);
        // Toppers are the band's 32 units round y = 0 over [crop, crop + length];
        // siders the same on end.
        const lmVector2 rect[4] = {
            sider ? lmVector2(-16, c.crop) : lmVector2(c.crop, -16),
            sider ? lmVector2(16, c.crop) : lmVector2(c.crop + c.length, -16),
            sider ? lmVector2(16, c.crop + c.length) : lmVector2(c.crop + c.length, 16),
            sider ? lmVector2(-16, c.crop + c.length) : lmVector2(c.crop, 16)};
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE(Near(edge[0].p[k], strip * rect[k])) << "strip corner " << k;
        const int caps[2][2] = {{c.cap1x, c.cap1y}, {c.cap2x, c.cap2y}};
        for (int i = 0; i < 2; ++i) {
            const lmTransform cap(48.0f * float(caps[i][0]), 48.0f * float(caps[i][1]), float(c.capAngle), capScale,
                                  1.0f);
            EXPECT_TRUE(Near(edge[1 + i].p[0], cap * lmVector2(0, -2))) << "cap " << i;
            EXPECT_TRUE(Near(edge[1 + i].p[1], cap * lmVector2(8, -2))) << "cap " << i;
        }
        scene->SetTileData(c.x, c.y, 19, lmSceneTileData());
    }
}

TEST_F(TileDraw, EdgeBitsChooseStripAndCaps)
{
    // Bit 0 or 3 draws the side; bits 1 and 2 its caps, only with it.
    const struct {
        unsigned value;
        std::vector<uint32_t> pages;  // in drawing order: strip, first cap, second cap
    } cases[] = {{0, {}}, {2, {}}, {6, {}}, {1, {16}}, {8, {16}}, {3, {16, 15}}, {9, {16}}, {12, {16, 19}},
                 {15, {16, 15, 19}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        PutTile(0, 0, 0, c.value, 0, 0, 0);
        Look(0, 0, 1);
        scene->DrawTiles(19, 19, false);
        std::vector<uint32_t> pages;
        for (const WorldQuad& q : Quads(19, 13))
            pages.push_back(q.page < 16 || q.page > 18 ? q.page : 16);
        EXPECT_EQ(c.pages, pages);
    }
}

TEST_F(TileDraw, TheFourTilesOfABlockShowOneBodyFrameCutToTheirQuarter)
{
    for (int y = -2; y < 0; ++y)
        for (int x = -2; x < 0; ++x)
            PutTile(x, y, 0, 0, 0, 0, 0);
    scene->DrawTiles(19, 19, false);
    const std::vector<WorldQuad> bodies = Quads(19, 10);
    ASSERT_EQ(4u, bodies.size());
    for (const WorldQuad& q : bodies) {
        EXPECT_EQ(Variation(-2, -2, 19) % 15, q.page);
        const lmVector2 c = q.Centre();
        // A quarter of the 96 x 96 frame, placed at its own tile.
        EXPECT_NEAR(48.0f, q.p[1].x - q.p[0].x, 0.01f);
        EXPECT_NEAR(48.0f * std::floor(c.x / 48.0f) + 24.0f, c.x, 0.01f);
        EXPECT_NEAR(48.0f * std::floor(c.y / 48.0f) + 24.0f, c.y, 0.01f);
    }
}

TEST_F(TileDraw, EndAnglesSkewTheStripEnds)
{
    // A 45-degree end moves the top-left corner of a 32-high band by 15
    // (tan 45 * 16 less the 1-unit overlap) and leaves the far end alone.
    lmSceneTileData d;
    d.SetSolid(true);
    d.SetSpriteSet(1);
    d.SetSpriteTile(1);
    d.SetEdgeTop(1);
    d.SetEndAngle(0, 45);
    scene->SetTileData(2, 1, 19, d);
    lmSceneTileFilth f;
    f.bytes[0] = 0x01;  // top: filth of kind 1
    f.bytes[2] = 45;
    PutFilth(2, 1, f);
    scene->SetFilthSprite(1, tiles->GetSpriteByName("filth")->GetSpriteIndex());
    scene->DrawTiles(19, 19, false);
    for (unsigned sub : {13u, 14u}) {
        const std::vector<WorldQuad> q = Quads(19, sub);
        ASSERT_EQ(1u, q.size()) << sub;
        EXPECT_TRUE(Near(q[0].p[0], lmVector2(96 + 15, 48 - 16))) << sub;
        EXPECT_TRUE(Near(q[0].p[3], lmVector2(96 - 17.5f, 48 + 16))) << sub;
        EXPECT_TRUE(Near(q[0].p[1], lmVector2(144, 48 - 16))) << sub;
    }
}

TEST_F(TileDraw, FilthGoesUnderSpikesWithItsOwnFramesAndCaps)
{
    scene->SPRITE_SetFilthIndex("tiles", 1);
    const uint32_t hash = LmPositionHash(2, 1, 0xb162aebau);
    PutTile(2, 1, 0, 0, 0, 0, 0);
    lmSceneTileFilth f;
    f.bytes[0] = 0x91;          // top kind 1, bottom spikes of set 1
    f.bytes[1] = 0x10;          // left clean, right kind 1
    f.bytes[10] = 0x01 | 0x08 | 0x80;  // top first end, bottom bit 3, right bit 7
    PutFilth(2, 1, f);
    scene->DrawTiles(19, 19, false);

    const std::vector<WorldQuad> filth = Quads(19, 14), spikes = Quads(19, 15);
    // Top: strip then the frame-0 cap at (2, 1); right: strip then frame 0 at (3, 2).
    ASSERT_EQ(4u, filth.size());
    EXPECT_EQ(40 + 1 + (hash / 1254) % 5, filth[0].page);
    EXPECT_TRUE(Near(filth[0].p[0], lmVector2(96, 32)));
    EXPECT_EQ(40u, filth[1].page);
    EXPECT_TRUE(Near(filth[1].p[0], lmVector2(96, 46)));
    EXPECT_EQ(40 + 1 + (hash / 862) % 5, filth[2].page);
    // The right strip turns 90 degrees down the tile's right side.
    EXPECT_TRUE(Near(filth[2].p[0], lmVector2(144 + 16, 48)));
    EXPECT_EQ(40u, filth[3].page);
    EXPECT_TRUE(Near(filth[3].Centre(), lmTransform(144, 96, 90, -1, 1) * lmVector2(4, 0), 0.1f));
    // Bottom spikes: strip from (3, 2) turned 180 degrees, bit 3's cap (frame 0) at (3, 2).
    ASSERT_EQ(2u, spikes.size());
    EXPECT_EQ(50 + 1 + (hash / 533) % 5, spikes[0].page);
    EXPECT_TRUE(Near(spikes[0].p[0], lmVector2(144, 96 + 16)));
    EXPECT_EQ(50u, spikes[1].page);
    EXPECT_TRUE(Near(spikes[1].p[0], lmVector2(144, 96 + 2)));
}

TEST_F(TileDraw, FilthOnA45SlopeIsTwoStripsWithNeighbouringFrames)
{
    scene->SPRITE_SetFilthIndex("tiles", 1);
    const uint32_t m = 1 + (LmPositionHash(0, 0, 0xb162aebau) / 1254) % 5;
    PutTile(0, 0, 17, 0, 0, 0, 0);
    lmSceneTileFilth f;
    f.bytes[0] = 0x01;
    PutFilth(0, 0, f);
    scene->DrawTiles(19, 19, false);
    const std::vector<WorldQuad> q = Quads(19, 14);
    ASSERT_EQ(2u, q.size());
    EXPECT_EQ(40 + m, q[0].page);
    EXPECT_EQ(40 + 1 + (m + 1) % 5, q[1].page);
    const lmTransform first(0, 0, 45, kSlope45, 1), second(32, 32, 45, kSlope45, 1);
    EXPECT_TRUE(Near(q[0].p[1], first * lmVector2(48, -16)));
    EXPECT_TRUE(Near(q[1].p[0], second * lmVector2(0, -16)));
    EXPECT_TRUE(Near(q[1].p[1], second * lmVector2(24, -16)));
}

TEST_F(TileDraw, FilthIsDrawnOnTheFilthLayerOnly)
{
    scene->SPRITE_SetFilthIndex("tiles", 1);
    PutTile(0, 0, 0, 0, 0, 0, 0, 7);
    PutTile(0, 0, 0, 0, 0, 0, 0, 19);
    lmSceneTileFilth f;
    f.bytes[0] = 0x11;
    PutFilth(0, 0, f);
    scene->DrawTiles(0, 20, false);
    EXPECT_EQ(0u, Quads(7, 14).size());
    EXPECT_EQ(2u, Quads(19, 14).size());
}

TEST_F(TileDraw, ZoomedOutDrawsCollisionAndFilthBodiesAndSquaresForStoredSegments)
{
    // Segments (0, 0) and (2, 0) are stored, then left behind unloaded.
    PutTile(0, 0, 0, 0, 0, 0, 0, 19);
    PutTile(40, 0, 0, 0, 0, 0, 0, 19);
    scene->SaveState();
    scene->SetCamera(0, lmCamera(-3 * 768, 0, 1, 0, 1, 1));
    scene->Update();
    ASSERT_EQ(nullptr, scene->GetStreaming()->GetSegment(2, 0));
    ASSERT_EQ(nullptr, scene->GetStreaming()->GetSegment(0, 0));
    PutTile(-48, 0, 0, 7, 7, 7, 7, 5);
    PutTile(-48, 0, 0, 7, 7, 7, 7, 19);
    Look(-3 * 768, 0, 0.1f);
    scene->DrawTiles(0, 20, false);
    EXPECT_EQ(0u, Quads(5, 10).size());
    const std::vector<WorldQuad> bodies = Quads(19, 10);
    size_t squares = 0, tilesDrawn = 0;
    for (const WorldQuad& q : bodies) {
        if (q.material.GetTechnique() == LM_SHADER_FLAT_COLOUR) {
            ++squares;
            EXPECT_NEAR(0x44 / 255.0f, q.colour.w, 0.002f);
            EXPECT_NEAR(768.0f, q.p[1].x - q.p[0].x, 0.5f);
        } else {
            ++tilesDrawn;
            EXPECT_EQ(0u, q.page);  // frame 0 whatever the place
        }
    }
    EXPECT_EQ(1u, tilesDrawn);
    EXPECT_EQ(2u, squares);  // the stored segments (0, 0) and (2, 0)
    for (unsigned sub : {11u, 12u, 13u})
        EXPECT_EQ(0u, Quads(19, sub).size()) << sub;
    // The default collision layer is drawn too, whichever it is.
    scene->SetDefaultCollisionLayer(5);
    Look(-3 * 768, 0, 0.1f);
    scene->DrawTiles(0, 20, false);
    EXPECT_EQ(1u, Quads(5, 10).size());
}

TEST_F(TileDraw, ATileWithoutASpriteDrawsNothingOrItsShowEmptySquare)
{
    PutTile(1, 1, 0, 7, 7, 7, 7, 19, 3);
    scene->DrawTiles(19, 19, false);
    EXPECT_EQ(0u, QuadCount());
    scene->DrawTiles(19, 19, true);
    const std::vector<WorldQuad> q = Quads(19, 10);
    ASSERT_EQ(1u, q.size());
    EXPECT_NEAR(0x55 / 255.0f, q[0].colour.w, 0.002f);
    EXPECT_TRUE(Near(q[0].p[0], lmVector2(48, 48)));
    EXPECT_TRUE(Near(q[0].p[2], lmVector2(96, 96)));
}

TEST_F(TileDraw, AcceptedQuadsHoldTheirPagesAndRefusedOnesDoNot)
{
    sprites->LoadSpriteSet("far", false);
    lmSpriteSet* far = sprites->GetSpriteSet("far");
    far->AppendSprite(twdraw::FramesSprite("tile1", 15, 0, 0, 0, 96, 96));
    lmBitmap b;
    b.Allocate(102, 102);
    for (unsigned i = 0; i < 15; ++i) {
        far->GetPages().emplace_back();
        far->GetPages().back().CopyFromBitmap(b);
    }
    scene->SPRITE_SetTileSetIndex("far", 2);
    PutTile(0, 0, 0, 0, 0, 0, 0);
    PutTile(15, 0, 0, 0, 0, 0, 0, 19, 2);  // visited, but off the screen
    scene->DrawTiles(19, 19, false);
    ASSERT_EQ(1u, Quads(19, 10).size());
    lmSpriteBuffer* buffer = sprites->GetSpriteBuffer("tile_buffer");
    EXPECT_NE(nullptr, buffer->FindPage(tiles->GetIndex() << 16 | Variation(0, 0, 19) % 15));
    for (unsigned page = 0; page < 15; ++page)
        EXPECT_EQ(nullptr, buffer->FindPage(far->GetIndex() << 16 | page)) << page;
    // The accepted quad samples the cell it was given.
    EXPECT_EQ(buffer->GetTextureId(), Quads(19, 10)[0].material.GetTexture());
}

TEST_F(TileDraw, LayerRangesAndMissingPartsAreSafe)
{
    PutTile(0, 0, 0, 1, 0, 0, 0);
    scene->DrawTiles(20, 19, false);
    EXPECT_EQ(0u, QuadCount());
    // The last layer stops the walk, so the counter cannot wrap.
    scene->DrawTiles(0, 0xffffffffu, false);
    EXPECT_EQ(2u, QuadCount());

    // Without a tile sprite buffer the quads are drawn untextured by any cell.
    auto* bare = new lmScene(&renderer, sprites, kLayers, kSubLayers, nullptr, nullptr, "other", nullptr);
    bare->SetStreamSizes(4, 4);
    bare->Update();
    bare->SPRITE_SetTileSetIndex("tiles", 1);
    bare->SetTileData(0, 0, 19, scene->GetTileData(0, 0, 19));
    EXPECT_EQ(nullptr, bare->GetTileSpriteBuffer());
    bare->DrawTiles(19, 19, false);
    lmRenderScene* r = bare->GetRenderScene();
    EXPECT_NE(nullptr, r->GetChainBeingFilled(r->GetLayerDrawIndex(19, 10)));
    r->Release();
    bare->Release();

    // A scene without a level draws nothing.
    auto* empty = new lmScene(&renderer, sprites, kLayers, kSubLayers, nullptr, nullptr, "", nullptr);
    empty->DrawTiles(0, 20, true);
    empty->Release();
}

TEST_F(TileDraw, ZoomAndScaleZeroStillGiveAFiniteView)
{
    PutTile(0, 0, 0, 7, 7, 7, 7);
    Look(0, 0, 0.0f);
    scene->DrawTiles(0, 20, false);
    EXPECT_EQ(0u, Quads(19, 13).size());  // zoomed out: bodies only
    const lmRectangle<float> view = scene->GetCameraRect(19, 10);
    EXPECT_TRUE(std::isfinite(view.left) && std::isfinite(view.right) && view.right > view.left);
    Look(0, 0, 1);
    scene->SetSubLayerScale(19, 10, 0.0f);
    scene->DrawTiles(19, 19, false);
    const lmRectangle<float> wide = scene->GetCameraRect(19, 10);
    EXPECT_TRUE(std::isfinite(wide.left) && std::isfinite(wide.bottom));
    EXPECT_NEAR((1280 + 2) / 0.01f / 2, wide.right, 1.0f);
}

} // namespace
