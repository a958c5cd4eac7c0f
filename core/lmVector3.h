/*
 * Gives a three-float value with component-wise arithmetic, exact comparison and length. The
 * binary operators return new values and can run at compile time, while the compound ones change
 * the vector in place and return it for chaining. The assertions at the end hold the type to
 * twelve plain bytes, so an extra member or a virtual method stops the build.
 */
#pragma once
// Three-component float vector. Script value type "vec3".
#include <cmath>
#include <type_traits>

class lmVector3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr lmVector3() = default;
    constexpr lmVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    constexpr lmVector3 operator+(const lmVector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr lmVector3 operator-(const lmVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr lmVector3 operator*(const lmVector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
    // Zero components in o are not tested for, so the caller keeps them out or accepts an infinity
    // or NaN.
    constexpr lmVector3 operator/(const lmVector3& o) const { return {x / o.x, y / o.y, z / o.z}; }
    constexpr lmVector3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr lmVector3 operator/(float f) const { return {x / f, y / f, z / f}; }

    lmVector3& operator+=(const lmVector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    lmVector3& operator-=(const lmVector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    lmVector3& operator*=(const lmVector3& o) { x *= o.x; y *= o.y; z *= o.z; return *this; }
    lmVector3& operator/=(const lmVector3& o) { x /= o.x; y /= o.y; z /= o.z; return *this; }
    lmVector3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    lmVector3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }

    // Exact comparison: rounding differences count, and a NaN component makes a vector unequal
    // even to itself.
    constexpr bool operator==(const lmVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const lmVector3& o) const { return !(*this == o); }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Saves the square root and is enough for comparing lengths: (3, 4, 0) gives 25 for a length
    // of 5.
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
};

constexpr lmVector3 operator*(float f, const lmVector3& v) { return v * f; }

static_assert(sizeof(lmVector3) == 12, "lmVector3 layout is shared with scripts");
static_assert(std::is_standard_layout<lmVector3>::value && std::is_trivially_copyable<lmVector3>::value,
              "lmVector3 must stay a plain value");
