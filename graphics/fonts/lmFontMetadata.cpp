/*
 * Turns glyph metadata into a flat byte record and back. Reading collects everything into locals
 * through small checked readers and touches the caller's struct only after the last field has been
 * read, so a failed read changes nothing. Encoding runs the same writer twice, first on a dry-run
 * stream to learn the byte count and then into a block of that size, so both passes must write
 * equally many bytes.
 */
#include "graphics/fonts/lmFontMetadata.h"

#include "core/HackCout.h"
#include "core/lmBinaryObject.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {
const char kMagic[lmFontMetadata::kMagicSize + 1] = "TW_FMD";

// Integers are little-endian in the record whatever the machine's byte
// order: they go through bytes built by shifts, never a copy of memory.
uint32_t FromLittleEndian(const unsigned char* b, unsigned bytes)
{
    uint32_t v = 0;
    // Byte i lands 8 * i bits up: the bytes 0x34, 0x12 give 0x34 | 0x1200 = 0x1234.
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(b[i]) << (8 * i);
    return v;
}

bool ReadU16(lmBinaryObject* in, uint16_t* v)
{
    unsigned char b[2] = {};
    const bool ok = in->ReadBits(b, 16);
    *v = uint16_t(FromLittleEndian(b, 2));
    return ok;
}

bool ReadU32(lmBinaryObject* in, uint32_t* v)
{
    unsigned char b[4] = {};
    const bool ok = in->ReadBits(b, 32);
    *v = FromLittleEndian(b, 4);
    return ok;
}

void WriteLittleEndian(lmBinaryObject* out, uint32_t v, unsigned bytes)
{
    unsigned char b[4];
    for (unsigned i = 0; i < bytes; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
    out->WriteBits(b, bytes * 8);
}

void WriteU32(lmBinaryObject* out, uint32_t v)
{
    WriteLittleEndian(out, v, 4);
}

uint64_t BytesLeft(const lmBinaryObject* in)
{
    // The index counts bits and the size counts bytes, hence the factor 8. An index at or past the
    // end gives 0 instead of wrapping around.
    const uint64_t total = uint64_t(in->GetSize()) * 8;
    const uint64_t at = in->GetIndex();
    return at >= total ? 0 : (total - at) / 8;
}

// A count of 8-byte pairs, checked against what is left before any is read,
// so that a hostile count cannot make the reader loop or allocate.
bool ReadPairs(lmBinaryObject* in, std::vector<std::pair<uint32_t, uint32_t>>* pairs)
{
    uint32_t count = 0;
    // The product needs 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass
    // the check.
    if (!ReadU32(in, &count) || uint64_t(count) * 8 > BytesLeft(in))
        return false;
    pairs->resize(count);
    for (auto& p : *pairs)
        if (!ReadU32(in, &p.first) || !ReadU32(in, &p.second))
            return false;
    return true;
}
}

bool LmReadFontMetadata(lmBinaryObject* in, lmFontMetadata* out)
{
    char magic[lmFontMetadata::kMagicSize] = {};
    if (!in->ReadBits(magic, 8 * lmFontMetadata::kMagicSize) ||
        std::memcmp(magic, kMagic, lmFontMetadata::kMagicSize) != 0) {
        lmDbg << "Font meta data invalid!\n";
        return false;
    }
    uint16_t version = 0;
    uint32_t totalSize = 0, size = 0, lineHeight = 0;
    std::vector<std::pair<uint32_t, uint32_t>> frames, advances;
    uint32_t kerningCount = 0;
    bool ok = ReadU16(in, &version) && ReadU32(in, &totalSize) && ReadU32(in, &size);
    // A version 1 record has no line height field, so the local 0 replaces whatever the caller's
    // struct held.
    if (ok && version > 1)
        ok = ReadU32(in, &lineHeight);
    // The kerning count is read only to require its presence: a record that ends before it counts
    // as truncated.
    ok = ok && ReadPairs(in, &frames) && ReadPairs(in, &advances) && ReadU32(in, &kerningCount);
    if (!ok) {
        lmDbg << "Font meta data truncated!\n";
        return false;
    }
    out->size = size;
    out->lineHeight = lineHeight;
    // Entries merge into the maps. Code points that were there before and are absent from the
    // record stay, so pass empty maps to get the record's glyphs alone.
    for (const auto& p : frames)
        out->frames[p.first] = p.second;
    for (const auto& p : advances)
        out->advances[p.first] = p.second;
    return true;
}

bool LmReadFontMetadata(const void* data, uint32_t size, lmFontMetadata* out)
{
    if (!data || size == 0) {
        lmDbg << "Font meta data invalid!\n";
        return false;
    }
    lmBinaryObject in(static_cast<const unsigned char*>(data), size);
    return LmReadFontMetadata(&in, out);
}

void LmWriteFontMetadata(lmBinaryObject* out, const lmFontMetadata& meta, uint32_t totalSize)
{
    out->WriteBits(kMagic, 8 * lmFontMetadata::kMagicSize);
    WriteLittleEndian(out, lmFontMetadata::kVersion, 2);
    WriteU32(out, totalSize);
    WriteU32(out, meta.size);
    WriteU32(out, meta.lineHeight);
    WriteU32(out, uint32_t(meta.frames.size()));
    for (const auto& p : meta.frames) {
        WriteU32(out, p.first);
        WriteU32(out, p.second);
    }
    WriteU32(out, uint32_t(meta.advances.size()));
    for (const auto& p : meta.advances) {
        WriteU32(out, p.first);
        WriteU32(out, p.second);
    }
    WriteU32(out, 0);
}

unsigned char* LmEncodeFontMetadata(const lmFontMetadata& meta, uint32_t* byteCount)
{
    lmBinaryObject dry;
    dry.BeginDryRun();
    // The size field has a fixed width, so a 0 in it counts the same as the real total. Without
    // glyphs the record takes 6 + 2 + 6 x 4 = 32 bytes, and each frame or advance entry adds 8.
    LmWriteFontMetadata(&dry, meta, 0);
    const uint32_t n = dry.GetByteCount();
    unsigned char* block = static_cast<unsigned char*>(std::calloc(n, 1));
    if (!block) {
        lmDbg << "Font meta data: out of memory\n";
        if (byteCount)
            *byteCount = 0;
        return nullptr;
    }
    lmBinaryObject out(block, n);
    LmWriteFontMetadata(&out, meta, n);
    if (out.GetData() != block) {
        // The stream would have moved to its own copy: the count was wrong.
        std::free(block);
        if (byteCount)
            *byteCount = 0;
        return nullptr;
    }
    if (byteCount)
        *byteCount = n;
    return block;
}
