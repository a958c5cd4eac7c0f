// The per-frame tile pass: bodies cut from the sprite of their 2 x 2 block,
// edge strips and caps laid along the surfaces, and the filth and spikes of
// the filth layer on top. Every quad is built on the stack and copied into
// the render scene; an accepted copy asks the tile sprite buffer for its page.
#include "scene/lmScene.h"

#include "graphics/lmGraphic.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "scene/LmPositionHash.h"
#include "scene/LmSaturatingInt.h"
#include "scene/lmSceneTileFilth.h"
#include "scene/lmSceneTileType.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// World units per tile side. DrawTile, DrawTopper, DrawSider and DrawTopperEnd multiply tile
// coordinates by it, so offsets passed beside those coordinates are in world units, not tiles.
constexpr float kTile = 48.0f;
// A 26-degree slope is this much longer than the tile it crosses.
constexpr float kSlope26 = 1.118034f;
// With a 72-unit crop, the 48-unit diagonal of a 45-degree slope.
constexpr float kSlope45 = 0.942809f;
// Tiles along a segment's side as DrawTiles walks them; 16 x 48 gives the 768 units used for the
// zoomed-out rectangles.
constexpr unsigned kSegmentTiles = 16;
// White at an alpha of 0x44, for segments that a region knows of but that are not loaded.
constexpr unsigned kZoomedOutColour = 0x44ffffff;
// White at one third alpha, for solid tiles that have no sprite.
constexpr unsigned kEmptyTileColour = 0x55ffffff;

// The lookup result is dereferenced at once, so each index a tile can hold needs an entry in the
// table.
const lmSceneTileType& ShapeOf(const lmSceneTileData& tile)
{
    return *lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
}

// The filth record of world tile (x, y); empty where no segment holds it.
lmSceneTileFilth FilthAt(lmSceneStreaming* streaming, int x, int y)
{
    if (!streaming)
        return lmSceneTileFilth();
    lmSceneSegment* s = streaming->GetSegmentAtTile(x, y, lmScene::kFilthLayer);
    if (!s)
        return lmSceneTileFilth();
    const int side = int(s->side);
    // Subtracting the segment's origin gives a local position that also works left of zero: x = -3
    // in segment -1 with a side of 16 becomes 13. The side is held as int to keep this arithmetic
    // signed.
    return s->GetTileFilthLocal(x - side * s->GetX(), y - side * s->GetY());
}

// Reads a record byte as a signed angle, so 0xf0 means -16 and not 240.
int SignedByte(const lmSceneTileFilth& f, unsigned i) { return int(int8_t(f.bytes[i])); }

// ---- the filth of the four sides, as data ----------------------------------------
// One strip: the side's frame for the variation or the next one, offsets and
// tile offsets by the tile's half (0 or 1), its crop width and stretch, and
// which of the side's two end angles skew it.
struct FilthStrip {
    bool nextFrame;
    // World units, added after the tile position has been multiplied by 48.
    float offX[2], offY[2];
    float width;
    float scale;
    // Whole tiles. A strip that is turned round starts at the far corner of its tile, which is why
    // the bottom and right sides use 1 here.
    int dx[2], dy[2];
    // An end that is not flagged gets an angle of 0. The two pieces of a 45-degree slope use this
    // to keep the joint between them square.
    bool firstEnd, secondEnd;
};

// What one slope class draws on a side: one strip, or two along a
// 45-degree slope, and the tile corners of its two caps (the first and
// second cap bits of the side). Slope strips turn by the shape's exact angle.
struct FilthSlope {
    // Compared for equality with the shape's rounded angle in degrees, so a class without its own
    // row falls to the side's other strip.
    int q;
    // Number of valid entries in strip; the rest are zero-filled and must not be drawn.
    unsigned strips;
    FilthStrip strip[2];
    // Offsets in tiles from the tile's top left corner: {1, 1} is its bottom right corner.
    int cap1[2], cap2[2];
};

// A side: the record bytes of its end angles, its slope classes and the strip
// of every other class, and its cap angle: the class when it lies within
// keepLow..keepHigh (outside, without keepInside), else flatAngle, which the
// other classes' strip also takes unless it turns with the cap angle. Caps
// are mirrored on the right; the bottom's first bit takes the second frame.
struct FilthSide {
    // Indices into the filth record's bytes, read through SignedByte.
    unsigned endA, endB;
    // Unused rows must hold kNoSlope. A zero-filled row would match a flat shape of angle 0 and
    // draw no strip.
    FilthSlope slopes[4];
    // Taken when no row in slopes matches; its own q is not tested.
    FilthSlope other;
    bool otherTurns;
    int keepLow, keepHigh;
    bool keepInside;
    int flatAngle;
    bool swapCaps;
    int capScale;
};

// A pair of values for the two halves of a two-tile slope (half 0, half 1).
struct ByHalf {
    float h0, h1;
};

