// The drawing operations of a render scene: sprites, glyphs, flat and
// gradient rectangles, lines, glass and trails, each turned into quads.
#include "graphics/lmRenderScene.h"

#include "core/LmMath.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdlib>

#include <xmmintrin.h>

namespace {
// Texture ids of the renderer's own textures, registered first.
const uint16_t kNoiseTexture = 1;
const uint16_t kRenderTarget1 = 2;
const uint16_t kRenderTarget0 = 3;

// A sprite piece's corners, top-left, top-right, bottom-right, bottom-left,
// through the sprite's transform and then the sub-layer's, four at a time:
// lane k computes exactly what lmTransform's scalar operators compute for
// corner k, in the same order, so the positions are the same floats.
class SpriteCorners {
public:
    SpriteCorners(const lmTransform& sprite, const lmTransform& layer)
        : a(sprite), b(layer)
    {
    }
    // False when the quad lies entirely outside the clip square (the cull
    // of AddGraphicToLayer, on the same bounds).
    bool Place(const lmSpriteSub& s, __m128* xs, __m128* ys) const
    {
        const float left = float(s.left + s.x), top = float(s.top + s.y);
        const float right = float(s.right + s.x), bottom = float(s.bottom + s.y);
        const __m128 px = _mm_setr_ps(left, right, right, left);
        const __m128 py = _mm_setr_ps(top, top, bottom, bottom);
        const __m128 x1 = a.X(px, py), y1 = a.Y(px, py);
        const __m128 x = b.X(x1, y1), y = b.Y(x1, y1);
        *xs = x;
        *ys = y;
        // Without NaN, "the smallest x is above 1" is "every x is above 1".
        if (_mm_movemask_ps(_mm_cmpunord_ps(x, y)) == 0) {
            const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
            // Or-ed as ints, not with ||: all four tests run, without a branch each.
            const int beyond = int(_mm_movemask_ps(_mm_cmpgt_ps(x, one)) == 15) |
                               int(_mm_movemask_ps(_mm_cmplt_ps(x, minusOne)) == 15) |
                               int(_mm_movemask_ps(_mm_cmpgt_ps(y, one)) == 15) |
                               int(_mm_movemask_ps(_mm_cmplt_ps(y, minusOne)) == 15);
            return !beyond;
        }
        return !OutsideWithNaN(x, y);
    }

private:
    // The bounds as lmGraphic::GetAabb takes them, corner by corner, where
    // a NaN corner decides what min and max give.
    static bool OutsideWithNaN(__m128 x, __m128 y)
    {
        alignas(16) float fx[4], fy[4];
        _mm_store_ps(fx, x);
        _mm_store_ps(fy, y);
        float minX = fx[0], maxX = fx[0], minY = fy[0], maxY = fy[0];
        for (int k = 1; k < 4; ++k) {
            minY = std::min(minY, fy[k]);
            maxY = std::max(maxY, fy[k]);
            minX = std::min(minX, fx[k]);
            maxX = std::max(maxX, fx[k]);
        }
        return minX > 1.0f || maxX < -1.0f || minY > 1.0f || maxY < -1.0f;
    }
    struct Lanes {
        __m128 xx, xy, yx, yy, px, py;
        explicit Lanes(const lmTransform& t)
            : xx(_mm_set1_ps(t.matrix.xx)), xy(_mm_set1_ps(t.matrix.xy)), yx(_mm_set1_ps(t.matrix.yx)),
              yy(_mm_set1_ps(t.matrix.yy)), px(_mm_set1_ps(t.position.x)), py(_mm_set1_ps(t.position.y))
        {
        }
        // (xx * x + yx * y) + px and (xy * x + yy * y) + py.
        __m128 X(__m128 x, __m128 y) const { return _mm_add_ps(_mm_add_ps(_mm_mul_ps(xx, x), _mm_mul_ps(yx, y)), px); }
        __m128 Y(__m128 x, __m128 y) const { return _mm_add_ps(_mm_add_ps(_mm_mul_ps(xy, x), _mm_mul_ps(yy, y)), py); }
    };
    Lanes a, b;
};

// Whether a sprite piece lies surely outside the clip square, from its
// position alone: whatever the sprite's turn, its corners lie within the
// piece's reach (|sx| |px| + |sy| |py| at most, over the corners (px, py),
// as the turn's sine and cosine never exceed 1 by more than rounding) of
// its position, so in clip space within a box around the position's image.
// A box beyond one side of the square by more than the rounding of the
// exact corners can come to has every exact corner beyond that side: the
// verdict SpriteCorners::Place gives, without the turn or the transforms.
// Only for moderate numbers, where the exact corners cannot overflow into
// infinities and NaN (whose verdict Place takes its own way), and for a
// finite turn; a NaN anywhere fails every comparison and decides nothing.
class SpriteBound {
public:
    // (cx, cy): the position through the layer's transform, Centre.
    SpriteBound(float x, float y, float degrees, float sx, float sy, const lmTransform& layer, float cx, float cy)
        : x(x), y(y), sx(sx), sy(sy), layer(layer), finiteTurn(std::fabs(degrees) <= FLT_MAX), cx(cx), cy(cy)
    {
    }
    static float CentreX(float x, float y, const lmTransform& layer)
    {
        return layer.matrix.xx * x + layer.matrix.yx * y + layer.position.x;
    }
    static float CentreY(float x, float y, const lmTransform& layer)
    {
        return layer.matrix.xy * x + layer.matrix.yy * y + layer.position.y;
    }
    bool SurelyOutside(const lmSpriteSub& s) const
    {
        const float spreadX = std::fabs(layer.matrix.xx) + std::fabs(layer.matrix.yx);
        const float spreadY = std::fabs(layer.matrix.xy) + std::fabs(layer.matrix.yy);
        const int ax = std::max(std::abs(s.left + s.x), std::abs(s.right + s.x));
        const int ay = std::max(std::abs(s.top + s.y), std::abs(s.bottom + s.y));
        // The reach, widened for sines a little past 1.
        const float reach = (std::fabs(sx) * float(ax) + std::fabs(sy) * float(ay)) * 1.0001f;
        const float ex = spreadX * reach, ey = spreadY * reach;
        const float around = std::fabs(x) + std::fabs(y) + reach;
        const float sizeX = spreadX * around + std::fabs(layer.position.x);
        const float sizeY = spreadY * around + std::fabs(layer.position.y);
        if (!(sizeX < 1e30f && sizeY < 1e30f) || !finiteTurn)
            return false;
        // The exact corners' rounding, and this bound's own, are far below
        // a ten-thousandth of the sizes of the terms summed.
        const float wideX = ex + sizeX * 1e-4f + 1e-6f, wideY = ey + sizeY * 1e-4f + 1e-6f;
        return cx - wideX > 1.0f || cx + wideX < -1.0f || cy - wideY > 1.0f || cy + wideY < -1.0f;
    }

private:
    float x, y, sx, sy;
    const lmTransform& layer;
    bool finiteTurn;
    float cx, cy;
};

// The four vertices of a quad from its corners' lanes: position (x, y, 0, 0),
// texture coordinates (u, v, 0, 0) and one colour.
inline void WriteVertices(lmGraphic* q, __m128 xs, __m128 ys, __m128 us, __m128 vs, __m128 colour)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128 xy01 = _mm_unpacklo_ps(xs, ys), xy23 = _mm_unpackhi_ps(xs, ys);
    const __m128 uv01 = _mm_unpacklo_ps(us, vs), uv23 = _mm_unpackhi_ps(us, vs);
    lmGraphicVertex* v = q->vertices;
    _mm_storeu_ps(&v[0].position.x, _mm_movelh_ps(xy01, zero));
    _mm_storeu_ps(&v[1].position.x, _mm_movehl_ps(zero, xy01));
    _mm_storeu_ps(&v[2].position.x, _mm_movelh_ps(xy23, zero));
    _mm_storeu_ps(&v[3].position.x, _mm_movehl_ps(zero, xy23));
    _mm_storeu_ps(&v[0].uv.x, _mm_movelh_ps(uv01, zero));
    _mm_storeu_ps(&v[1].uv.x, _mm_movehl_ps(zero, uv01));
    _mm_storeu_ps(&v[2].uv.x, _mm_movelh_ps(uv23, zero));
    _mm_storeu_ps(&v[3].uv.x, _mm_movehl_ps(zero, uv23));
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(&v[k].colour.x, colour);
}

