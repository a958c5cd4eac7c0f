/*
 * Pairs a matrix with an offset: points are scaled and turned about the origin first, then moved.
 * Composing two transforms gives one that applies the right-hand one first.
 */
#pragma once
// 2D affine transform: maps p to matrix * p + position. Script value type
// "lm_transform" (layout only).
#include "core/lmMatrix2x2.h"
#include "core/lmVector2.h"

#include <type_traits>

class lmTransform {
public:
    lmVector2 position;
    lmMatrix2x2 matrix;

    static const lmTransform IDENTITY;

    // Default is the identity.
    constexpr lmTransform() = default;
    // Takes the matrix first, although position comes first in memory.
    constexpr lmTransform(const lmMatrix2x2& m, const lmVector2& p) : position(p), matrix(m) {}
    __attribute__((always_inline)) lmTransform(float x, float y, float degrees, float sx, float sy)
        : position(x, y), matrix(degrees, sx, sy) {}

    constexpr lmVector2 operator*(const lmVector2& p) const { return matrix * p + position; }
    // (A * B)(p) == A(B(p)).
    constexpr lmTransform operator*(const lmTransform& b) const {
        // B's offset passes through A's matrix: if A doubles and moves by (10, 0) and B moves by
        // (3, 0), the result moves by (16, 0).
        return {matrix * b.matrix, matrix * b.position + position};
    }

    // Exact float comparison, with no tolerance for rounding.
    constexpr bool operator==(const lmTransform& o) const { return position == o.position && matrix == o.matrix; }
    constexpr bool operator!=(const lmTransform& o) const { return !(*this == o); }
};

inline constexpr lmTransform lmTransform::IDENTITY{lmMatrix2x2::IDENTITY, lmVector2::ZERO};

static_assert(sizeof(lmTransform) == 24, "lmTransform layout is shared with scripts and files");
static_assert(std::is_standard_layout<lmTransform>::value && std::is_trivially_copyable<lmTransform>::value,
              "lmTransform must stay a plain value");
