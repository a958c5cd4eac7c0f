/*
 * Writes and reads the block that carries a level's next entity and prop uids. The two methods
 * mirror each other field by field, so a change of order or width in one must be made in the
 * other. Read gathers the values in locals and assigns the members last, so a refusal leaves them
 * untouched.
 */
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

bool lmSceneMetadata::Read(lmBinaryObject* in, const char** fault)
{
    auto refuse = [&](const char* line, const char* what) {
        if (fault)
            *fault = what;
        else
            lmDbg << line;
        return false;
    };
    const char* kCut = "its metadata block is cut short";
    char magic[6] = {};
    const bool whole = in->ReadBits(magic, 48);
    // Tells a stream that ends inside the magic from one that holds other bytes there; only *fault
    // shows the difference, the debug line is the same.
    if (!whole || std::memcmp(magic, "TW_MTD", 6) != 0)
        return refuse("Level metadata invalid!\n", whole ? "its metadata block is not one" : kCut);
    uint16_t version = 0;
    if (!in->ReadBits(&version, 16))
        return refuse("Level metadata cut short\n", kCut);
    if (version < 2)
        return refuse("Level metadata out of date!.\n", "its metadata block is out of date");
    uint32_t fields[5] = {};
    for (uint32_t& f : fields) {
        if (!in->ReadBits(&f, 32))
            return refuse("Level metadata cut short\n", kCut);
    }
    // fields[0] is the byte count, fields[3] and fields[4] the constant words, read just to move
    // past them.
    nextEntityUid = fields[1];
    nextPropUid = fields[2];
    return true;
}