// A separate int version is needed because the braces in Strip do not allow a float to narrow into
// the int tile offsets.
struct ByHalfInt {
    int h0, h1;
};

// A one-strip side: offsets, stretch and tile offset as above, both ends.
constexpr FilthStrip Strip(ByHalf offX, ByHalf offY, float scale, ByHalfInt dx, ByHalfInt dy)
{
    // The two halves of a two-tile slope share everything but their start. On the 26-degree top
    // row, half 0 starts at the tile's top edge and half 1 starts 24 units lower, where the first
    // half ended.
    return {false, {offX.h0, offX.h1}, {offY.h0, offY.h1}, kTile, scale, {dx.h0, dx.h1}, {dy.h0, dy.h1}, true, true};
}

// The first strip of a 45-degree slope (the first end) and the second, half
// as wide on the next frame (the second end).
constexpr FilthStrip Lower45(int dx, int dy)
{
    // A 45-degree slope crosses its tile completely, so both halves get the same values.
    return {false, {0, 0}, {0, 0}, kTile, kSlope45, {dx, dx}, {dy, dy}, true, false};
}

constexpr FilthStrip Upper45(float offX, float offY, int dx, int dy)
{
    // The second piece starts where the first one ends: 48 x 0.942809 is about 45.25 along the
    // diagonal, or 32 units in x and in y. Its own 24 units cover the remaining 16 of the tile.
    // The signs of the offsets follow the slope's direction.
    return {true, {offX, offX}, {offY, offY}, 24, kSlope45, {dx, dx}, {dy, dy}, false, true};
}

// A slope row that no class matches.
constexpr FilthSlope kNoSlope = {INT_MAX, 0, {}, {0, 0}, {0, 0}};

// Rows: {class, strips, {strips}, first cap, second cap}; then the other
// classes' row; then otherTurns, keepLow, keepHigh, keepInside, flatAngle,
// swapCaps, capScale.
const FilthSide kFilthSides[4] = {
    // top
    {2, 3,
     {{26, 1, {Strip({0, 0}, {0, 24}, kSlope26, {0, 0}, {0, 0})}, {0, 0}, {1, 1}},
      {-26, 1, {Strip({0, 0}, {24, 0}, kSlope26, {0, 0}, {0, 1})}, {0, 1}, {1, 0}},
      {45, 2, {Lower45(0, 0), Upper45(32, 32, 0, 0)}, {0, 0}, {1, 1}},
      {-45, 2, {Lower45(0, 1), Upper45(32, -32, 0, 1)}, {0, 1}, {1, 0}}},
     {0, 1, {Strip({0, 0}, {0, 0}, 1, {0, 0}, {0, 0})}, {0, 0}, {1, 0}},
     false, -89, 89, true, 0, false, 1},
    // bottom
    {5, 4,
     {{135, 2, {Lower45(1, 0), Upper45(-32, 32, 1, 0)}, {0, 1}, {1, 0}},
      {-135, 2, {Lower45(1, 1), Upper45(-32, -32, 1, 1)}, {0, 0}, {1, 1}},
      {154, 1, {Strip({0, 0}, {24, 0}, kSlope26, {1, 1}, {0, 0})}, {0, 1}, {1, 0}},
      {-154, 1, {Strip({0, 0}, {0, 24}, kSlope26, {1, 1}, {1, 0})}, {0, 0}, {1, 1}}},
     {0, 1, {Strip({0, 0}, {0, 0}, 1, {1, 1}, {1, 1})}, {0, 1}, {1, 1}},
     false, -90, 90, false, 180, true, 1},
    // left
    {7, 6,
     {{-64, 1, {Strip({0, 24}, {0, 0}, kSlope26, {0, 0}, {1, 1})}, {1, 0}, {0, 1}},
      {-116, 1, {Strip({24, 0}, {0, 0}, kSlope26, {0, 1}, {1, 1})}, {0, 0}, {1, 1}},
      kNoSlope, kNoSlope},
     {0, 1, {Strip({0, 0}, {0, 0}, 1, {0, 0}, {1, 1})}, {0, 0}, {0, 1}},
     true, INT_MIN, -1, true, -90, false, 1},
    // right
    {8, 9,
     {{64, 1, {Strip({24, 0}, {0, 0}, kSlope26, {0, 0}, {0, 0})}, {0, 0}, {1, 1}},
      {116, 1, {Strip({0, 24}, {0, 0}, kSlope26, {1, 0}, {0, 0})}, {1, 0}, {0, 1}},
      kNoSlope, kNoSlope},
     {0, 1, {Strip({0, 0}, {0, 0}, 1, {1, 1}, {0, 0})}, {1, 0}, {1, 1}},
     true, 1, INT_MAX, true, 90, false, -1},
};

} // namespace

// Asks the manager class whether the stored pointer is still live before handing it out. Callers
// have to test for null on every use and should not keep the result.
lmSpriteManager* lmScene::LiveSprites() const
{
    return lmSpriteManager::IsLive(spriteManager) ? spriteManager : nullptr;
}

