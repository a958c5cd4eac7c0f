#pragma once
// The head of a segment blob, the stored form of one segment. Little-endian,
// byte-aligned at the start of the blob:
//   0 u32 size (the whole blob)   4 u16 version   6 u8 x   7 u8 y   8 u8 side
//   9 u32 reserved   13 i16 filth count   15 i16 enemy count
//   17 i16 tile-edge count   19 i16 filth-block count   21 u32 part flags
// Writers write version 8 (25 bytes). Version 5 heads end after the enemy
// count and the part flags (21 bytes), heads up to version 4 after side and
// the part flags (13 bytes); the fields they lack read 0.
#include <cstdint>

struct lmSceneSegmentHeader {
    static constexpr uint32_t kSize = 25;
    static constexpr uint16_t kVersion = 8;
    // Part flags; the parts follow the head in the order tiles, filth,
    // props, entities whatever their values.
    static constexpr uint32_t kTiles = 1;
    static constexpr uint32_t kFilth = 2;
    static constexpr uint32_t kEntities = 4;
    static constexpr uint32_t kProps = 8;

    uint32_t size = 0;
    uint32_t headerLength = 0;
    uint16_t version = 0;
    uint8_t x = 0;
    uint8_t y = 0;
    uint8_t side = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
    int16_t enemyCount = 0;
    int16_t filthCount = 0;
    int16_t tileEdgeCount = 0;
    int16_t filthBlockCount = 0;

    // The head length of a version: 25, 21 or 13 bytes.
    static uint32_t LengthOf(uint16_t version) { return version >= 6 ? 25 : (version == 5 ? 21 : 13); }

    // Parses the head of the length bytes at blob. False when they cannot
    // hold it: fewer bytes than the head of its version, or a size field
    // smaller than that head or larger than length. Nothing else is checked.
    bool LoadFromBinary(const uint8_t* blob, uint32_t length);
    // Writes the 25-byte head of the current version.
    void SaveToBinary(uint8_t* blob) const;
};
