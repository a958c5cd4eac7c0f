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
#include "core/LmSixBit.h"

#include <cstdint>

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
    // Makes room for bits up to (not including) endBit; exits the process
    // when memory runs out.
    void Grow(uint64_t endBit);
    void StoreBits(const unsigned char* source, unsigned int n);
    void LoadBits(unsigned char* target, unsigned int n) const;
    void FreeOwned();

    unsigned int size = 0;   // allocated bytes
    unsigned int index = 0;  // bit position of the next read or write
    bool owns = false;       // the stream frees data
    bool dryRun = false;     // writes only advance the index
    unsigned char* data = nullptr;
};