// Last step shared by the tile, strip and cap quads. Sprite and frame must not be null; the
// callers return early when either is missing. A null buffer is allowed and gives texture 0.
void lmScene::AddTileQuad(lmGraphic& quad, const lmSprite* sprite, const lmSpriteFrame* frame, unsigned layer,
                          unsigned subLayer)
{
    lmSpriteBuffer* buffer = tileSpriteBuffer;
    quad.SetMaterial(lmGraphicMaterial(buffer ? buffer->GetTextureId() : 0, LM_SHADER_MAIN, 0), 0xffffffffu);
    quad.SetAlphaBlend(frame->blend != 0);
    if (renderScene)
        renderScene->AddGraphicToLayer(&quad, layer, subLayer, buffer, sprite->spriteSet);
}

// ---- single quads ---------------------------------------------------------------

void lmScene::DrawTile(unsigned layer, unsigned subLayer, unsigned spriteId, unsigned frame, unsigned palette, int x,
                       int y, const lmSceneTileData& tile)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSprite* sprite = sprites ? sprites->GetSprite(spriteId) : nullptr;
    const lmSpriteFrame* f = sprite ? sprite->GetFrame(frame, palette) : nullptr;
    if (!f || f->pieceCount == 0)
        return;
    // The block's sprite spans 96 x 96: this tile is the quarter at (bx, by).
    const float bx = kTile * float(x & 1), by = kTile * float(y & 1);
    // The shape's corners are fractions of a tile. Scaling them by 48 and adding the quarter's
    // origin cuts a sloped tile out of the block sprite as a four-cornered crop.
    const lmSceneTileType& shape = ShapeOf(tile);
    lmVector2 crop[4];
    for (int i = 0; i < 4; ++i)
        crop[i] = lmVector2(shape.corners[i].x * kTile + bx, shape.corners[i].y * kTile + by);
    lmGraphic quad;
    // The quarter's origin is taken off again because the crop already contains it. For x = 3 the
    // quad is placed at 144 - 48 = 96, and its crop starts at 48, so the tile lands at 144.
    quad.SetAsSpriteCroppedSub(sprite, f, 0, lmTransform(kTile * float(x) - bx, kTile * float(y) - by, 0.0f, 1.0f, 1.0f),
                               crop);
    AddTileQuad(quad, sprite, f, layer, subLayer);
}

// Draws one strip along a surface. The crop reaches 48 units to both sides of the sprite's origin
// line, so the strip can overlap the body as well as stand out from it. scaleX stretches it along
// the surface.
void lmScene::DrawTopper(unsigned layer, unsigned subLayer, unsigned spriteId, unsigned palette, unsigned frame,
                         float offX, float offY, float cropX, float cropW, float scaleX, float angle, int tileX,
                         int tileY, int endA, int endB)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSprite* sprite = sprites ? sprites->GetSprite(spriteId) : nullptr;
    const lmSpriteFrame* f = sprite ? sprite->GetFrame(frame, palette) : nullptr;
    if (!f || f->pieceCount == 0)
        return;
    lmVector2 crop[4] = {{cropX, -kTile}, {cropX + cropW, -kTile}, {cropX + cropW, kTile}, {cropX, kTile}};
    lmGraphic quad;
    quad.SetAsSpriteCroppedSub(sprite, f, 0, 0u, crop);
    // The ends are skewed before the transform, while the strip still lies flat. Their angles are
    // therefore relative to the strip and turn with it; doing this after the rotation would shear
    // the quad along world axes.
    quad.DistortLeftByAngle(float(endA));
    quad.DistortRightByAngle(float(endB));
    quad.Transform(lmTransform(kTile * float(tileX) + offX, kTile * float(tileY) + offY, angle, scaleX, 1.0f));
    AddTileQuad(quad, sprite, f, layer, subLayer);
}

// The upright twin of DrawTopper: the crop runs along y, the ends skewed are the upper and lower
// ones, and scaleY stretches the strip. A scaleX of -1 mirrors it, which lets the right edge use
// the left edge's frames.
void lmScene::DrawSider(unsigned layer, unsigned subLayer, unsigned spriteId, unsigned palette, unsigned frame,
                        float offX, float offY, float cropY, float cropH, float scaleY, float angle, int tileX,
                        int tileY, int endA, int endB, int scaleX)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSprite* sprite = sprites ? sprites->GetSprite(spriteId) : nullptr;
    const lmSpriteFrame* f = sprite ? sprite->GetFrame(frame, palette) : nullptr;
    if (!f || f->pieceCount == 0)
        return;
    lmVector2 crop[4] = {{-kTile, cropY}, {kTile, cropY}, {kTile, cropY + cropH}, {-kTile, cropY + cropH}};
    lmGraphic quad;
    quad.SetAsSpriteCroppedSub(sprite, f, 0, 0u, crop);
    quad.DistortAboveByAngle(float(endA));
    quad.DistortBelowByAngle(float(endB));
    quad.Transform(
        lmTransform(kTile * float(tileX) + offX, kTile * float(tileY) + offY, angle, float(scaleX), scaleY));
    AddTileQuad(quad, sprite, f, layer, subLayer);
}

