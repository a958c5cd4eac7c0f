#pragma once
// The level metadata block "TW_MTD", 28 bytes at a byte boundary in every
// level file and level diff and alone in a level's stand-alone metadata file:
//   0 "TW_MTD"   6 u16 version (4; 2 and later read alike)   8 u32 byte count
//   12 u32 next entity uid   16 u32 next prop uid   20 u32 1   24 u32 1
// Inside a level file the byte count is the length of the block, the
// screenshot size and bytes and the level object's record (B of the level
// file); in the stand-alone file it is 28. Readers skip it and the two
// constant words. The level thumbnail reader relies on the fixed size: it
// finds a level file's screenshot size at byte 44.
#include <cstdint>

class lmBinaryObject;

struct lmSceneMetadata {
    static constexpr uint32_t kSize = 28;
    static constexpr uint16_t kVersion = 4;

    uint32_t nextEntityUid = 11;
    uint32_t nextPropUid = 111;

    // Appends the block (224 bits; a dry run only counts them).
    void Write(lmBinaryObject* out, uint32_t byteCount) const;
    // Reads one block at the read position. A wrong magic ("Level metadata
    // invalid!"), a version below 2 ("Level metadata out of date!.") or a
    // block cut short gives one debug line and false, and leaves the values
    // as they were. Given fault, the line is not said: *fault names what is
    // wrong instead.
    bool Read(lmBinaryObject* in, const char** fault = nullptr);
};
