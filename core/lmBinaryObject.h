#pragma once
// The growable bit stream under every binary file format and server reply.
//
// Stream bit k is bit (k mod 8) of byte (k div 8), least significant bit
// first, so byte-aligned 8/16/32-bit fields come out little-endian. Writers
// size their output with a dry run (BeginDryRun, write every field,
// GetByteCount), then Initialise that many bytes and write again.
//
// Reads never fail loudly: a read past the end leaves its target and the
// index alone (ReadFloat and ReadAngle give 0, ReadString6Bit gives '0'), and
// the caller detects truncation by its own checks. Bounds are computed in 64
// bits, so a bit index near 2^32 or a buffer of 2^29 bytes or more cannot wrap.
//
// Fields of up to 64 bits take an inline path with no loop: a read is one
// unaligned 64-bit load at the field's first byte, a shift and a mask; a write
// merges the field into the 64-bit word that holds its first bit (words lie at
// multiples of 8 bytes from the start of the buffer), and into the next word
// when it crosses into it. Whole words keep consecutive writes on one address,
// which the processor forwards from store to load; a window at each field's
// own byte would overlap the previous store in part and stall on every field.
// Whole bytes written at a byte boundary are simply stored. Fields near the
// end of the buffer, writes that grow it, dry runs and runs of more than 64
// bits take the out-of-line path, which moves runs 8 bytes at a time.
#include "core/LmSixBit.h"

#include <cstdint>
#include <cstring>

// The buffer is loaded and stored as host integers, which matches the stream's
// bit order only on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit stream assumes a little-endian host");

class lmBinaryObject {
public:
    lmBinaryObject();
    // n zeroed bytes that the stream owns.
    explicit lmBinaryObject(unsigned int n);
    // Lays the stream over the caller's bytes without owning or copying them.
    // Writes inside them change the caller's bytes; a write past their end
    // moves the stream to its own copy and leaves the caller's buffer alone.
    lmBinaryObject(unsigned char const* bytes, unsigned int n);
    ~lmBinaryObject();

    lmBinaryObject(const lmBinaryObject&) = delete;
    lmBinaryObject& operator=(const lmBinaryObject&) = delete;
    lmBinaryObject(lmBinaryObject&& other) noexcept;
    lmBinaryObject& operator=(lmBinaryObject&& other) noexcept;

    // An owned, zeroed buffer of n bytes; index 0, dry run off.
    void Initialise(unsigned int n);
    // Frees an owned buffer and wraps the given one (see the constructor).
    void Initialise(unsigned char* bytes, unsigned int n);
    void Initialise(unsigned char const* bytes, unsigned int n);

    // Hands the buffer to the caller, who frees it with free().
    unsigned char* ReleaseData();
    unsigned char* GetData() const { return data; }
    unsigned int GetSize() const { return size; }
    // ceil(index / 8): the bytes written so far, or counted by a dry run.
    unsigned int GetByteCount() const;
    bool OwnsData() const { return owns; }
    bool IsDryRun() const { return dryRun; }

    // Zeroes the whole buffer; index 0, dry run off.
    void Clear();
    void SetIndex(unsigned int bit) { index = bit; }
    unsigned int GetIndex() const { return index; }
    void BeginDryRun();

    // Stores the n low bits of source at the index (growing the buffer) and
    // advances; only the n target bits change. A write whose end would not fit
    // the 32-bit bit index is refused: nothing changes and the result is false.
    bool WriteBits(void const* source, unsigned int n);
    // Fills ceil(n / 8) bytes of target with the n bits at the index, clearing
    // the unused high bits of the last byte, and advances. When fewer than n
    // bits remain nothing changes and the result is false.
    bool ReadBits(void* target, unsigned int n);
    // Zero bits up to the next multiple of bits (8 in practice).
    void Align(unsigned int bits);

    // The highest bit position a write may end at: the index is 32-bit, so
    // 2^32 - 1. Tests lower it to reach the refusal without gigabytes.
    static uint64_t s_maxEndBit;
    // The bytes this stream may hold: a write that would end past them is
    // refused without a line (the caller who set the limit says why), and
    // the buffer never grows beyond them, so an output too large to keep
    // stops at the limit instead of being built whole first. Set it before
    // writing into a stream that holds no more than that.
    void SetByteLimit(unsigned int bytes) { limitBit = uint64_t(bytes) * 8; }