// Draws a cap from the whole frame, without crop or skew, with the sprite's origin on the given
// tile corner. Callers pass x + 1 or y + 1 to reach the far corners.
void lmScene::DrawTopperEnd(unsigned layer, unsigned subLayer, unsigned spriteId, unsigned palette, unsigned frame,
                            int tileX, int tileY, int scaleX, int angle)
{
    lmSpriteManager* sprites = LiveSprites();
    const lmSprite* sprite = sprites ? sprites->GetSprite(spriteId) : nullptr;
    const lmSpriteFrame* f = sprite ? sprite->GetFrame(frame, palette) : nullptr;
    if (!f || f->pieceCount == 0)
        return;
    lmGraphic quad;
    quad.SetAsSpriteSub(sprite, f, 0,
                        lmTransform(kTile * float(tileX), kTile * float(tileY), float(angle), float(scaleX), 1.0f));
    AddTileQuad(quad, sprite, f, layer, subLayer);
}

// ---- edges ----------------------------------------------------------------------

void lmScene::DrawEdgeTop(unsigned layer, unsigned sub, unsigned sprite, unsigned palette, unsigned firstCap,
                          unsigned secondCap, unsigned strip, int x, int y, const lmSceneTileData& tile)
{
    const unsigned value = tile.GetEdgeTop();
    // Bit 1 or 8 must be set for the edge to exist. Bits 2 and 4 add the first and second cap, and
    // do nothing alone: a value of 6 draws nothing.
    if (!(value & 9u))
        return;
    const lmSceneTileType& shape = ShapeOf(tile);
    const int q = shape.angle;
    // Odd columns use the second 48 units of the strip art, so the pattern runs over two tiles.
    // Shifting back by bx cancels the crop's start; half is the matching height on a 26-degree
    // slope, which drops 24 units over 48.
    const float a = shape.exactAngle, bx = kTile * float(x & 1), half = bx / 2;
    const bool h = shape.half != 0;
    const int endA = tile.GetEndAngle(0), endB = tile.GetEndAngle(1);
    // The caps start at the two top corners; a slope moves the one at its lower end down a tile.
    int cap1x = x, cap1y = y, cap2x = x + 1, cap2y = y;
    switch (q) {
    case 26:
        // For an odd x and half 0, the offset is (-48, -24). The crop start of 48, stretched by
        // kSlope26 and turned, adds (48, 24), so the strip begins exactly at the tile's corner.
        DrawTopper(layer, sub, sprite, palette, strip, -bx, h ? 24 - half : -half, bx, kTile, kSlope26, a, x, y, endA,
                   endB);
        cap2y = y + 1;
        break;
    // This slope rises to the right, so the strip begins at its low end: 24 units down for half 0,
    // and at the bottom edge for half 1. The correction for odd columns is added here instead of
    // subtracted.
    case -26:
        DrawTopper(layer, sub, sprite, palette, strip, -bx, h ? half : half + 24, bx, kTile, kSlope26, a, x,
                   h ? y + 1 : y, endA, endB);
        cap1y = y + 1;
        break;
    case 45:
        // The crop takes 72 units from the start of the frame in every column: 72 x 0.942809 is
        // about 67.9, the full diagonal. There is no odd or even half here, so bx is left out.
        DrawTopper(layer, sub, sprite, palette, strip, 0, 0, 0, 72, kSlope45, a, x, y, endA, endB);
        cap2y = y + 1;
        break;
    case -45:
        DrawTopper(layer, sub, sprite, palette, strip, 0, 0, 0, 72, kSlope45, a, x, y + 1, endA, endB);
        cap1y = y + 1;
        break;
    default:
        DrawTopper(layer, sub, sprite, palette, strip, -bx, 0, bx, kTile, 1, 0, x, y, endA, endB);
        break;
    }
    // Classes that belong to the underside of a shape leave the top flat, so their caps are not
    // turned: 135 gives 0, while 45 stays 45.
    const int capAngle = q >= -89 && q <= 89 ? q : 0;
    if (value & 2u)
        DrawTopperEnd(layer, sub, sprite, palette, firstCap, cap1x, cap1y, 1, capAngle);
    if (value & 4u)
        DrawTopperEnd(layer, sub, sprite, palette, secondCap, cap2x, cap2y, 1, capAngle);
}

