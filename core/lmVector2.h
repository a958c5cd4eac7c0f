#pragma once
// Two-component float vector: positions, velocities and directions in world
// space (y grows downward). Script value type "vec2"; the layout is shared with
// scripts and files, so it stays two plain floats.
#include <cmath>
#include <type_traits>

class lmVector2 {
public:
    float x = 0.0f;
    float y = 0.0f;

    static const lmVector2 ZERO;

    constexpr lmVector2() = default;
    constexpr lmVector2(float x_, float y_) : x(x_), y(y_) {}

    constexpr lmVector2 operator+(const lmVector2& o) const { return {x + o.x, y + o.y}; }
    constexpr lmVector2 operator-(const lmVector2& o) const { return {x - o.x, y - o.y}; }
    constexpr lmVector2 operator*(const lmVector2& o) const { return {x * o.x, y * o.y}; }
    constexpr lmVector2 operator/(const lmVector2& o) const { return {x / o.x, y / o.y}; }
    constexpr lmVector2 operator*(float f) const { return {x * f, y * f}; }
    constexpr lmVector2 operator/(float f) const { return {x / f, y / f}; }

    lmVector2& operator+=(const lmVector2& o) { x += o.x; y += o.y; return *this; }
    lmVector2& operator-=(const lmVector2& o) { x -= o.x; y -= o.y; return *this; }
    lmVector2& operator*=(const lmVector2& o) { x *= o.x; y *= o.y; return *this; }
    lmVector2& operator/=(const lmVector2& o) { x /= o.x; y /= o.y; return *this; }
    lmVector2& operator*=(float f) { x *= f; y *= f; return *this; }
    // Divides each component by f (not a multiply by 1/f) so results match
    // component-wise division bit for bit.
    lmVector2& operator/=(float f) { x /= f; y /= f; return *this; }

    // Exact: a NaN component never compares equal.
    constexpr bool operator==(const lmVector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const lmVector2& o) const { return !(*this == o); }

    float GetLength() const { return std::sqrt(x * x + y * y); }
    constexpr float GetLengthSquared() const { return x * x + y * y; }
    constexpr float DistanceToSquared(const lmVector2& p) const {
        return (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
    }

    // Angle from the +y axis toward +x.
    float GetAngle() const { return std::atan2(x, y); }
    float GetAngleDegrees() const;

    // Leaves a (near) zero vector unchanged instead of producing NaNs.
    void Normalise();

    // The result is the old length times (sin a, -cos a) where a is the angle
    // from GetAngle() plus the turn: a vector pointing down (+y) comes out
    // pointing up after a turn of zero. Callers rely on this convention.
    void Rotate(float radians);
    void RotateDegrees(float degrees);

    // Points on the line through this point and p. Undefined for a vertical
    // (resp. horizontal) line: callers never ask for those.
    float GetYAtXAlongLine(const lmVector2& p, float X) const { return y + (p.y - y) / (p.x - x) * (X - x); }
    float GetXAtYAlongLine(const lmVector2& p, float Y) const { return x + (p.x - x) / (p.y - y) * (Y - y); }
};

inline constexpr lmVector2 lmVector2::ZERO{0.0f, 0.0f};

constexpr lmVector2 operator*(float f, const lmVector2& v) { return v * f; }

static_assert(sizeof(lmVector2) == 8, "lmVector2 layout is shared with scripts and files");
static_assert(std::is_standard_layout<lmVector2>::value && std::is_trivially_copyable<lmVector2>::value,
              "lmVector2 must stay a plain value");
