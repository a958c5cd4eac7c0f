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

inline void LmWriteTileRecord(lmCheckpoint& c, const lmSceneTileData& tile)
{
    for (int i : {0, 1, 2, 11, 12})
        c.write(tile.bytes[i]);
    for (int i = 3; i <= 10; ++i)
        c.write(int8_t(tile.bytes[i]));
}

// Byte 13 is left as it was.
inline bool LmReadTileRecord(lmCheckpoint& c, lmSceneTileData& tile)
{
    for (int i : {0, 1, 2, 11, 12})
        if (!c.read(tile.bytes[i]))
            return false;
    for (int i = 3; i <= 10; ++i) {
        int8_t v;
        if (!c.read(v))
            return false;
        tile.bytes[i] = uint8_t(v);
    }
    return true;
}

inline void LmWriteFilthRecord(lmCheckpoint& c, const lmSceneTileFilth& filth)
{
    c.write(filth.GetSides());
    c.write(filth.bytes[10]);
    for (int i = 2; i <= 9; ++i)
        c.write(int8_t(filth.bytes[i]));
}

// Byte 11 is left as it was.
inline bool LmReadFilthRecord(lmCheckpoint& c, lmSceneTileFilth& filth)
{
    uint16_t sides;
    if (!c.read(sides) || !c.read(filth.bytes[10]))
        return false;
    filth.bytes[0] = uint8_t(sides);
    filth.bytes[1] = uint8_t(sides >> 8);
    for (int i = 2; i <= 9; ++i) {
        int8_t v;
        if (!c.read(v))
            return false;
        filth.bytes[i] = uint8_t(v);
    }
    return true;
}
