/*
 * Holds four edges as a plain value, with size, containment and equality computed straight from
 * them. Nothing orders the edges, so swapped ones give a negative size and contain no point.
 */
#pragma once
// Axis-aligned rectangle in y-down coordinates (top < bottom). Used with
// float, int and short; lmRectangle<float> is script value type "lm_rectangle".
#include "core/lmVector2.h"

#include <type_traits>

template <typename T>
class lmRectangle {
public:
    T top = 0;
    T left = 0;
    T bottom = 0;
    T right = 0;

    constexpr lmRectangle() = default;
    // The vertical edge comes first in each pair: (top, left, bottom, right), not x before y.
    constexpr lmRectangle(T top_, T left_, T bottom_, T right_) : top(top_), left(left_), bottom(bottom_), right(right_) {}

    // Subtracting shorts yields an int, hence the cast back to T.
    constexpr T GetWidth() const { return static_cast<T>(right - left); }
    constexpr T GetHeight() const { return static_cast<T>(bottom - top); }

    // Edges count as inside.
    constexpr bool IsPointInside(const lmVector2& p) const {
        // A rectangle of zero size still contains its one point.
        return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
    }

    constexpr bool operator==(const lmRectangle& o) const {
        return top == o.top && left == o.left && bottom == o.bottom && right == o.right;
    }
    constexpr bool operator!=(const lmRectangle& o) const { return !(*this == o); }
};

static_assert(sizeof(lmRectangle<float>) == 16, "lm_rectangle layout is shared with scripts");
static_assert(sizeof(lmRectangle<int>) == 16 && sizeof(lmRectangle<short>) == 8, "rectangles are four packed fields");
static_assert(std::is_standard_layout<lmRectangle<float>>::value &&
              std::is_trivially_copyable<lmRectangle<float>>::value, "lmRectangle must stay a plain value");
