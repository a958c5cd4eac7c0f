/*
 * Turns the packed head of a segment blob into fields and back, reading three stored layouts but
 * writing only the newest. Loading picks the layout from the version before it touches the later
 * fields, and saving writes kVersion whatever version was loaded.
 */
#include "streaming/lmSceneSegmentHeader.h"

#include "core/lmLittleEndian.h"

using lmLittleEndian::Put16;
using lmLittleEndian::Put32;
using lmLittleEndian::U16;
using lmLittleEndian::U32;

bool lmSceneSegmentHeader::LoadFromBinary(const uint8_t* blob, uint32_t length)
{
    *this = lmSceneSegmentHeader();
    // Six bytes hold the size and the version, the least needed to look up the head length.
    if (!blob || length < 6)
        return false;
    size = U32(blob);
    version = U16(blob + 4);
    headerLength = LengthOf(version);
    // Version 5 needs 21 bytes: with length 30, a size of 20 is refused and 28 passes.
    if (length < headerLength || size < headerLength || size > length)
        return false;
    x = blob[6];
    y = blob[7];
    side = blob[8];
    if (headerLength == 13) {
        flags = U32(blob + 9);
        return true;
    }
    reserved = U32(blob + 9);
    filthCount = int16_t(U16(blob + 13));
    enemyCount = int16_t(U16(blob + 15));
    if (headerLength == 21) {
        flags = U32(blob + 17);
        return true;
    }
    tileEdgeCount = int16_t(U16(blob + 17));
    filthBlockCount = int16_t(U16(blob + 19));
    flags = U32(blob + 21);
    return true;
}

void lmSceneSegmentHeader::SaveToBinary(uint8_t* blob) const
{
    Put32(blob, size);
    Put16(blob + 4, kVersion);
    blob[6] = x;
    blob[7] = y;
    blob[8] = side;
    Put32(blob + 9, reserved);
    Put16(blob + 13, uint16_t(filthCount));
    Put16(blob + 15, uint16_t(enemyCount));
    Put16(blob + 17, uint16_t(tileEdgeCount));
    Put16(blob + 19, uint16_t(filthBlockCount));
    Put32(blob + 21, flags);
}
