// The drawing operations of a render scene: sprites, glyphs, flat and
// gradient rectangles, lines, glass and trails, each turned into quads.
#include "graphics/lmRenderScene.h"

#include "core/LmMath.h"
#include "graphics/lmRenderLayer.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <cmath>

namespace {
// Texture ids of the renderer's own textures, registered first.
const uint16_t kNoiseTexture = 1;
const uint16_t kRenderTarget1 = 2;
const uint16_t kRenderTarget0 = 3;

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
    if (!spriteManager) {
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
    const lmTransform t(x, y, rotation, sx * d, sy * d);
    uint8_t flags = 0;
    if (!IsWhite(colour) || technique == LM_SHADER_FLAT_COLOUR)
        flags |= LM_MATERIAL_TINTED;
    if (IsTranslucent(colour) || technique == LM_SHADER_FLAT_COLOUR || f->blend)
        flags |= LM_MATERIAL_BLENDED;
    const lmGraphicMaterial material(buffer ? buffer->GetTextureId() : 0, technique, flags);
    bool added = false;
    for (uint32_t i = 0; i < f->pieceCount; ++i) {
        lmGraphic quad;
        quad.SetAsSpriteSub(sprite, f, i, t);
        quad.material = material;
        quad.SetColour(colour);
        lmGraphic* copy = AddGraphicToLayer(&quad, layer, sub);
        if (!copy)
            continue;
        added = true;
        if (buffer)
            buffer->AddGraphicPage(copy, sprite->spriteSet);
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
    AddGraphicToLayer(&quad, layer, sub);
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
        lmGraphic* copy = AddGraphicToLayer(&quad, trailLayer, trailSubLayer);
        if (!copy)
            continue;
        copy->material.SetFogColour(colour | 0xFF000000u);
        if (buffer)
            buffer->AddGraphicPage(copy, sprite->spriteSet);
    }
}

void lmRenderScene::EndTrail()
{
    AddMarker(kRenderTarget1, LM_SHADER_TRAIL_END);
}
