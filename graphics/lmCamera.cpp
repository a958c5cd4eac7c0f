/*
 * Converts between world and view coordinates for a camera with position, rotation in degrees,
 * zoom and a scale per axis. Each method derives what it needs from the current fields and stores
 * nothing.
 */
#include "graphics/lmCamera.h"

#include "core/LmMath.h"

#include <algorithm>
#include <cmath>

namespace {
void SinCos(float degrees, float* s, float* c)
{
    const float radians = degrees / LM_DEGREES_PER_RADIAN;
    *s = lmFastSin(radians);
    *c = lmFastCos(radians);
}
}

// The offset is the negated product of the matrix and the camera position, which brings that
// position to the origin. Neither a nor b may be 0.
lmTransform lmCamera::GetTransform(float a, float b) const
{
    float s, c;
    SinCos(rotation, &s, &c);
    const float zx = zoom * scale_x, zy = zoom * scale_y;
    lmMatrix2x2 m(zx * c / a, zx * s / b, -zy * s / a, zy * c / b);
    const lmVector2 p(-(m.xx * x + m.yx * y), -(m.xy * x + m.yy * y));
    return lmTransform(m, p);
}

// Returns the upright box around the rotated view: 800 x 600 turned by 90 degrees reaches 300
// sideways and 400 up and down. A positive minScale keeps the divisors above 0; parallax moves
// only the centre.
lmRectangle<float> lmCamera::GetBounds(float w, float h, float parallax, float minScale) const
{
    float s, c;
    SinCos(rotation, &s, &c);
    const float a = w * 0.5f, b = h * 0.5f;
    const float horizontal =
        std::max(std::fabs(a * c - b * s), std::fabs(a * c + b * s)) / std::max(std::fabs(scale_x) * zoom, minScale);
    const float vertical =
        std::max(std::fabs(b * c + a * s), std::fabs(b * c - a * s)) / std::max(std::fabs(scale_y) * zoom, minScale);
    const float cx = x * parallax, cy = y * parallax;
    return lmRectangle<float>(cy - vertical, cx - horizontal, cy + vertical, cx + horizontal);
}

// Measures p from the view centre, undoes the rotation, then the scaling: 200 right of centre at
// zoom 2, unrotated and unscaled, is x + 100. Zoom and scales must not be 0.
lmVector2 lmCamera::GetSourcePosition(float w, float h, const lmVector2& p) const
{
    float s, c;
    SinCos(rotation, &s, &c);
    const float ox = p.x - w * 0.5f, oy = p.y - h * 0.5f;
    return lmVector2(x + (ox * c + oy * s) / (zoom * scale_x), y + (oy * c - ox * s) / (zoom * scale_y));
}

lmCamera lmLerp(const lmCamera& a, const lmCamera& b, float t)
{
    return lmCamera(lmLerp(a.x, b.x, t), lmLerp(a.y, b.y, t), lmLerp(a.zoom, b.zoom, t),
                    LmLerpAngleDegrees(a.rotation, b.rotation, t), lmLerp(a.scale_x, b.scale_x, t),
                    lmLerp(a.scale_y, b.scale_y, t));
}