    // Fixed point: a sign bit, |integer part| in intBits - 1 bits, then the
    // fraction times 2^(fracBits - 1) in fracBits bits. A negative value is
    // split at the next lower integer so that the fraction stays non-negative.
    // Widths run from 1 to 32.
    void WriteFloat(float x, unsigned int intBits, unsigned int fracBits);
    void ReadFloat(float* out, unsigned int intBits, unsigned int fracBits);
    // Degrees wrapped into [0, 360) as trunc(d * 2^bits / 360); bits 1 to 31.
    void WriteAngle(float degrees, unsigned int bits);
    void ReadAngle(float* out, unsigned int bits);
    // Exactly count characters of 6 bits each; no terminator either way.
    void WriteString6Bit(char const* text, unsigned int count);
    void ReadString6Bit(char* out, unsigned int count);

private:
    // n (1 to 64) low bits of v, the rest cleared.
    static uint64_t LowBits(uint64_t v, unsigned int n) { return v & (~uint64_t(0) >> (64 - n)); }
    static uint64_t Load64(const unsigned char* p)
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static void Store64(unsigned char* p, uint64_t v) { std::memcpy(p, &v, 8); }
    // The little-endian integer in the first bytes (0 to 8) of p, and back.
    static uint64_t LoadLittle(const unsigned char* p, unsigned int bytes);
    static void StoreLittle(unsigned char* p, uint64_t v, unsigned int bytes);
    // Merges n (1 to 64) bits of value at bit o (0 to 63) of the word at p,
    // and into the next word when they cross into it.
    static void MergeWords(unsigned char* p, unsigned int o, uint64_t value, unsigned int n);
    // Stores n (1 to 64) bits of value at bit position at, which InPlace(n)
    // has found inside the buffer.
    void PlaceField(unsigned int at, uint64_t value, unsigned int n);

    // True when a write of n bits (1 to 64) at the index goes straight into
    // the buffer: no dry run, no growth, both words it may touch inside (the
    // word holding the first bit starts at most 7 bytes before its byte).
    bool InPlace(unsigned int n) const
    {
        return n - 1 < 64 && !dryRun && (uint64_t(index) >> 3) + 16 <= size &&
               uint64_t(index) + n <= s_maxEndBit;
    }
    // True when one write of n bits stores what its parts written one after
    // another would: none of them is refused near the top of the index, and
    // none moves a wrapped buffer to the stream's own copy part-way (which
    // would leave the first parts in the caller's bytes).
    bool WholeWrite(uint64_t n) const
    {
        const uint64_t endBit = uint64_t(index) + n;
        return endBit <= s_maxEndBit && endBit <= limitBit &&
               (dryRun || owns || endBit <= uint64_t(size) * 8);
    }
    // Fields held in a register: value's n low bits (0 to 64) written or read
    // at the index, with the same growth, refusals and dry run as WriteBits
    // and ReadBits. A refused read leaves value alone.
    bool WriteField(uint64_t value, unsigned int n);
    bool ReadField(uint64_t& value, unsigned int n);

    // The out-of-line paths of the above.
    bool WriteBitsSlow(const unsigned char* source, unsigned int n);
    bool WriteFieldSlow(uint64_t value, unsigned int n);
    bool ReadBitsSlow(unsigned char* target, unsigned int n);
    // Refuses a write of n bits that would pass the 32-bit index (false) and
    // otherwise makes room for it unless in a dry run.
    bool MakeRoom(unsigned int n);
    // n bits (1 to 64) at bit position at, all inside the buffer.
    void PutBits(uint64_t at, uint64_t value, unsigned int n);
    uint64_t PeekBits(uint64_t at, unsigned int n) const;
    // Runs of more than 64 bits at the index, all inside the buffer.
    void StoreRun(const unsigned char* source, unsigned int n);
    void LoadRun(unsigned char* target, unsigned int n) const;
    // Makes room for bits up to (not including) endBit; exits the process
    // when memory runs out.
    void Grow(uint64_t endBit);
    void FreeOwned();

    unsigned int size = 0;   // allocated bytes
    unsigned int index = 0;  // bit position of the next read or write
    bool owns = false;       // the stream frees data
    bool dryRun = false;     // writes only advance the index
    unsigned char* data = nullptr;
    uint64_t limitBit = ~uint64_t(0);  // SetByteLimit, in bits
};

