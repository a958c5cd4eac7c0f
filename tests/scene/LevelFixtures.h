#pragma once
// Stored level data written out byte by byte from the layouts, never by the
// engine's writers: segment blobs, a region blob, level files and diffs and
// metadata blocks. The tests read them field by field and check that the
// writers give the same bytes; the fuzz targets start from them.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace twlevel {

using Bytes = std::vector<uint8_t>;

// A blob from an engine writer (malloc'ed, its size in its first four
// bytes) as bytes, freed; null gives none.
inline Bytes Own(uint8_t* blob)
{
    if (!blob)
        return {};
    uint32_t size = 0;
    std::memcpy(&size, blob, 4);
    Bytes b(blob, blob + size);
    std::free(blob);
    return b;
}

inline void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

inline void Put32(Bytes& to, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        to.push_back(uint8_t(v >> (8 * i)));
}

inline void Put16(Bytes& to, uint16_t v)
{
    to.push_back(uint8_t(v));
    to.push_back(uint8_t(v >> 8));
}

// The tile of the one-tile blobs: solid, shape 0, all four edges drawn and
// solid (value 9), sprite set 1, palette 0, sprite tile 21 (set 1's filth
// block).
inline Bytes TileRecord()
{
    return {0x80, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 21};
}

// The body of the one-tile blobs, 140 bits: 1 layer entry (8 bits), layer 19
// (8), 1 tile (10), x 2 (5), y 7 (5), then the 104 record bits, which start
// four bits into byte 4.
inline Bytes OneTileBody()
{
    return {0x01, 0x13, 0x01, 0x88, 0x03, 0xF8, 0x0F, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x50, 0x01};
}

// Version 8 (25-byte head): 43 bytes, cell (3, 5) of its region, side 16,
// counts filth 0, enemies 0, tile edges 4, filth blocks 1, part flags 1.
inline Bytes OneTileBlob()
{
    Bytes b;
    Put32(b, 43);
    Put16(b, 8);
    b.push_back(3);
    b.push_back(5);
    b.push_back(16);
    Put32(b, 0);
    Put16(b, 0);  // filth
    Put16(b, 0);  // enemies
    Put16(b, 4);  // tile edges
    Put16(b, 1);  // filth blocks
    Put32(b, 1);
    Append(b, OneTileBody());
    return b;
}

// The same segment under a version 5 head (21 bytes: no tile-edge and
// filth-block counts) with filth count 2 and enemy count 1.
inline Bytes OneTileBlobV5()
{
    Bytes b;
    Put32(b, 21 + 18);
    Put16(b, 5);
    b.push_back(3);
    b.push_back(5);
    b.push_back(16);
    Put32(b, 0);
    Put16(b, 2);
    Put16(b, 1);
    Put32(b, 1);
    Append(b, OneTileBody());
    return b;
}

// ... and a version 4 head (13 bytes: size, version, x, y, side, flags).
inline Bytes OneTileBlobV4()
{
    Bytes b;
    Put32(b, 13 + 18);
    Put16(b, 4);
    b.push_back(3);
    b.push_back(5);
    b.push_back(16);
    Put32(b, 1);
    Append(b, OneTileBody());
    return b;
}

// A backdrop blob (side 2) with one prop, 49 bytes: part flags 8, a 16-bit
// count of 1 and the 170-bit record uid 200, layer group 3, sub 1, x 100,
// y -50, scale step 32 (both nibbles 4 XOR 4 = 0), rotation 0, both scales
// positive, prop set 2, group 5, index 6, palette 1; 186 bits in 24 bytes.
inline Bytes BackdropBlob()
{
    Bytes b;
    Put32(b, 49);
    Put16(b, 8);
    b.push_back(0);
    b.push_back(0);
    b.push_back(2);
    Put32(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, 0);
    Put32(b, 8);
    // Count and uid (bytes 0-5), group and sub (6, 7); x sign and 100
    // shifted up one bit (8-11); y sign 1 and 50 shifted (12-15); rotation
    // (16, 17); from byte 18 the two sign bits, set, group, index, palette.
    Append(b, {0x01, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x03, 0x01, 0xC8, 0x00, 0x00, 0x00,
               0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B, 0x14, 0x80, 0x01, 0x04, 0x00});
    return b;
}