void lmScene::DrawEdgeBottom(unsigned layer, unsigned sub, unsigned sprite, unsigned palette, unsigned firstCap,
                             unsigned secondCap, unsigned strip, int x, int y, const lmSceneTileData& tile)
{
    const unsigned value = tile.GetEdgeBottom();
    if (!(value & 9u))
        return;
    const lmSceneTileType& shape = ShapeOf(tile);
    const int q = shape.angle;
    // Underside angles are measured with the surface turned over. Adding 180 brings them back to a
    // left-to-right strip: 135 becomes 315, a rise of 45 degrees. The bottom frames are thus drawn
    // upright.
    const float a = shape.exactAngle + 180.0f, bx = kTile * float(x & 1), half = bx / 2;
    const bool h = shape.half != 0;
    const int endA = tile.GetEndAngle(2), endB = tile.GetEndAngle(3);
    // The caps start at the two bottom corners; a slope moves the one at its higher end up a tile.
    int cap1x = x, cap1y = y + 1, cap2x = x + 1, cap2y = y + 1;
    switch (q) {
    case 135:
        DrawTopper(layer, sub, sprite, palette, strip, 0, 0, 0, 72, kSlope45, a, x, y + 1, endA, endB);
        cap2y = y;
        break;
    case -135:
        DrawTopper(layer, sub, sprite, palette, strip, 0, 0, 0, 72, kSlope45, a, x, y, endA, endB);
        cap1y = y;
        break;
    case 154:
        DrawTopper(layer, sub, sprite, palette, strip, -bx, h ? half + 24 : half, bx, kTile, kSlope26, a, x,
                   h ? y : y + 1, endA, endB);
        cap2y = y;
        break;
    case -154:
        DrawTopper(layer, sub, sprite, palette, strip, -bx, h ? -half : 24 - half, bx, kTile, kSlope26, a, x, y, endA,
                   endB);
        cap1y = y;
        break;
    default:
        DrawTopper(layer, sub, sprite, palette, strip, -bx, 0, bx, kTile, 1, 0, x, y + 1, endA, endB);
        break;
    }
    // Classes of the upper side leave the bottom flat. They become 180 here, and the 180 added
    // below makes a full turn, so the cap stays upright.
    const int qq = q >= -90 && q <= 90 ? 180 : q;
    if (value & 2u)
        DrawTopperEnd(layer, sub, sprite, palette, firstCap, cap1x, cap1y, 1, qq + 180);
    if (value & 4u)
        DrawTopperEnd(layer, sub, sprite, palette, secondCap, cap2x, cap2y, 1, qq + 180);
}

void lmScene::DrawEdgeLeft(unsigned layer, unsigned sub, unsigned sprite, unsigned palette, unsigned firstCap,
                           unsigned secondCap, unsigned strip, int x, int y, const lmSceneTileData& tile)
{
    const unsigned value = tile.GetEdgeLeft();
    if (!(value & 9u))
        return;
    const lmSceneTileType& shape = ShapeOf(tile);
    const int q = shape.angle;
    // The strip art is upright, so a wall of -90 needs no turn after adding 90. Rows take the
    // place of columns: odd rows use the second 48 units of the strip, and half is the sideways
    // shift that goes with them on a steep slope.
    const float a = shape.exactAngle + 90.0f, by = kTile * float(y & 1), half = by / 2;
    const bool h = shape.half != 0;
    const int endA = tile.GetEndAngle(4), endB = tile.GetEndAngle(5);
    int cap1x = x, cap1y = y, cap2x = x, cap2y = y + 1, capAngle;
    switch (q) {
    // This steep slope runs down to the left, 24 units per tile, so its upper cap belongs on the
    // right corner. The strip starts 24 units in for half 0 and at the right edge for half 1.
    case -64:
        DrawSider(layer, sub, sprite, palette, strip, h ? half : half + 24, -by, by, kTile, kSlope26, a,
                  h ? x + 1 : x, y, endA, endB, 1);
        cap1x = x + 1;
        capAngle = 26;
        break;
    case -116:
        DrawSider(layer, sub, sprite, palette, strip, h ? 24 - half : -half, -by, by, kTile, kSlope26, a, x, y, endA,
                  endB, 1);
        cap2x = x + 1;
        capAngle = -26;
        break;
    default: {
        // Shapes that do not lean to the left have a straight wall here: 26 becomes -90 and so no
        // turn. Other negative classes keep their angle, so -45 turns the strip and caps by 45.
        const int q2 = q < 0 ? q : -90;
        DrawSider(layer, sub, sprite, palette, strip, 0, -by, by, kTile, 1, float(q2 + 90), x, y, endA, endB, 1);
        capAngle = q2 + 90;
        break;
    }
    }
    if (value & 2u)
        DrawTopperEnd(layer, sub, sprite, palette, firstCap, cap1x, cap1y, 1, capAngle);
    if (value & 4u)
        DrawTopperEnd(layer, sub, sprite, palette, secondCap, cap2x, cap2y, 1, capAngle);
}