// Inlined where a small variable is read or written with a width known only
// at run time, GCC sees the wider pieces below and warns about them; the
// caller's variable holds the bytes its width asks for, so they never run.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline uint64_t lmBinaryObject::LoadLittle(const unsigned char* p, unsigned int bytes)
{
    // Two overlapping loads cover every length without a loop or a jump
    // table: 4 to 8 bytes as the first and the last four, 2 or 3 as the first
    // and the last two. Bytes loaded twice hold the same bits.
    if (bytes >= 4) {
        uint32_t low, high;
        std::memcpy(&low, p, 4);
        std::memcpy(&high, p + bytes - 4, 4);
        return low | uint64_t(high) << (8 * (bytes - 4));
    }
    if (bytes >= 2) {
        uint16_t low, high;
        std::memcpy(&low, p, 2);
        std::memcpy(&high, p + bytes - 2, 2);
        return low | uint64_t(high) << (8 * (bytes - 2));
    }
    return bytes ? p[0] : 0;
}

inline void lmBinaryObject::StoreLittle(unsigned char* p, uint64_t v, unsigned int bytes)
{
    // The same overlapping pieces as LoadLittle, stored.
    if (bytes >= 4) {
        const uint32_t low = static_cast<uint32_t>(v);
        const uint32_t high = static_cast<uint32_t>(v >> (8 * (bytes - 4)));
        std::memcpy(p + bytes - 4, &high, 4);
        std::memcpy(p, &low, 4);
    } else if (bytes >= 2) {
        const uint16_t low = static_cast<uint16_t>(v);
        const uint16_t high = static_cast<uint16_t>(v >> (8 * (bytes - 2)));
        std::memcpy(p + bytes - 2, &high, 2);
        std::memcpy(p, &low, 2);
    } else if (bytes) {
        p[0] = static_cast<unsigned char>(v);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

inline void lmBinaryObject::MergeWords(unsigned char* p, unsigned int o, uint64_t value, unsigned int n)
{
    const uint64_t mask = LowBits(~uint64_t(0), n);
    const uint64_t bits = value & mask;
    Store64(p, (Load64(p) & ~(mask << o)) | (bits << o));
    if (o + n > 64)
        Store64(p + 8, (Load64(p + 8) & ~(mask >> (64 - o))) | (bits >> (64 - o)));
}

inline void lmBinaryObject::PlaceField(unsigned int at, uint64_t value, unsigned int n)
{
    // Whole bytes at a byte boundary share no byte with their neighbours: a
    // plain store, with no load of what is there.
    if (((at | n) & 7) == 0)
        StoreLittle(data + (at >> 3), value, n >> 3);
    else
        MergeWords(data + ((at >> 3) & ~7u), at & 63, value, n);
}

// Both set the new index before storing: the stores may alias anything, and
// the next call then finds the index without reading it back.
inline bool lmBinaryObject::WriteBits(void const* source, unsigned int n)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(source);
    if (!InPlace(n))
        return WriteBitsSlow(bytes, n);
    const unsigned int at = index;
    index = at + n;
    PlaceField(at, LoadLittle(bytes, (n + 7) >> 3), n);
    return true;
}

inline bool lmBinaryObject::WriteField(uint64_t value, unsigned int n)
{
    if (!InPlace(n))
        return WriteFieldSlow(value, n);
    const unsigned int at = index;
    index = at + n;
    PlaceField(at, value, n);
    return true;
}

inline bool lmBinaryObject::ReadBits(void* target, unsigned int n)
{
    const unsigned int at = index;
    // Up to 57 bits from any bit of a byte fit one 64-bit load, and a load
    // inside the buffer holds every bit of the field.
    if (n > 57 || (at >> 3) + uint64_t(8) > size)
        return ReadBitsSlow(static_cast<unsigned char*>(target), n);
    const uint64_t bits = (Load64(data + (at >> 3)) >> (at & 7)) & ((uint64_t(1) << n) - 1);
    index = at + n;
    StoreLittle(static_cast<unsigned char*>(target), bits, (n + 7) >> 3);
    return true;
}

inline bool lmBinaryObject::ReadField(uint64_t& value, unsigned int n)
{
    const unsigned int at = index;
    if (n <= 57 && (at >> 3) + uint64_t(8) <= size) {
        value = (Load64(data + (at >> 3)) >> (at & 7)) & ((uint64_t(1) << n) - 1);
        index = at + n;
        return true;
    }
    if (uint64_t(at) + n > uint64_t(size) * 8)
        return false;
    if (n)
        value = PeekBits(at, n);
    else
        value = 0;
    index = at + n;
    return true;
}