// A region blob at (-1, 2): the one-tile blob and the backdrop blob, their
// 92 bytes deflated by compress2 at the default level.
inline Bytes RegionBlob()
{
    Bytes raw = OneTileBlob();
    Append(raw, BackdropBlob());
    uLongf packedLength = compressBound(uLong(raw.size()));
    Bytes packed(packedLength);
    compress2(packed.data(), &packedLength, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(packedLength);
    Bytes b;
    Put32(b, uint32_t(17 + packed.size()));
    Put32(b, uint32_t(raw.size()));
    Put16(b, uint16_t(int16_t(-1)));
    Put16(b, 2);
    Put16(b, 14);
    Put16(b, 1);
    b.push_back(1);
    Append(b, packed);
    return b;
}

// A metadata block "TW_MTD" of a version: byte count, next entity uid 40,
// next prop uid 300, the two constant words 1.
inline Bytes Metadata(uint16_t version, uint32_t byteCount, const char* magic = "TW_MTD")
{
    Bytes b(magic, magic + 6);
    Put16(b, version);
    Put32(b, byteCount);
    Put32(b, 40);
    Put32(b, 300);
    Put32(b, 1);
    Put32(b, 1);
    return b;
}

// The persisted object record of a level object whose class persists one
// uint n = 7: tag 3 (4 bits), name length 1 (6), 'n' = 50 in 6-bit
// characters (6), the value (32), the end tag 0 (4): 52 bits in 7 bytes,
// the last half filled.
inline Bytes LevelObjectRecord()
{
    return {0x13, 0xC8, 0x07, 0x00, 0x00, 0x00, 0x00};
}

// A corrupt record in the same 7 bytes: tag 15 (an array), name "n", an
// element tag (6) that no array has, 5 elements.
inline Bytes CorruptObjectRecord()
{
    return {0x1F, 0xC8, 0x56, 0x00, 0x00, 0x00, 0x00};
}

// A level file or diff holding the region blob: head (magic, version, file
// size, one region, for a diff of version 45 the base hash), the metadata
// block, for version 44 on the screenshot size and screenshot, the 52-bit
// object record, then the offset table (one 0) from bit 4 of the record's
// last byte, and the region blob at R = H + B + 4.
inline Bytes LevelFile(bool diff, uint16_t version, const Bytes& screenshot = {}, uint32_t hash0 = 0,
                       uint32_t hash1 = 0, const Bytes& record = LevelObjectRecord())
{
    const Bytes region = RegionBlob();
    const bool hasHash = diff && version >= 45;
    const bool hasShot = version >= 44;
    const uint32_t head = hasHash ? 24 : 16;
    // B: metadata, screenshot size and bytes, and the object record.
    const uint32_t b = 28 + (hasShot ? 4 + uint32_t(screenshot.size()) : 0) + 7;
    const uint32_t total = head + b + 4 + uint32_t(region.size());
    const char* magic = diff ? "TW_LDF" : "TW_LVL";
    Bytes f(magic, magic + 6);
    Put16(f, version);
    Put32(f, total);
    Put32(f, 1);
    if (hasHash) {
        Put32(f, hash0);
        Put32(f, hash1);
    }
    Append(f, Metadata(4, b));
    if (hasShot) {
        Put32(f, uint32_t(screenshot.size()));
        Append(f, screenshot);
    }
    // The offset 0 takes the 32 bits after the record: the high half of its
    // last byte and three and a half bytes more, all zero; R follows.
    Append(f, record);
    Append(f, {0, 0, 0, 0});
    Append(f, region);
    return f;
}

// Bits least significant first, as the level formats pack them.
struct Bits {
    Bytes bytes;
    unsigned at = 0;
    void Put(uint32_t value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i, ++at) {
            if (at % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= uint8_t(1u << (at % 8));
        }
    }
    // A property record's head: the tag, the name's length and the name in
    // 6-bit characters (lower-case letters are 37 to 62).
    void Head(uint8_t tag, const char* name)
    {
        Put(tag, 4);
        Put(uint32_t(std::strlen(name)), 6);
        for (const char* c = name; *c; ++c)
            Put(uint32_t(*c - 'a' + 37), 6);
    }
};

// A level with no region, all of it in its level object: the 16-byte head
// (one region count of 0), the metadata block to byte 44, a screenshot size
// of 0 to 48, then the record from byte 48: string "title" of 200 'T's to
// record bit 1656 (byte 255 of the file), uint "gems" = 12 to bit 1722, uint
// "secrets" = 3 to bit 1806, array<uint> "times" of 300 elements (i * 7) to
// bit 11466 and the end tag, 11470 bits in 1434 bytes: 1482 bytes. No offset
// table: the file ends with the record.
inline Bytes RegionlessLevel()
{
    Bits record;
    record.Head(5, "title");
    record.Put(200, 16);
    for (int i = 0; i < 200; ++i)
        record.Put('T', 8);
    record.Head(3, "gems");
    record.Put(12, 32);
    record.Head(3, "secrets");
    record.Put(3, 32);
    record.Head(15, "times");
    record.Put(3, 4);
    record.Put(300, 16);
    for (uint32_t i = 0; i < 300; ++i)
        record.Put(i * 7, 32);
    record.Put(0, 4);
    const uint32_t b = 28 + 4 + uint32_t(record.bytes.size());
    Bytes f{'T', 'W', '_', 'L', 'V', 'L'};
    Put16(f, 45);
    Put32(f, 16 + b);
    Put32(f, 0);
    Append(f, Metadata(4, b));
    Put32(f, 0);
    Append(f, record.bytes);
    return f;
}

} // namespace twlevel