// Mirror of DrawEdgeLeft. Strips and caps get a scaleX of -1, the default strip starts from the
// tile's right edge, and 90 is subtracted from the angle instead of added.
void lmScene::DrawEdgeRight(unsigned layer, unsigned sub, unsigned sprite, unsigned palette, unsigned firstCap,
                            unsigned secondCap, unsigned strip, int x, int y, const lmSceneTileData& tile)
{
    const unsigned value = tile.GetEdgeRight();
    if (!(value & 9u))
        return;
    const lmSceneTileType& shape = ShapeOf(tile);
    const int q = shape.angle;
    const float a = shape.exactAngle - 90.0f, by = kTile * float(y & 1), half = by / 2;
    const bool h = shape.half != 0;
    const int endA = tile.GetEndAngle(6), endB = tile.GetEndAngle(7);
    int cap1x = x + 1, cap1y = y, cap2x = x + 1, cap2y = y + 1, capAngle;
    switch (q) {
    case 64:
        DrawSider(layer, sub, sprite, palette, strip, h ? -half : 24 - half, -by, by, kTile, kSlope26, a, x, y, endA,
                  endB, -1);
        cap1x = x;
        capAngle = -26;
        break;
    case 116:
        DrawSider(layer, sub, sprite, palette, strip, h ? half + 24 : half, -by, by, kTile, kSlope26, a,
                  h ? x : x + 1, y, endA, endB, -1);
        cap2x = x;
        capAngle = 26;
        break;
    default: {
        // Zero and negative classes have a straight right wall, so they count as 90 and need no
        // turn.
        const int q2 = q >= 1 ? q : 90;
        DrawSider(layer, sub, sprite, palette, strip, 0, -by, by, kTile, 1, float(q2 - 90), x + 1, y, endA, endB,
                  -1);
        capAngle = q2 - 90;
        break;
    }
    }
    if (value & 2u)
        DrawTopperEnd(layer, sub, sprite, palette, firstCap, cap1x, cap1y, -1, capAngle);
    if (value & 4u)
        DrawTopperEnd(layer, sub, sprite, palette, secondCap, cap2x, cap2y, -1, capAngle);
}

// ---- filth ----------------------------------------------------------------------

void lmScene::DrawFilthTop(unsigned layer, unsigned sub, unsigned sprite, unsigned firstCap, unsigned secondCap,
                           unsigned variation, int x, int y, const lmSceneTileData& tile)
{
    // The last argument selects both the row of kFilthSides and the pair of cap bits. Its order,
    // top, bottom, left, right, has to match the side order in DrawOneTile.
    DrawFilthSide(layer, sub, sprite, firstCap, secondCap, variation, x, y, tile, 0);
}

void lmScene::DrawFilthBottom(unsigned layer, unsigned sub, unsigned sprite, unsigned firstCap, unsigned secondCap,
                              unsigned variation, int x, int y, const lmSceneTileData& tile)
{
    DrawFilthSide(layer, sub, sprite, firstCap, secondCap, variation, x, y, tile, 1);
}

void lmScene::DrawFilthLeft(unsigned layer, unsigned sub, unsigned sprite, unsigned firstCap, unsigned secondCap,
                            unsigned variation, int x, int y, const lmSceneTileData& tile)
{
    DrawFilthSide(layer, sub, sprite, firstCap, secondCap, variation, x, y, tile, 2);
}

void lmScene::DrawFilthRight(unsigned layer, unsigned sub, unsigned sprite, unsigned firstCap, unsigned secondCap,
                             unsigned variation, int x, int y, const lmSceneTileData& tile)
{
    DrawFilthSide(layer, sub, sprite, firstCap, secondCap, variation, x, y, tile, 3);
}

