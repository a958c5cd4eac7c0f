/*
 * Builds a quad's corners, texture coordinates and colours from a rectangle, a sprite frame or one
 * piece of a frame, then adjusts them in place. The SetAs functions with a body here set the
 * colour to white, so SetMaterial or SetColour has to come after them. The cropped variants lay
 * out an untransformed quad, clamp it with Crop and only then apply the transform. Null sprites or
 * frames and pieces out of range leave the quad as it was.
 */
#include "graphics/lmGraphic.h"

#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteFrame.h"

#include <algorithm>
#include <cmath>

// Built at compile time, so no static constructor runs before it is read.
constexpr lmByteFractions::lmByteFractions()
{
    // Both ends are exact: 0 gives 0.0 and 255 gives 1.0, so full alpha and plain white lose
    // nothing.
    for (int i = 0; i < 256; ++i)
        value[i] = float(i) / 255.0f;
}
// The extern declaration in the header gives this constant external linkage; without it a
// constexpr object would be local to this file.
constexpr lmByteFractions kLmByteFractions;

// Depth and w stay 0 until SetDepth writes them; the shape functions touch x and y only.
lmGraphic::lmGraphic()
{
    for (lmGraphicVertex& v : vertices) {
        v.position.z = 0.0f;
        v.position.w = 0.0f;
    }
}

void lmGraphic::SetWhite()
{
    for (lmGraphicVertex& v : vertices)
        v.colour = lmVector4(1.0f, 1.0f, 1.0f, 1.0f);
}

void lmGraphic::SetColour(unsigned colour)
{
    const lmVector4 c = LmColourToVector4(colour);
    for (lmGraphicVertex& v : vertices)
        v.colour = c;
}

// Writes the corners clockwise on screen from the top left, with y down. SetUvs uses the same
// order, and Crop, PadForHalfSize and the Distort functions rely on it by index.
void lmGraphic::SetCorners(float left, float top, float right, float bottom, const lmTransform& t)
{
    const lmVector2 p[4] = {t * lmVector2(left, top), t * lmVector2(right, top), t * lmVector2(right, bottom),
                            t * lmVector2(left, bottom)};
    for (int i = 0; i < 4; ++i) {
        vertices[i].position.x = p[i].x;
        vertices[i].position.y = p[i].y;
    }
}

void lmGraphic::SetUvs(float left, float top, float right, float bottom)
{
    const float u[4] = {left, right, right, left};
    const float v[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        vertices[i].uv.x = u[i];
        vertices[i].uv.y = v[i];
    }
}

// The unit square is centred on the origin, so t's scale is the full width and height and its
// translation is the centre.
void lmGraphic::SetAsRectangle(const lmTransform& t)
{
    SetCorners(-0.5f, -0.5f, 0.5f, 0.5f, t);
    SetUvs(0.0f, 0.0f, 1.0f, 1.0f);
    SetWhite();
}

void lmGraphic::SetAsSprite(const lmSprite* sprite, unsigned frame, const lmTransform& t)
{
    if (!sprite)
        return;
    const lmSpriteFrame* f = sprite->GetFrameAny(frame);
    if (!f)
        return;
    SetCorners(f->bounds.left, f->bounds.top, f->bounds.right, f->bounds.bottom, t);
    // The sprite's virtual position shifts the whole texture rectangle in steps of 100: with
    // virtualX = 3, a virtualRect.left of 5 becomes u = 305.
    const float ox = float(sprite->virtualX) * 100.0f, oy = float(sprite->virtualY) * 100.0f;
    SetUvs(f->virtualRect.left + ox, f->virtualRect.top + oy, f->virtualRect.right + ox,
           f->virtualRect.bottom + oy);
    SetWhite();
}

