#pragma once
// The 12-byte filth record of one tile of the filth layer (layer 19), stored
// unchanged in level segments and save states:
//   bytes 0-1   four 4-bit side values, little-endian: top bits 0-3, bottom
//               4-7, left 8-11, right 12-15; 0 clean, 1-8 filth of that
//               tile set, 9-15 spikes of tile set value - 8
//   bytes 2-9   end-angle half differences, two per side in the order top,
//               bottom, left, right
//   byte 10     end flags, two bits per side in the same order
//   byte 11     reserved, carried as it is
// Script value type "tile_filth".
#include <cstdint>
#include <type_traits>

class lmSceneTileFilth {
public:
    uint8_t bytes[12] = {};

    uint16_t GetSides() const { return uint16_t(bytes[0] | bytes[1] << 8); }
    uint8_t GetSide(unsigned side) const { return uint8_t(GetSides() >> (4 * (side & 3)) & 15u); }
    uint8_t GetTop() const { return GetSide(0); }
    uint8_t GetBottom() const { return GetSide(1); }
    uint8_t GetLeft() const { return GetSide(2); }
    uint8_t GetRight() const { return GetSide(3); }
};

static_assert(sizeof(lmSceneTileFilth) == 12, "the filth record is 12 packed bytes");
static_assert(std::is_trivially_copyable<lmSceneTileFilth>::value, "the filth record is plain data");