// Draws one side's filth from the table. Unlike the edges, the four sides share one strip drawn
// for a top surface, turned by the full surface angle. The bottom strip is therefore turned 180
// degrees and runs from the right corner to the left.
void lmScene::DrawFilthSide(unsigned layer, unsigned sub, unsigned sprite, unsigned firstCap, unsigned secondCap,
                            unsigned variation, int x, int y, const lmSceneTileData& tile, unsigned side)
{
    const FilthSide& s = kFilthSides[side & 3];
    const lmSceneTileFilth f = FilthAt(streaming, x, y);
    const lmSceneTileType& shape = ShapeOf(tile);
    const int q = shape.angle;
    const int h = shape.half != 0 ? 1 : 0;
    // Strip frames are 1 to 5, since 0 and 6 are the caps that DrawOneTile passes in.
    const unsigned m = 1 + variation % 5;
    const int endA = SignedByte(f, s.endA), endB = SignedByte(f, s.endB);
    // The comparison flips the range test when keepInside is false. On the bottom side, 135 lies
    // outside -90 to 90 and is kept, while 26 lies inside and becomes 180.
    const int capAngle = (q >= s.keepLow && q <= s.keepHigh) == s.keepInside ? q : s.flatAngle;
    const FilthSlope* slope = &s.other;
    float angle = float(s.otherTurns ? capAngle : s.flatAngle);
    // The classes within a side are distinct, so at most one row matches. A match replaces the
    // rounded angle with the exact one, which the strip needs to meet the slope's ends; the caps
    // keep capAngle.
    for (const FilthSlope& candidate : s.slopes)
        if (candidate.q == q) {
            slope = &candidate;
            angle = shape.exactAngle;
        }
    for (unsigned i = 0; i < slope->strips; ++i) {
        const FilthStrip& t = slope->strip[i];
        // The second piece of a 45-degree slope gets a frame other than the first: variation frame
        // 1 pairs with 3, and 4 wraps round to 1. Filth uses palette 0 whatever the tile's own
        // palette is.
        DrawTopper(layer, sub, sprite, 0, t.nextFrame ? 1 + (m + 1) % 5 : m, t.offX[h], t.offY[h], 0, t.width,
                   t.scale, angle, x + t.dx[h], y + t.dy[h], t.firstEnd ? endA : 0, t.secondEnd ? endB : 0);
    }
    // Byte 10 packs two cap bits per side, with the top in the lowest pair. A value of 0x0c gives
    // the bottom both caps and the other sides none.
    const unsigned caps = f.bytes[10] >> (2 * (side & 3));
    if (caps & 1u)
        DrawTopperEnd(layer, sub, sprite, 0, s.swapCaps ? secondCap : firstCap, x + slope->cap1[0],
                      y + slope->cap1[1], s.capScale, capAngle);
    if (caps & 2u)
        DrawTopperEnd(layer, sub, sprite, 0, s.swapCaps ? firstCap : secondCap, x + slope->cap2[0],
                      y + slope->cap2[1], s.capScale, capAngle);
}

// ---- the pass -------------------------------------------------------------------

void lmScene::DrawTiles(unsigned firstLayer, unsigned lastLayer, bool showEmpty)
{
    // The layer count is tested here because layerCount - 1 below would wrap round for 0.
    if (!streaming || !renderScene || layerCount == 0)
        return;
    // The last layer bounds the loop, so a request up to 0xffffffff ends.
    lastLayer = std::min(lastLayer, layerCount - 1);
    // Zoomed out, the pass is cut down to the default collision layer and the filth layer, without
    // edges or filth, and loaded tiles use body frame 0.
    const bool zoomedOut = cameras[0].zoom < 0.2f;
    const lmCamera& camera = cameras[size_t(currentCamera)];
    lmSceneRegionManager* regions = streaming->GetRegionManager();
    for (unsigned layer = firstLayer; layer <= lastLayer; ++layer) {
        // Sub-layer 10 holds the bodies, but its visibility decides for the whole layer: edges and
        // filth on sub-layers 11 to 15 are skipped with it.
        if (!renderScene->GetSubLayerVisible(layer, 10))
            continue;
        if (zoomedOut && layer != defaultCollisionLayer && layer != kFilthLayer)
            continue;
        // A parallax scale or zoom of 0 would make the view endless: both stop at 0.01.
        const float s = std::max(GetSubLayerScale(layer, 10), 0.01f);
        // The size is in tiles with 6 to spare: a width of 1280 gives 26 + 6 = 32, and a scale of
        // 0.5 doubles that to 64.
        const int w = LmSaturatingInt(float(lmRenderer::GetViewportEmuWidth() / 48 + 6) / s);
        const int h = LmSaturatingInt(float(lmRenderer::GetViewportEmuHeight() / 48 + 6) / s);
        // The factor 1 / 48 puts the bounds in tiles to match w and h. Rounding outwards below
        // keeps tiles that are partly in view.
        const lmRectangle<float> view = camera.GetBounds(float(w), float(h), 1.0f / kTile, 0.01f);
        const int left = LmSaturatingInt(std::floor(view.left)), right = LmSaturatingInt(std::ceil(view.right));
        const int top = LmSaturatingInt(std::floor(view.top)), bottom = LmSaturatingInt(std::ceil(view.bottom));
        const int side = int(kSegmentTiles);
        for (int sy = LmFloorDiv(top, side); sy <= LmFloorDiv(bottom, side); ++sy) {
            for (int sx = LmFloorDiv(left, side); sx <= LmFloorDiv(right, side); ++sx) {
                lmSceneSegment* segment = streaming->GetSegment(sx, sy);
                if (!segment) {
                    // A segment that is not loaded is skipped in normal view. Zoomed out, a
                    // rectangle over its full 768 units stands in for it if the region has data
                    // for it.
                    if (!zoomedOut || !regions)
                        continue;
                    lmSceneRegion* region = regions->GetRegionAtSegment(sx, sy, false);
                    if (region && region->GetSegmentBinary(sx, sy))
                        renderScene->DrawRectangle(kFilthLayer, 10, 768.0f * float(sx), 768.0f * float(sy),
                                                   768.0f * float(sx + 1), 768.0f * float(sy + 1), 0.0f,
                                                   kZoomedOutColour);
                    continue;
                }
                if (!segment->HasLayer(layer))
                    continue;
                const lmSceneTileData* tiles = segment->LayerTiles(layer);
                if (!tiles)
                    continue;
                // Clips the segment to the view with the upper ends left out, so neighbouring
                // segments do not draw a tile twice. A segment that only touches the view's end
                // gets an empty range.
                const int x0 = std::max(left, sx * side), x1 = std::min(right, (sx + 1) * side);
                const int y0 = std::max(top, sy * side), y1 = std::min(bottom, (sy + 1) * side);
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        // Tiles are stored row by row in local coordinates. In segment -1, x = -3
                        // becomes column 13.
                        const lmSceneTileData& tile = tiles[(x - sx * side) + side * (y - sy * side)];
                        if (tile.IsSolid())
                            DrawOneTile(layer, x, y, tile, zoomedOut, showEmpty);
                    }
            }
        }
    }
}