// What lmSpriteBuffer::AddGraphicPage does to a quad's texture coordinates,
// on the four corners' lanes: the page made resident, the cell's offset
// added, and at half size the inset of lmGraphic::PadForHalfSize.
inline void MapIntoCell(lmSpriteBuffer* buffer, uint32_t page, lmSpriteSet* set, __m128* us, __m128* vs)
{
    lmVector2 d;
    if (!buffer->RequirePageOffset(page, set, &d))
        return;
    *us = _mm_add_ps(*us, _mm_set1_ps(d.x));
    *vs = _mm_add_ps(*vs, _mm_set1_ps(d.y));
    if (buffer->GetScale() == 2) {
        *us = _mm_add_ps(*us, _mm_setr_ps(0.66f, -0.33f, -0.33f, 0.66f));
        *vs = _mm_add_ps(*vs, _mm_setr_ps(0.66f, 0.66f, -0.33f, -0.33f));
    }
}

bool IsWhite(unsigned colour) { return (colour & 0xFFFFFFu) == 0xFFFFFFu; }
bool IsTranslucent(unsigned colour) { return (colour >> 24) < 0xFFu; }
}

lmTransform lmRenderScene::RectangleTransform(float x1, float y1, float x2, float y2, float rotation)
{
    return lmTransform((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, rotation, x2 - x1, y2 - y1);
}

bool lmRenderScene::DrawSprite(unsigned layer, unsigned sub, unsigned spriteId, unsigned frame,
                               lmGraphicShader technique, unsigned palette, unsigned colour, lmSpriteBuffer* buffer,
                               float x, float y, float rotation, float sx, float sy)
{
    if (!spriteManager || !renderer) {
        ReportDetached("drawing a sprite");
        return false;
    }
    const lmRenderLayerProperties& props = properties[PropIndex(layer, sub)];
    if (!props.visible)
        return false;
    const lmSprite* sprite = spriteManager->GetSprite(spriteId);
    if (!sprite || sprite->GetFrameCount() == 0)
        return false;
    const lmSpriteFrame* f = sprite->GetFrame(frame, palette);
    if (!f)
        return false;
    const float d = props.drawScale;
    const lmTransform layerTransform = LayerTransform(props);
    // Nothing more to do for a sprite none of whose pieces can show, as
    // most of a particle pool's far from the view (see SpriteBound). A box
    // around a position inside the square meets it: most sprites drawn take
    // only that test.
    const float cx = SpriteBound::CentreX(x, y, layerTransform), cy = SpriteBound::CentreY(x, y, layerTransform);
    if (std::fabs(cx) > 1.0f || std::fabs(cy) > 1.0f) {
        const SpriteBound bound(x, y, rotation, sx * d, sy * d, layerTransform, cx, cy);
        bool mayShow = false;
        for (uint32_t i = 0; i < f->pieceCount && !mayShow; ++i) {
            const uint32_t index = f->firstPiece + i;
            mayShow = index < sprite->GetPieceCount() && !bound.SurelyOutside(sprite->pieces[index]);
        }
        if (!mayShow)
            return false;
    }
    const lmTransform t(x, y, rotation, sx * d, sy * d);
    uint8_t flags = 0;
    if (!IsWhite(colour) || technique == LM_SHADER_FLAT_COLOUR)
        flags |= LM_MATERIAL_TINTED;
    if (IsTranslucent(colour) || technique == LM_SHADER_FLAT_COLOUR || f->blend)
        flags |= LM_MATERIAL_BLENDED;
    // What AddGraphicToLayer would do to each piece's quad, done once: the
    // sub-layer's fog, its transform and its chunk chain. Each piece is then
    // built straight into its chunk slot, as the copy it would have made.
    const lmGraphicMaterial material(buffer ? buffer->GetTextureId() : 0, technique, flags, props.fogColour);
    const bool blended = (flags & LM_MATERIAL_BLENDED) != 0;
    const SpriteCorners corners(t, layerTransform);
    const unsigned chunkIndex = ChunkIndex(layer, sub);
    const lmVector4 colourVector = LmColourToVector4(colour);
    const __m128 tint = _mm_loadu_ps(&colourVector.x);
    lmSpriteSet* set = sprite->spriteSet;
    // Whether this thread fills the chains is asked once: after a claim
    // through the lock it does.
    bool filling = filler.load(std::memory_order_relaxed) == lmRenderer::ThisThread();
    bool added = false;
    for (uint32_t i = 0; i < f->pieceCount; ++i) {
        const uint32_t index = f->firstPiece + i;
        // A piece index outside the sprite's table names no picture.
        if (index >= sprite->GetPieceCount())
            continue;
        const lmSpriteSub s = sprite->pieces[index];
        __m128 xs, ys;
        if (!corners.Place(s, &xs, &ys))
            continue;
        // The chains are read only by the thread filling them.
        lmRenderLayer* last = filling ? lastChunks[chunkIndex] : nullptr;
        lmGraphic* q = last && !last->IsFull() ? last->Claim(blended) : nullptr;
        if (!q) {
            q = ClaimSlotInNewChunk(chunkIndex, blended);
            filling = q != nullptr;
        }
        if (!q)
            continue;
        added = true;
        q->next = nullptr;
        q->page = s.page;
        q->material = material;
        // Texture coordinates in page pixels, moved into the page's cell.
        __m128 us = _mm_setr_ps(float(s.left), float(s.right), float(s.right), float(s.left));
        __m128 vs = _mm_setr_ps(float(s.top), float(s.top), float(s.bottom), float(s.bottom));
        // The page cache is the frame's thread's: elsewhere the pages wait
        // for the frame.
        if (buffer && fillerPlacesPages)
            MapIntoCell(buffer, s.page, set, &us, &vs);
        else if (buffer)
            PlacePage(q, chunkIndex, buffer, set, false);
        WriteVertices(q, xs, ys, us, vs, tint);
    }
    return added;
}

void lmRenderScene::DrawGlyph(lmSpriteBuffer* buffer, unsigned layer, unsigned sub, unsigned spriteId,
                              unsigned frame, lmGraphicShader technique, unsigned colour, float x, float y,
                              float rotation, float sx, float sy)
{
    DrawSprite(layer, sub, spriteId, frame, technique, 0, colour, buffer, x, y, rotation, sx, sy);
}

bool lmRenderScene::AddFlat(unsigned layer, unsigned sub, lmGraphic& quad, unsigned colour)
{
    quad.material = lmGraphicMaterial(0, LM_SHADER_FLAT_COLOUR, LM_MATERIAL_TINTED | LM_MATERIAL_BLENDED);
    quad.SetColour(colour);
    return AddGraphicToLayer(&quad, layer, sub) != nullptr;
}

bool lmRenderScene::DrawRectangle(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2,
                                  float rotation, unsigned colour)
{
    lmGraphic quad;
    quad.SetAsRectangle(RectangleTransform(x1, y1, x2, y2, rotation));
    return AddFlat(layer, sub, quad, colour);
}

bool lmRenderScene::DrawGradient(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, unsigned c0,
                                 unsigned c1, unsigned c2, unsigned c3)
{
    lmGraphic quad;
    quad.SetAsRectangle(RectangleTransform(x1, y1, x2, y2, 0.0f));
    quad.material = lmGraphicMaterial(0, LM_SHADER_FLAT_COLOUR, LM_MATERIAL_TINTED | LM_MATERIAL_BLENDED);
    const unsigned colours[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; ++i)
        quad.vertices[i].colour = LmColourToVector4(colours[i]);
    return AddGraphicToLayer(&quad, layer, sub) != nullptr;
}

bool lmRenderScene::DrawGradientDithered(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2,
                                         unsigned c0, unsigned c1, unsigned c2, unsigned c3)
{
    lmGraphic quad;
    quad.SetAsRectangle(RectangleTransform(x1, y1, x2, y2, 0.0f));
    uint8_t flags = LM_MATERIAL_SCREEN_UV | LM_MATERIAL_TINTED;
    if (IsTranslucent(c0))
        flags |= LM_MATERIAL_BLENDED;
    quad.material = lmGraphicMaterial(kNoiseTexture, LM_SHADER_DITHERED_GRADIENT, flags);
    const unsigned colours[4] = {c0, c1, c2, c3};
    for (int i = 0; i < 4; ++i)
        quad.vertices[i].colour = LmColourToVector4(colours[i]);
    return AddGraphicToLayer(&quad, layer, sub) != nullptr;
}

bool lmRenderScene::DrawLine(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float width,
                             unsigned colour)
{
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float angle = std::atan2(dy, dx) * LM_DEGREES_PER_RADIAN;
    lmGraphic quad;
    quad.SetAsRectangle(lmTransform((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, angle, length, width));
    return AddFlat(layer, sub, quad, colour);
}

bool lmRenderScene::UpdateLastQuad(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2, float x3,
                                   float y3, float x4, float y4)
{
    // Only the thread filling the chains may touch their quads.
    if (filler.load(std::memory_order_relaxed) != lmRenderer::ThisThread())
        return false;
    const unsigned d = GetLayerDrawIndex(layer, sub);
    const unsigned i = d < drawIndexCount ? d : drawIndexCount - 1;
    lmRenderLayer* chunk = lastChunks[i];
    lmGraphic* quad = chunk ? chunk->GetLastGraphic() : nullptr;
    if (!quad)
        return false;
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    const bool transform = !(quad->material.GetFlags() & LM_MATERIAL_CLIP_SPACE);
    const lmTransform t = LayerTransform(properties[PropIndex(layer, sub)]);
    for (int k = 0; k < 4; ++k) {
        const lmVector2 p = transform ? t * lmVector2(xs[k], ys[k]) : lmVector2(xs[k], ys[k]);
        quad->vertices[k].position.x = p.x;
        quad->vertices[k].position.y = p.y;
    }
    return true;
}

void lmRenderScene::UpdateGlassTexture(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2,
                                       float rotation)
{
    lmGraphic quad;
    quad.SetAsRectangle(
        lmTransform((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, rotation, x2 - x1 + 10.0f, y2 - y1 + 10.0f));
    quad.material = lmGraphicMaterial(kRenderTarget0, LM_SHADER_BLUR_X, LM_MATERIAL_SCREEN_UV | LM_MATERIAL_BLENDED);
    AddGraphicToLayer(&quad, layer, sub);
}

void lmRenderScene::DrawRectangleGlass(unsigned layer, unsigned sub, float x1, float y1, float x2, float y2,
                                       float rotation, unsigned colour)
{
    UpdateGlassTexture(layer, sub, x1, y1, x2, y2, rotation);
    const lmTransform t = RectangleTransform(x1, y1, x2, y2, rotation);
    lmGraphic quad;
    quad.SetAsRectangle(t);
    uint8_t flags = LM_MATERIAL_SCREEN_UV;
    if (!IsWhite(colour))
        flags |= LM_MATERIAL_TINTED;
    if (IsTranslucent(colour))
        flags |= LM_MATERIAL_BLENDED;
    quad.material = lmGraphicMaterial(kRenderTarget1, LM_SHADER_GLASS, flags);
    quad.SetColour(colour);
    if (AddGraphicToLayer(&quad, layer, sub))
        glassDrawn.store(true, std::memory_order_relaxed);
    const lmVector2 c[4] = {t * lmVector2(-0.5f, -0.5f), t * lmVector2(0.5f, -0.5f), t * lmVector2(0.5f, 0.5f),
                            t * lmVector2(-0.5f, 0.5f)};
    for (int k = 0; k < 4; ++k)
        DrawLine(layer, sub, c[k].x, c[k].y, c[(k + 1) % 4].x, c[(k + 1) % 4].y, 2.0f, 0x0FFFFFFFu);
}

void lmRenderScene::AddMarker(uint16_t texture, uint8_t technique)
{
    lmGraphic quad;
    quad.SetAsRectangle(lmTransform(camera.x, camera.y, 0.0f, 1.0f, 1.0f));
    quad.material = lmGraphicMaterial(texture, technique, 0);
    AddGraphicToLayer(&quad, trailLayer, trailSubLayer);
}

void lmRenderScene::BeginTrail(unsigned layer, unsigned sub)
{
    trailLayer = ClampLayer(layer);
    trailSubLayer = ClampSub(sub);
    AddMarker(0, LM_SHADER_TRAIL_START);
}

void lmRenderScene::DrawTrailSprite(unsigned spriteId, unsigned frame, lmSpriteBuffer* buffer, unsigned colour,
                                    float a, float b, float c, float x, float y, float rotation, float sx, float sy)
{
    if (!spriteManager) {
        ReportDetached("drawing a trail sprite");
        return;
    }
    const lmSprite* sprite = spriteManager->GetSprite(spriteId);
    if (!sprite || sprite->GetFrameCount() == 0)
        return;
    const lmSpriteFrame* f = sprite->GetFrame(frame, 0);
    if (!f || f->pieceCount == 0)
        return;
    const float d = properties[PropIndex(trailLayer, trailSubLayer)].drawScale;
    const lmTransform t(x, y, rotation, sx * d, sy * d);
    uint8_t flags = 0;
    if (!IsWhite(colour))
        flags |= LM_MATERIAL_TINTED;
    if (IsTranslucent(colour) || f->blend)
        flags |= LM_MATERIAL_BLENDED;
    const float alpha = float(colour >> 24) / 255.0f;
    for (uint32_t i = 0; i < f->pieceCount; ++i) {
        lmGraphic quad;
        quad.SetAsSpriteSub(sprite, f, i, t);
        quad.material = lmGraphicMaterial(buffer ? buffer->GetTextureId() : 0, LM_SHADER_MAIN_TRAIL, flags);
        for (lmGraphicVertex& v : quad.vertices) {
            v.uv.z = a * c;
            v.uv.w = b * c;
            v.colour = lmVector4(v.position.x - x, v.position.y - (y - 48.0f), alpha, 1.0f);
        }
        lmGraphic* copy = AddGraphicToLayer(&quad, trailLayer, trailSubLayer, buffer, sprite->spriteSet);
        if (copy)
            copy->material.SetFogColour(colour | 0xFF000000u);
    }
}

void lmRenderScene::EndTrail()
{
    AddMarker(kRenderTarget1, LM_SHADER_TRAIL_END);
}
