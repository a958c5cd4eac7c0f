#pragma once
// The 14-byte record of one tile cell. Level segments store bytes 0 to 12 as
// they are, so the layout is a storage format:
//   byte 0      bit 7 solid, bits 0-4 shape index, bits 5-6 kept as they are
//   byte 1      bits 0-3: bit 0 of the top, bottom, left, right edge values;
//               bits 4-7: bit 3 of the same four edge values
//   byte 2      bit pairs 0-1, 2-3, 4-5, 6-7: bits 1-2 of the same four
//   bytes 3-10  end angles: top (left, right), bottom (left, right),
//               left (top, bottom), right (top, bottom), signed
//   byte 11     sprite set (low nibble), palette (high nibble)
//   byte 12     sprite tile, 0 for none
//   byte 13     reserved, always 0
// Edge value bits: 0 drawn, 1 cap at the first end, 2 cap at the second end,
// 3 solid surface (what collision hits). The all-zero record is the empty tile.
#include <cstdint>
#include <cstring>
#include <type_traits>

class lmSceneTileData {
public:
    // Sides as the edge bits number them.
    enum Side : unsigned { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };

    uint8_t bytes[14] = {};

    bool IsSolid() const { return (bytes[0] & 0x80) != 0; }
    void SetSolid(bool solid) { bytes[0] = uint8_t(solid ? bytes[0] | 0x80 : bytes[0] & 0x7F); }
    unsigned GetLookupIndex() const { return bytes[0] & 31u; }
    void SetLookupIndex(short index) { bytes[0] = uint8_t((bytes[0] & 0xE0) | (unsigned(index) & 31u)); }

    unsigned GetSpriteSet() const { return bytes[11] & 15u; }
    void SetSpriteSet(unsigned char set) { bytes[11] = uint8_t((bytes[11] & 0xF0) | (set & 15u)); }
    unsigned GetSpritePalette() const { return bytes[11] >> 4; }
    void SetSpritePalette(unsigned char palette) { bytes[11] = uint8_t((bytes[11] & 0x0F) | (palette << 4)); }
    unsigned GetSpriteTile() const { return bytes[12]; }
    void SetSpriteTile(unsigned char tile) { bytes[12] = tile; }
    uint16_t GetSpriteData() const { return uint16_t(bytes[12] << 8 | bytes[11]); }
    void SetSpriteData(short data)
    {
        bytes[11] = uint8_t(unsigned(data) & 0xFF);
        bytes[12] = uint8_t((unsigned(data) >> 8) & 0xFF);
    }

    unsigned GetEdge(unsigned side) const
    {
        return (bytes[1] >> side & 1u) | (bytes[2] >> (2 * side) & 3u) << 1 | (bytes[1] >> (side + 4) & 1u) << 3;
    }
    void SetEdge(unsigned side, unsigned value)
    {
        bytes[1] = uint8_t((bytes[1] & ~(0x11u << side)) | (value & 1u) << side | (value >> 3 & 1u) << (side + 4));
        bytes[2] = uint8_t((bytes[2] & ~(3u << (2 * side))) | (value >> 1 & 3u) << (2 * side));
    }
    unsigned GetEdgeTop() const { return GetEdge(kTop); }
    unsigned GetEdgeBottom() const { return GetEdge(kBottom); }
    unsigned GetEdgeLeft() const { return GetEdge(kLeft); }
    unsigned GetEdgeRight() const { return GetEdge(kRight); }
    void SetEdgeTop(unsigned char v) { SetEdge(kTop, v); }
    void SetEdgeBottom(unsigned char v) { SetEdge(kBottom, v); }
    void SetEdgeLeft(unsigned char v) { SetEdge(kLeft, v); }
    void SetEdgeRight(unsigned char v) { SetEdge(kRight, v); }

    // i = 0..7 in the order of bytes 3 to 10.
    int GetEndAngle(signed char i) const { return int8_t(bytes[3 + (i & 7)]); }
    void SetEndAngle(unsigned char i, signed char value) { bytes[3 + (i & 7)] = uint8_t(value); }

    // Bit 0 (drawn) set on all four sides.
    bool GetEdgePriorityAll() const { return (bytes[1] & 0x0F) == 0x0F; }

    // An invisible solid tile (no sprite) becomes the empty tile.
    void ClearInvisible()
    {
        if (IsSolid() && GetSpriteTile() == 0)
            *this = lmSceneTileData();
    }

    bool operator==(const lmSceneTileData& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
    bool operator!=(const lmSceneTileData& o) const { return !(*this == o); }
};

static_assert(sizeof(lmSceneTileData) == 14, "the tile record is 14 packed bytes");
static_assert(std::is_trivially_copyable<lmSceneTileData>::value, "the tile record is plain data");
