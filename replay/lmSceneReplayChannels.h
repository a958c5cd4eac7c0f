#pragma once
// How each of the eleven input channels codes its value: the width of its
// value code, the code written for a value, the value a code reads back as,
// and how many channels each record format keeps. Values outside what a
// channel keeps exactly come back as their low bits read that way.
#include <cstdint>

namespace lmSceneReplayChannels {

constexpr unsigned kCount = 11;
// Run bytes run 0 to 254; 255 is the end mark.
constexpr uint8_t kEndMark = 255;
constexpr uint8_t kLongestRun = 254;

// Channels 0 and 1 (x, y) code value + 1 in 2 bits; 2 to 4 two bits; 5 to 7
// four bits; the mouse position 16 bits each, read back signed; the mouse
// state 8 bits.
constexpr uint8_t kBits[kCount] = {2, 2, 2, 2, 2, 4, 4, 4, 16, 16, 8};

constexpr uint32_t Code(unsigned c, int32_t v)
{
    const uint32_t u = uint32_t(v) + (c < 2 ? 1u : 0u);
    return u & ((1u << kBits[c]) - 1u);
}

constexpr int32_t Value(unsigned c, uint32_t code)
{
    if (c < 2)
        return int32_t(code) - 1;
    if (c == 8 || c == 9)
        return int32_t(int16_t(uint16_t(code)));
    return int32_t(code);
}

// Format 1 keeps channels 0 to 7, format 2 all eleven, every other format
// (0 included) channels 0 to 6.
constexpr unsigned CountOf(int format)
{
    return format == 1 ? 8u : format == 2 ? 11u : 7u;
}

} // namespace lmSceneReplayChannels