void lmScene::DrawOneTile(unsigned layer, int x, int y, const lmSceneTileData& tile, bool zoomedOut,
                          bool showEmpty)
{
    // Stays 0 when zoomed out, which saves the hash and gives the bodies frame 0.
    uint32_t v = 0;
    if (!zoomedOut) {
        // Logical shifts: the four tiles of a 2 x 2 block share xk and yk.
        const uint32_t xk = (uint32_t(x) >> 1) ^ 0x2deb598bu, yk = (uint32_t(y) >> 1) ^ 0xdc1ed695u;
        // The hash depends on the block and layer alone, so a tile keeps its look from frame to
        // frame, and the four quarters of a block come from the same sprite frame and fit
        // together.
        v = xk + (yk >> 1) + LmPositionHash(xk, yk, layer ^ 0xa292e2afu);
    }
    const unsigned sprite = GetTileSprite(tile.GetSpriteSet(), tile.GetSpriteTile());
    if (sprite == 0) {
        if (showEmpty)
            renderScene->DrawRectangle(layer, 10, kTile * float(x), kTile * float(y), kTile * float(x + 1),
                                       kTile * float(y + 1), 0.0f, kEmptyTileColour);
        // Without a sprite there are no edges and no filth either, even when showEmpty has drawn
        // the rectangle.
        return;
    }
    const unsigned palette = tile.GetSpritePalette();
    // Frames 0 to 14 of a tile sprite are bodies; the frames from 15 on belong to the edges.
    DrawTile(layer, 10, sprite, v % 15, palette, x, y, tile);
    if (zoomedOut)
        return;
    // Edge frames come in groups of five: first cap, three strips, second cap. The top uses 15 to
    // 19, the bottom 20 to 24, and both sides share 25 to 29. Dividing v by a different number for
    // each edge keeps their strip choices from moving in step.
    DrawEdgeTop(layer, 13, sprite, palette, 15, 19, 16 + (v / 432) % 3, x, y, tile);
    DrawEdgeBottom(layer, 12, sprite, palette, 20, 24, 21 + (v / 632) % 3, x, y, tile);
    DrawEdgeLeft(layer, 11, sprite, palette, 25, 29, 26 + (v / 728) % 3, x, y, tile);
    DrawEdgeRight(layer, 11, sprite, palette, 25, 29, 26 + (v / 152) % 3, x, y, tile);
    // FilthAt reads records from kFilthLayer, so tiles of other layers must stop here or they
    // would show that layer's filth.
    if (layer != kFilthLayer)
        return;
    const lmSceneTileFilth filth = FilthAt(streaming, x, y);
    if (filth.GetSides() == 0)
        return;
    // Hashed per tile, not per block, so the filth does not repeat in pairs as the bodies do.
    const uint32_t hash = LmPositionHash(uint32_t(x), uint32_t(y), 0xb162aebau);
    const unsigned divisors[4] = {1254, 533, 632, 862};
    for (unsigned sideIndex = 0; sideIndex < 4; ++sideIndex) {
        const unsigned n = filth.GetSide(sideIndex);
        if (n == 0)
            continue;
        // Spikes sit above filth.
        const unsigned sub = n <= 8 ? 14 : 15;
        // The side value is used directly as the slot that SPRITE_SetFilthIndex filled: 3 is the
        // filth of set index 3, and 11 its spikes.
        const unsigned fs = GetFilthSprite(n), variation = hash / divisors[sideIndex];
        switch (sideIndex) {
        case 0: DrawFilthTop(layer, sub, fs, 0, 6, variation, x, y, tile); break;
        case 1: DrawFilthBottom(layer, sub, fs, 0, 6, variation, x, y, tile); break;
        // The left and right sides pass the cap frames the other way round, 6 before 0, while
        // their cap bits still go from the upper corner to the lower one.
        case 2: DrawFilthLeft(layer, sub, fs, 6, 0, variation, x, y, tile); break;
        default: DrawFilthRight(layer, sub, fs, 6, 0, variation, x, y, tile); break;
        }
    }
}
