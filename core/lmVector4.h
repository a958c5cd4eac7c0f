/*
 * Holds four floats that serve as a plain vector or as a colour, with the same component-wise
 * arithmetic for both. The arithmetic does not clamp, so a colour may run past 0..1 while it is
 * being computed; the limits are applied when ToColour packs it. The assertions at the end keep it
 * sixteen contiguous bytes that can be copied as raw memory.
 */
#pragma once
// Four-component float vector. As a colour: x red, y green, z blue, w alpha,
// each nominally 0..1.
#include <cmath>
#include <cstdint>
#include <type_traits>

class lmVector4 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr lmVector4() = default;
    constexpr lmVector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    constexpr lmVector4 operator+(const lmVector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr lmVector4 operator-(const lmVector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    // Component-wise, so multiplying two colours tints one by the other, alpha included: alpha 0.5
    // times 0.5 gives 0.25.
    constexpr lmVector4 operator*(const lmVector4& o) const { return {x * o.x, y * o.y, z * o.z, w * o.w}; }
    constexpr lmVector4 operator/(const lmVector4& o) const { return {x / o.x, y / o.y, z / o.z, w / o.w}; }
    // Scales w too, so fading a colour this way also fades its alpha.
    constexpr lmVector4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    constexpr lmVector4 operator/(float f) const { return {x / f, y / f, z / f, w / f}; }

    lmVector4& operator+=(const lmVector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    lmVector4& operator-=(const lmVector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    lmVector4& operator*=(const lmVector4& o) { x *= o.x; y *= o.y; z *= o.z; w *= o.w; return *this; }
    lmVector4& operator/=(const lmVector4& o) { x /= o.x; y /= o.y; z /= o.z; w /= o.w; return *this; }
    lmVector4& operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    lmVector4& operator/=(float f) { x /= f; y /= f; z /= f; w /= f; return *this; }

    // Exact, with no tolerance; a vector with a NaN component is unequal even to itself.
    constexpr bool operator==(const lmVector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const lmVector4& o) const { return !(*this == o); }

    // Counts w as well, so for a colour the alpha is part of the length.
    float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

    // Packs the colour as 0xAARRGGBB: each channel is component * 255,
    // truncated and clamped to 0..255 (out-of-range filter results saturate).
    uint32_t ToColour() const;
};

constexpr lmVector4 operator*(float f, const lmVector4& v) { return v * f; }

static_assert(sizeof(lmVector4) == 16, "lmVector4 is four plain floats");
static_assert(std::is_standard_layout<lmVector4>::value && std::is_trivially_copyable<lmVector4>::value,
              "lmVector4 must stay a plain value");