void lmGraphic::SetAsSpriteSub(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned piece,
                               const lmTransform& t)
{
    if (!sprite || !frame || sprite->GetFrameCount() == 0)
        return;
    const uint32_t index = frame->firstPiece + piece;
    // A piece index outside the sprite's table would read past it.
    if (index >= sprite->GetPieceCount())
        return;
    const lmSpriteSub s = sprite->GetSpriteSub(index);
    page = s.page;
    // The texture rectangle moved by (x, y) is also the shape, so one unit is one texel. With left
    // 10, right 30 and x = -20, the corners run from -10 to 10 while u runs from 10 to 30.
    SetCorners(float(s.left + s.x), float(s.top + s.y), float(s.right + s.x), float(s.bottom + s.y), t);
    SetUvs(s.left, s.top, s.right, s.bottom);
    SetWhite();
}

void lmGraphic::Crop(const lmVector2 crop[4])
{
    auto clamp = [this](int i, float x, float y) {
        lmGraphicVertex& v = vertices[i];
        // The texture coordinate moves as far as the corner does, which holds only while one unit
        // is one texel and no transform has been applied. A left corner at x = -10 with u = 10,
        // cropped at -4, ends at u = 16.
        v.uv.x += x - v.position.x;
        v.uv.y += y - v.position.y;
        v.position.x = x;
        v.position.y = y;
    };
    const lmVector4 p0 = vertices[0].position, p1 = vertices[1].position, p2 = vertices[2].position,
                    p3 = vertices[3].position;
    // Each corner can only move inwards: left edges take the larger x, right edges the smaller,
    // and likewise top and bottom in y.
    clamp(0, std::max(p0.x, crop[0].x), std::max(p0.y, crop[0].y));
    clamp(1, std::min(p1.x, crop[1].x), std::max(p1.y, crop[1].y));
    clamp(2, std::min(p2.x, crop[2].x), std::min(p2.y, crop[2].y));
    clamp(3, std::max(p3.x, crop[3].x), std::min(p3.y, crop[3].y));
}

void lmGraphic::SetAsSpriteCroppedSub(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned piece, unsigned,
                                      lmVector2 crop[4])
{
    if (!sprite || !frame || sprite->GetFrameCount() == 0 || frame->firstPiece + piece >= sprite->GetPieceCount())
        return;
    SetAsSpriteSub(sprite, frame, piece, lmTransform::IDENTITY);
    Crop(crop);
}

void lmGraphic::SetAsSpriteCroppedSub(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned piece,
                                      const lmTransform& t, lmVector2 crop[4])
{
    // The inner call's checks are repeated here because it returns nothing: without them,
    // Transform would still move a quad that the inner call had left alone.
    if (!sprite || !frame || sprite->GetFrameCount() == 0 || frame->firstPiece + piece >= sprite->GetPieceCount())
        return;
    SetAsSpriteCroppedSub(sprite, frame, piece, 0u, crop);
    Transform(t);
}

void lmGraphic::SetAsSpriteCropped(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned, lmVector2 crop[4])
{
    if (!sprite || !frame || sprite->GetFrameCount() == 0)
        return;
    SetCorners(frame->bounds.left, frame->bounds.top, frame->bounds.right, frame->bounds.bottom,
               lmTransform::IDENTITY);
    const float ox = float(sprite->virtualX) * 100.0f, oy = float(sprite->virtualY) * 100.0f;
    SetUvs(frame->virtualRect.left + ox, frame->virtualRect.top + oy, frame->virtualRect.right + ox,
           frame->virtualRect.bottom + oy);
    SetWhite();
    Crop(crop);
}

void lmGraphic::SetAsSpriteCropped(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned u,
                                   const lmTransform& t, lmVector2 crop[4])
{
    if (!sprite || !frame || sprite->GetFrameCount() == 0)
        return;
    // The crop corners are in the frame's own untransformed space, so cropping has to come before
    // the transform.
    SetAsSpriteCropped(sprite, frame, u, crop);
    Transform(t);
}

// Flags already in m are kept and only added to. With technique 1, 0xFFFFFFFF adds nothing,
// 0x80FFFFFF adds blended and 0xFFFF0000 adds tinted; technique 0 gets both whatever the colour.
void lmGraphic::SetMaterial(lmGraphicMaterial m, unsigned colour)
{
    material = m;
    SetColour(colour);
    const bool untextured = m.GetTechnique() == 0;
    if ((colour & 0xFFFFFFu) != 0xFFFFFFu || untextured)
        material.AddFlags(LM_MATERIAL_TINTED);
    if ((colour >> 24) < 0xFFu || untextured)
        material.AddFlags(LM_MATERIAL_BLENDED);
}

