#pragma once
// The glyph metadata of a font sprite ("TW_FMD"), carried as the sprite's user
// data: which frame shows a code point, how far each glyph advances, the size
// the font was built for and its line height. Little-endian, byte-aligned:
//   "TW_FMD", u16 version (2), u32 total size, u32 size,
//   u32 line height (version 2 and later only),
//   u32 G, G x {u32 code point, u32 frame}, u32 H, H x {u32 code point,
//   u32 advance}, u32 kerning count (always written as 0; never read).
// Entries are written in ascending code point order.
#include <cstdint>
#include <map>

class lmBinaryObject;

struct lmFontMetadata {
    static constexpr uint16_t kVersion = 2;
    static constexpr unsigned kMagicSize = 6;

    uint32_t size = 0;
    uint32_t lineHeight = 0;
    std::map<uint32_t, uint32_t> frames;
    std::map<uint32_t, uint32_t> advances;
};

// Reads one record at the stream's index. On success the scalars are replaced
// and every entry is stored into the maps (a repeated code point keeps the
// last value). A wrong magic, or counts running past the end of the data,
// leave `out` untouched, print one debug line and give false.
bool LmReadFontMetadata(lmBinaryObject* in, lmFontMetadata* out);
bool LmReadFontMetadata(const void* data, uint32_t size, lmFontMetadata* out);

// Writes the record with `totalSize` in its size field; a dry-run stream only
// counts the bytes.
void LmWriteFontMetadata(lmBinaryObject* out, const lmFontMetadata& meta, uint32_t totalSize);
// The whole record sized by a dry run, in a zeroed block from the C allocator
// (free() it, or hand it to lmSprite::SetUserData); null when out of memory.
unsigned char* LmEncodeFontMetadata(const lmFontMetadata& meta, uint32_t* byteCount);
