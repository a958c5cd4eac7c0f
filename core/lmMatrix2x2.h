#pragma once
// 2x2 float matrix, column-major: (xx, xy) is the image of the x axis and
// (yx, yy) the image of the y axis. Script value type "matrix2x2" (layout only).
#include "core/LmMath.h"
#include "core/lmVector2.h"
#include "core/lmVector4.h"

#include <type_traits>

class lmMatrix2x2 {
public:
    float xx = 1.0f;
    float xy = 0.0f;
    float yx = 0.0f;
    float yy = 1.0f;

    static const lmMatrix2x2 IDENTITY;

    // Default is the identity.
    constexpr lmMatrix2x2() = default;
    constexpr lmMatrix2x2(float xx_, float xy_, float yx_, float yy_) : xx(xx_), xy(xy_), yx(yx_), yy(yy_) {}
    // Scales by (sx, sy), then turns by degrees: clockwise on the y-down
    // screen. Uses the engine's fast sine so results match everywhere.
    // Inline always: a turned sprite's corners wait on it.
    __attribute__((always_inline)) lmMatrix2x2(float degrees, float sx, float sy)
    {
        const float a = -degrees / LM_DEGREES_PER_RADIAN;
        float s, c;
        LmFastSinCos(a, &s, &c);
        xx = sx * c;
        xy = -sx * s;
        yx = sy * s;
        yy = sy * c;
    }

    constexpr lmVector2 operator*(const lmVector2& p) const { return {xx * p.x + yx * p.y, xy * p.x + yy * p.y}; }
    // (A * B)(p) == A(B(p)).
    constexpr lmMatrix2x2 operator*(const lmMatrix2x2& b) const {
        return {xx * b.xx + yx * b.xy, xy * b.xx + yy * b.xy,
                xx * b.yx + yx * b.yy, xy * b.yx + yy * b.yy};
    }

    constexpr bool operator==(const lmMatrix2x2& o) const {
        return xx == o.xx && xy == o.xy && yx == o.yx && yy == o.yy;
    }
    constexpr bool operator!=(const lmMatrix2x2& o) const { return !(*this == o); }

    constexpr lmVector4 ToVector4() const { return {xx, xy, yx, yy}; }
};

inline constexpr lmMatrix2x2 lmMatrix2x2::IDENTITY{1.0f, 0.0f, 0.0f, 1.0f};

static_assert(sizeof(lmMatrix2x2) == 16, "lmMatrix2x2 layout is shared with scripts and files");
static_assert(std::is_standard_layout<lmMatrix2x2>::value && std::is_trivially_copyable<lmMatrix2x2>::value,
              "lmMatrix2x2 must stay a plain value");
