/*
 * Converts one pixel between a packed word, four separate channels and a float vector. The
 * members' order is itself the storage format, so reordering them or adding one would break the
 * assertions at the end and stop the build.
 */
#pragma once
// Packed 8-bit colour. The bytes sit in memory as the little-endian word
// 0xAARRGGBB (blue first), which is what bitmaps and files store.
#include "core/lmVector4.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

class lmColour {
public:
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t alpha = 0;

    constexpr lmColour() = default;
    // Each cast keeps the low 8 bits of the shifted word: 0x80FF4020 gives alpha 0x80, red 0xFF,
    // green 0x40 and blue 0x20.
    constexpr explicit lmColour(uint32_t argb)
        : blue(static_cast<uint8_t>(argb)), green(static_cast<uint8_t>(argb >> 8)),
          red(static_cast<uint8_t>(argb >> 16)), alpha(static_cast<uint8_t>(argb >> 24)) {}
    constexpr lmColour(uint8_t a, uint8_t r, uint8_t g, uint8_t b) : blue(b), green(g), red(r), alpha(a) {}

    constexpr uint32_t ToUint() const {
        // Widened before shifting: a uint8_t would promote to signed int, where an alpha of 128 or
        // more shifted by 24 overflows.
        return (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | uint32_t(blue);
    }
    // (red, green, blue, alpha), each / 255.
    constexpr lmVector4 ToVector4() const {
        return {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
    }

    constexpr bool operator==(const lmColour& o) const { return ToUint() == o.ToUint(); }
    constexpr bool operator!=(const lmColour& o) const { return !(*this == o); }
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "lmColour's byte order assumes a little-endian host");
static_assert(sizeof(lmColour) == 4, "lmColour is one 32-bit pixel");
static_assert(offsetof(lmColour, blue) == 0 && offsetof(lmColour, green) == 1 && offsetof(lmColour, red) == 2 &&
              offsetof(lmColour, alpha) == 3, "lmColour bytes are blue, green, red, alpha");
static_assert(std::is_standard_layout<lmColour>::value && std::is_trivially_copyable<lmColour>::value,
              "lmColour must stay a plain value");