// Passing false changes nothing: a blended flag that SetMaterial added for a translucent colour
// stays.
void lmGraphic::SetAlphaBlend(bool on)
{
    if (on)
        material.AddFlags(LM_MATERIAL_BLENDED);
}

lmRectangle<float> lmGraphic::GetAabb() const
{
    // Starting from the first vertex rather than from zero keeps the origin out of a box that does
    // not contain it.
    lmRectangle<float> r(vertices[0].position.y, vertices[0].position.x, vertices[0].position.y,
                         vertices[0].position.x);
    for (int i = 1; i < 4; ++i) {
        r.top = std::min(r.top, vertices[i].position.y);
        r.bottom = std::max(r.bottom, vertices[i].position.y);
        r.left = std::min(r.left, vertices[i].position.x);
        r.right = std::max(r.right, vertices[i].position.x);
    }
    return r;
}

void lmGraphic::Transform(const lmTransform& t)
{
    for (lmGraphicVertex& v : vertices) {
        const lmVector2 p = t * lmVector2(v.position.x, v.position.y);
        v.position.x = p.x;
        v.position.y = p.y;
    }
}

// Maps clip space -1..1 to 0..1, so x = -1 gives 0 and x = 0 gives 0.5. Positions must already be
// in clip space.
void lmGraphic::SetUvScreen()
{
    for (lmGraphicVertex& v : vertices) {
        v.uv.x = v.position.x * 0.5f + 0.5f;
        v.uv.y = v.position.y * 0.5f + 0.5f;
    }
}

void lmGraphic::AddUvOffset(const lmVector2& d)
{
    for (lmGraphicVertex& v : vertices) {
        v.uv.x += d.x;
        v.uv.y += d.y;
    }
}

void lmGraphic::PadForHalfSize()
{
    // Pulls left and top in by 0.66 and right and bottom by 0.33: u from 10 to 20 becomes 10.66 to
    // 19.67.
    static const float pad[4][2] = {{0.66f, 0.66f}, {-0.33f, 0.66f}, {-0.33f, -0.33f}, {0.66f, -0.33f}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].uv.x += pad[i][0];
        vertices[i].uv.y += pad[i][1];
    }
}

namespace {
// 57.295776 is the number of degrees in a radian.
float SkewTan(float degrees) { return std::tan(degrees / 57.295776f); }
}

// Slants the left edge by each corner's y, with the absolute tangent added to push it outwards. On
// the unit square at 45 degrees, the top left x goes from -0.5 to -1 and the bottom left to -2.5.
// The four Distort functions read current positions, so combining them depends on the order of
// calls.
void lmGraphic::DistortLeftByAngle(float degrees)
{
    const float t = SkewTan(degrees), a = std::fabs(t);
    vertices[0].position.x -= vertices[0].position.y * t + a;
    vertices[3].position.x -= t * vertices[3].position.y + 1.5f * a;
}

void lmGraphic::DistortRightByAngle(float degrees)
{
    const float t = SkewTan(degrees), a = std::fabs(t);
    // Subtracting the absolute tangent inside the bracket pushes right: on the unit square at 45
    // degrees, x = 0.5 becomes 2 at the top and 1.5 at the bottom.
    vertices[1].position.x -= vertices[1].position.y * t - a;
    vertices[2].position.x -= t * vertices[2].position.y - 1.5f * a;
}

void lmGraphic::DistortAboveByAngle(float degrees)
{
    const float t = SkewTan(degrees), a = std::fabs(t);
    vertices[0].position.y -= vertices[0].position.x * t + a;
    vertices[1].position.y -= t * vertices[1].position.x + 1.5f * a;
}

void lmGraphic::DistortBelowByAngle(float degrees)
{
    const float t = SkewTan(degrees), a = std::fabs(t);
    vertices[3].position.y -= vertices[3].position.x * t - a;
    vertices[2].position.y -= t * vertices[2].position.x - 1.5f * a;
}
