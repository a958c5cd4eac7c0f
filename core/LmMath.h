#pragma once
// Free math helpers shared by the whole engine: rounding, min/max, linear
// interpolation, colour blending, the fast parabolic sine and segment
// intersection. Single precision throughout unless noted.
#include "core/lmRectangle.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"

#include <cstdint>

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
float lmFastSin(float x);
float lmFastCos(float x);

// Intersection of segments a0-a1 and b0-b1 as (x, y, t), t the fraction along
// a0-a1; (0, 0, -1) when they do not cross, when either segment is a point,
// when they share an endpoint or when they lie on one line.
lmVector3 LmLineIntersection(const lmVector2& a0, const lmVector2& a1, const lmVector2& b0, const lmVector2& b1);

inline float LmDot(const lmVector2& a, const lmVector2& b) { return a.x * b.x + a.y * b.y; }
inline float LmDot(const lmVector3& a, const lmVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
