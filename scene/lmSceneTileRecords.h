#pragma once
// The save-state form of the packed tile and filth records, shared by the
// "tile_info" and "tile_filth" values and by segment stores. A tile is its
// bytes 0, 1, 2, 11 and 12, then its eight end angles (bytes 3 to 10);
// byte 13 is reserved and not written. A filth record is its four sides as
// one u16 (bytes 0 and 1), its end flags (byte 10), then its eight end-angle
// differences (bytes 2 to 9); byte 11 is reserved and not written.
#include "core/lmCheckpoint.h"
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileFilth.h"

// Each record is moved as one block of its 13 or 11 bytes: segment stores
// hold thousands.
inline void LmWriteTileRecord(lmCheckpoint& c, const lmSceneTileData& tile)
{
    const uint8_t* b = tile.bytes;
    const uint8_t record[13] = {b[0], b[1], b[2], b[11], b[12], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10]};
    c.writeBytes(record, sizeof record);
}

// Byte 13 is left as it was.
inline bool LmReadTileRecord(lmCheckpoint& c, lmSceneTileData& tile)
{
    uint8_t r[13];
    if (!c.readBytes(r, sizeof r))
        return false;
    uint8_t* b = tile.bytes;
    b[0] = r[0], b[1] = r[1], b[2] = r[2], b[11] = r[3], b[12] = r[4];
    for (int i = 3; i <= 10; ++i)
        b[i] = r[i + 2];
    return true;
}

inline void LmWriteFilthRecord(lmCheckpoint& c, const lmSceneTileFilth& filth)
{
    const uint16_t sides = filth.GetSides();
    const uint8_t* b = filth.bytes;
    const uint8_t record[11] = {uint8_t(sides >> 8), uint8_t(sides), b[10], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]};
    c.writeBytes(record, sizeof record);
}

// Byte 11 is left as it was.
inline bool LmReadFilthRecord(lmCheckpoint& c, lmSceneTileFilth& filth)
{
    uint8_t r[11];
    if (!c.readBytes(r, sizeof r))
        return false;
    uint8_t* b = filth.bytes;
    b[0] = r[1];
    b[1] = r[0];
    b[10] = r[2];
    for (int i = 2; i <= 9; ++i)
        b[i] = r[i + 1];
    return true;
}
