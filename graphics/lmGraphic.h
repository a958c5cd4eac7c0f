#pragma once
// One textured quad: four vertices (top-left, top-right, bottom-right,
// bottom-left of the source rectangle) and a packed material. Built on the
// caller's stack, copied into a render scene's layer chunk.
#include "core/lmRectangle.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "graphics/lmGraphicMaterial.h"
#include "graphics/lmGraphicVertex.h"

#include <cstdint>

class lmSprite;
struct lmSpriteFrame;

class lmGraphic {
public:
    lmGraphic();

    void SetAsRectangle(const lmTransform& t);
    void SetAsTriangle(lmVector2*, const lmTransform&) {}
    void SetAsSprite(const lmSprite* sprite, unsigned frame, const lmTransform& t);
    // One piece of a frame, in page pixels; sets `page`.
    void SetAsSpriteSub(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned piece, const lmTransform& t);
    void SetAsSpriteCroppedSub(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned piece, unsigned,
                               lmVector2 crop[4]);
    void SetAsSpriteCroppedSub(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned piece,
                               const lmTransform& t, lmVector2 crop[4]);
    void SetAsSpriteCropped(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned, lmVector2 crop[4]);
    void SetAsSpriteCropped(const lmSprite* sprite, const lmSpriteFrame* frame, unsigned, const lmTransform& t,
                            lmVector2 crop[4]);

    // Stores m and the colour; tinted/blended flags follow the colour and technique.
    void SetMaterial(lmGraphicMaterial m, unsigned colour);
    void SetAlphaBlend(bool on);
    void UpdateMaterialFlags() {}
    void SetColour(unsigned colour);

    lmRectangle<float> GetAabb() const;
    void Transform(const lmTransform& t);
    void SetUvScreen();
    // The renderer's depth: z into every vertex, w = 1.
    void SetDepth(float z)
    {
        for (lmGraphicVertex& v : vertices) {
            v.position.z = z;
            v.position.w = 1.0f;
        }
    }
    void AddUvOffset(const lmVector2& d);
    void PadForHalfSize();

    void DistortLeftByAngle(float degrees);
    void DistortRightByAngle(float degrees);
    void DistortAboveByAngle(float degrees);
    void DistortBelowByAngle(float degrees);

    lmGraphic* next = nullptr;
    uint32_t page = 0;
    lmGraphicMaterial material;
    lmGraphicVertex vertices[4];

private:
    void SetCorners(float left, float top, float right, float bottom, const lmTransform& t);
    void SetUvs(float left, float top, float right, float bottom);
    void SetWhite();
    // Clamps the untransformed corners against the crop quad; UVs follow.
    void Crop(const lmVector2 crop[4]);
};

// i / 255 for every byte value: the same floats as dividing each time.
struct lmByteFractions {
    float value[256] = {};
    constexpr lmByteFractions();
};
extern const lmByteFractions kLmByteFractions;

// 0xAARRGGBB as red, green, blue, alpha in 0..1.
inline lmVector4 LmColourToVector4(unsigned c)
{
    const float* f = kLmByteFractions.value;
    return {f[(c >> 16) & 0xFF], f[(c >> 8) & 0xFF], f[c & 0xFF], f[c >> 24]};
}
