#pragma once
// Free math helpers shared by the whole engine: rounding, min/max, linear
// interpolation, colour blending, the fast parabolic sine and segment
// intersection. Single precision throughout unless noted.
#include "core/lmRectangle.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

// Degrees per radian, in single precision; every degree/radian conversion in
// the engine uses exactly this value so results agree across subsystems.
constexpr float LM_DEGREES_PER_RADIAN = 57.295776f;

// Rounds halves away from zero (-2.5 -> -3; -0.4 -> -0). Named apart from
// the C library's roundf; scripts see it as "round".
float LmRoundf(float x);
float minf(float a, float b);
float maxf(float a, float b);

// a * (1 - t) + b * t, per component. Inline: the particle engine calls it
// three times a particle a frame.
inline float lmLerp(float a, float b, float t) { return a * (1.0f - t) + b * t; }
lmVector2 lmLerp(const lmVector2& a, const lmVector2& b, float t);
lmVector3 lmLerp(const lmVector3& a, const lmVector3& b, float t);
lmRectangle<float> lmLerp(const lmRectangle<float>& a, const lmRectangle<float>& b, float t);

// Interpolates between two angles in degrees, always turning the short way
// round (350 -> 10 passes through 0). When the plain lerp would turn 180
// degrees or more, the result is wrapped into [0, 360).
float LmLerpAngleDegrees(float a, float b, float t);

// Blends two 0xAARRGGBB colours per channel: trunc(c1 * (1 - t) + c2 * t),
// keeping the low 8 bits of each channel.
uint32_t LmBlendColours(uint32_t c1, uint32_t c2, float t);

// Parabolic sine approximation (error about 0.001) built from plain float
// arithmetic, so every machine gets the same bits. Radians.
// Inline: every turned sprite asks for both.
void LmFastSinHalfTurnsWide(float u, float* k, bool* odd);
inline float lmFastSin(float x) {
    const float u = x * 0.31830987f;
    // The nearest whole number of half turns, halves away from zero, and
    // whether it is odd. Below 2^23 an int holds it: rounded as LmRoundf
    // rounds, without its library calls (the sign of a zero k changes
    // nothing below). Beyond, and for infinities and NaN, the float itself.
    // Branch-free where it can be: the signs of turned sprites' angles and
    // the parity of their half turns follow no pattern a predictor learns.
    // u + copysign(0.5, u) is u - 0.5 below zero and u + 0.5 above; at -0
    // both ways truncate to 0.
    float k;
    uint32_t odd;
    if (u > -8388608.0f && u < 8388608.0f) {
        const int i = int(u + std::copysign(0.5f, u));
        k = float(i);
        odd = uint32_t(i) & 1u;
    } else {
        bool wideOdd;
        LmFastSinHalfTurnsWide(u, &k, &wideOdd);
        odd = wideOdd ? 1u : 0u;
    }
    const float f = u - k;
    float y = (4.0f - 4.0f * std::fabs(f)) * f;
    y = y + 0.225f * (y * std::fabs(y) - y);
    // An odd number of half turns negates: the sign bit flipped, as -y does.
    uint32_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    bits ^= odd << 31;
    std::memcpy(&y, &bits, sizeof y);
    return y;
}
inline float lmFastCos(float x) { return lmFastSin(x + 1.5707964f); }
// lmFastSin(x) and lmFastCos(x), the same bits, worked out side by side in
// two lanes (a turned sprite needs both).
inline void LmFastSinCos(float x, float* sine, float* cosine) {
    const __m128 u = _mm_mul_ps(_mm_setr_ps(x, x + 1.5707964f, 0.0f, 0.0f), _mm_set1_ps(0.31830987f));
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 magnitude = _mm_andnot_ps(signBit, u);
    // Both within the int range (false for NaN, as in lmFastSin).
    if ((_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f))) & 3) != 3) {
        *sine = lmFastSin(x);
        *cosine = lmFastCos(x);
        return;
    }
    const __m128 half = _mm_or_ps(_mm_and_ps(u, signBit), _mm_set1_ps(0.5f));
    const __m128i i = _mm_cvttps_epi32(_mm_add_ps(u, half));
    const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(i));
    const __m128 four = _mm_set1_ps(4.0f);
    __m128 y = _mm_mul_ps(_mm_sub_ps(four, _mm_mul_ps(four, _mm_andnot_ps(signBit, f))), f);
    const __m128 yy = _mm_sub_ps(_mm_mul_ps(y, _mm_andnot_ps(signBit, y)), y);
    y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(0.225f), yy));
    y = _mm_xor_ps(y, _mm_castsi128_ps(_mm_slli_epi32(i, 31)));
    *sine = _mm_cvtss_f32(y);
    *cosine = _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1));
}

// Intersection of segments a0-a1 and b0-b1 as (x, y, t), t the fraction along
// a0-a1; (0, 0, -1) when they do not cross, when either segment is a point,
// when they share an endpoint or when they lie on one line.
lmVector3 LmLineIntersection(const lmVector2& a0, const lmVector2& a1, const lmVector2& b0, const lmVector2& b1);

inline float LmDot(const lmVector2& a, const lmVector2& b) { return a.x * b.x + a.y * b.y; }
inline float LmDot(const lmVector3& a, const lmVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
