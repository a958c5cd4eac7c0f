#include "core/LmMath.h"

#include <cmath>
#include <cstdint>

float LmRoundf(float x) {
    return x < 0.0f ? std::ceil(x - 0.5f) : std::floor(x + 0.5f);
}

float minf(float a, float b) { return a < b ? a : b; }
float maxf(float a, float b) { return a > b ? a : b; }

lmVector2 lmLerp(const lmVector2& a, const lmVector2& b, float t) {
    return {lmLerp(a.x, b.x, t), lmLerp(a.y, b.y, t)};
}

lmVector3 lmLerp(const lmVector3& a, const lmVector3& b, float t) {
    return {lmLerp(a.x, b.x, t), lmLerp(a.y, b.y, t), lmLerp(a.z, b.z, t)};
}

lmRectangle<float> lmLerp(const lmRectangle<float>& a, const lmRectangle<float>& b, float t) {
    return {lmLerp(a.top, b.top, t), lmLerp(a.left, b.left, t), lmLerp(a.bottom, b.bottom, t),
            lmLerp(a.right, b.right, t)};
}

namespace {

// Wraps into [0, 360); double precision keeps large angles from drifting.
float WrapDegrees(double v) {
    return static_cast<float>(v - std::floor(v / 360.0) * 360.0);
}

// Truncates toward zero and keeps the low 8 bits; values outside int range
// (only possible with an absurd t) and NaN give 0 rather than undefined
// behaviour.
uint32_t BlendChannel(uint32_t c1, uint32_t c2, float t) {
    const float v = static_cast<float>(c1) * (1.0f - t) + static_cast<float>(c2) * t;
    if (!(v > -2147483648.0f && v < 2147483648.0f)) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu;
}

}  // namespace

float LmLerpAngleDegrees(float a, float b, float t) {
    if (std::fabs(a - b) < 180.0f) {
        return lmLerp(a, b, t);
    }
    float wa = WrapDegrees(a);
    float wb = WrapDegrees(b);
    if (std::fabs(wa - wb) < 180.0f) {
        return lmLerp(wa, wb, t);
    }
    // Still more than half a turn apart: lift the smaller one by a full turn.
    if (wa < wb) {
        wa += 360.0f;
    } else {
        wb += 360.0f;
    }
    return WrapDegrees(lmLerp(wa, wb, t));
}

uint32_t LmBlendColours(uint32_t c1, uint32_t c2, float t) {
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        result |= BlendChannel((c1 >> shift) & 0xFFu, (c2 >> shift) & 0xFFu, t) << shift;
    }
    return result;
}

void LmFastSinHalfTurnsWide(float u, float* k, bool* odd) {
    *k = LmRoundf(u);
    *odd = std::fmod(*k, 2.0f) != 0.0f;
}

lmVector3 LmLineIntersection(const lmVector2& a0, const lmVector2& a1, const lmVector2& b0, const lmVector2& b1) {
    const lmVector3 miss(0.0f, 0.0f, -1.0f);
    if (a0 == a1 || b0 == b1 || a0 == b0 || a1 == b0 || b1 == a0 || b1 == a1) {
        return miss;
    }
    const lmVector2 d = a1 - a0;
    const float length = d.GetLength();
    if (!(length > 0.0f)) {
        return miss;  // distinct but so close that the length underflows
    }
    const float c = d.x / length;
    const float s = d.y / length;

    // b's ends in a's frame: distance along a, and signed distance across it.
    const lmVector2 q0 = b0 - a0;
    const lmVector2 q1 = b1 - a0;
    const float along0 = q0.x * c + q0.y * s;
    const float across0 = q0.y * c - q0.x * s;
    const float along1 = q1.x * c + q1.y * s;
    const float across1 = q1.y * c - q1.x * s;

    if ((across0 < 0.0f && across1 < 0.0f) || (across0 > 0.0f && across1 > 0.0f)) {
        return miss;
    }
    if (across1 == across0) {
        return miss;  // both ends on a's line: no single crossing point
    }
    const float pos = along1 + (along0 - along1) * across1 / (across1 - across0);
    if (pos < 0.0f || pos > length) {
        return miss;
    }
    return {a0.x + c * pos, a0.y + s * pos, pos / length};
}
