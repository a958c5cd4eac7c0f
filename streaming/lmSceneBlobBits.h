#pragma once
// Small field helpers of the segment blob code: whole fields of up to 32
// bits in and out of a bit stream, and the widths of the fixed entries.
#include "core/lmBinaryObject.h"

#include <cstdint>

namespace lmBlobBits {

constexpr unsigned kTileRecordBits = 104;   // bytes 0-12 of a tile record
constexpr unsigned kFilthRecordBits = 96;   // the 12-byte filth record
constexpr unsigned kTileEntryBits = 10 + kTileRecordBits;
constexpr unsigned kFilthEntryBits = 10 + kFilthRecordBits;
constexpr unsigned kMaxCount16 = 0xFFFF;

inline uint32_t Get(lmBinaryObject* s, unsigned bits)
{
    uint32_t v = 0;
    s->ReadBits(&v, bits);
    return v;
}

inline void Put(lmBinaryObject* s, uint32_t v, unsigned bits)
{
    s->WriteBits(&v, bits);
}

inline uint64_t Remaining(const lmBinaryObject* s)
{
    const uint64_t total = uint64_t(s->GetSize()) * 8;
    return s->GetIndex() >= total ? 0 : total - s->GetIndex();
}

// Moves on by bits, stopping at the end of the data.
inline void Skip(lmBinaryObject* s, uint64_t bits)
{
    const uint64_t total = uint64_t(s->GetSize()) * 8;
    const uint64_t to = uint64_t(s->GetIndex()) + bits;
    s->SetIndex(unsigned(to > total ? total : to));
}

// A 10-bit entry count: 0 stands for 1024.
inline unsigned Count10(uint32_t v)
{
    return v ? v : 1024;
}

} // namespace lmBlobBits
