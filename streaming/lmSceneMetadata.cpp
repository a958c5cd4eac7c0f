#include "streaming/lmSceneMetadata.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"

#include <cstring>

void lmSceneMetadata::Write(lmBinaryObject* out, uint32_t byteCount) const
{
    const uint16_t version = kVersion;
    const uint32_t one = 1;
    out->WriteBits("TW_MTD", 48);
    out->WriteBits(&version, 16);
    out->WriteBits(&byteCount, 32);
    out->WriteBits(&nextEntityUid, 32);
    out->WriteBits(&nextPropUid, 32);
    out->WriteBits(&one, 32);
    out->WriteBits(&one, 32);
}

bool lmSceneMetadata::Read(lmBinaryObject* in)
{
    char magic[6] = {};
    if (!in->ReadBits(magic, 48) || std::memcmp(magic, "TW_MTD", 6) != 0) {
        lmDbg << "Level metadata invalid!\n";
        return false;
    }
    uint16_t version = 0;
    if (!in->ReadBits(&version, 16)) {
        lmDbg << "Level metadata cut short\n";
        return false;
    }
    if (version < 2) {
        lmDbg << "Level metadata out of date!.\n";
        return false;
    }
    uint32_t fields[5] = {};
    for (uint32_t& f : fields) {
        if (!in->ReadBits(&f, 32)) {
            lmDbg << "Level metadata cut short\n";
            return false;
        }
    }
    nextEntityUid = fields[1];
    nextPropUid = fields[2];
    return true;
}
