#include "core/lmBinaryObject.h"

#include "core/HackCout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kMaxEndBit = 0xFFFFFFFFull; // the index is 32-bit

// Every file writer relies on the stream never losing bytes, so running out
// of memory ends the process rather than leaving a half-written stream.
[[noreturn]] void FailAllocation()
{
    std::fputs("realloc failed\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}

unsigned char* AllocateZeroed(unsigned int n)
{
    if (n == 0)
        return nullptr;
    void* p = std::calloc(n, 1);
    if (!p)
        FailAllocation();
    return static_cast<unsigned char*>(p);
}

// Little-endian bytes of an integer field, whatever the host order.
void PutLittleEndian(uint64_t value, unsigned char (&bytes)[8])
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLittleEndian32(const unsigned char (&bytes)[4])
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

bool ValidFixedWidths(unsigned int intBits, unsigned int fracBits)
{
    return intBits >= 1 && intBits <= 32 && fracBits >= 1 && fracBits <= 32;
}

} // namespace

lmBinaryObject::lmBinaryObject() = default;

lmBinaryObject::lmBinaryObject(unsigned int n) : size(n), owns(true), data(AllocateZeroed(n)) {}

lmBinaryObject::lmBinaryObject(unsigned char const* bytes, unsigned int n)
    : size(n), data(const_cast<unsigned char*>(bytes))
{
}

lmBinaryObject::~lmBinaryObject()
{
    FreeOwned();
}

lmBinaryObject::lmBinaryObject(lmBinaryObject&& other) noexcept
    : size(other.size), index(other.index), owns(other.owns), dryRun(other.dryRun),
      data(other.data)
{
    other.size = 0;
    other.index = 0;
    other.owns = false;
    other.dryRun = false;
    other.data = nullptr;
}

lmBinaryObject& lmBinaryObject::operator=(lmBinaryObject&& other) noexcept
{
    if (this != &other) {
        FreeOwned();
        size = other.size;
        index = other.index;
        owns = other.owns;
        dryRun = other.dryRun;
        data = other.data;
        other.size = 0;
        other.index = 0;
        other.owns = false;
        other.dryRun = false;
        other.data = nullptr;
    }
    return *this;
}

void lmBinaryObject::FreeOwned()
{
    if (owns)
        std::free(data);
    data = nullptr;
    size = 0;
    owns = false;
}

void lmBinaryObject::Initialise(unsigned int n)
{
    // The old contents are not kept, so a fresh zeroed block beats realloc.
    FreeOwned();
    data = AllocateZeroed(n);
    size = n;
    owns = true;
    dryRun = false;
    index = 0;
}

void lmBinaryObject::Initialise(unsigned char* bytes, unsigned int n)
{
    // Re-wrapping our own block must not free it under the caller.
    const bool keep = owns && bytes == data;
    if (!keep)
        FreeOwned();
    data = bytes;
    size = n;
    owns = keep;
    dryRun = false;
    index = 0;
}

void lmBinaryObject::Initialise(unsigned char const* bytes, unsigned int n)
{
    Initialise(const_cast<unsigned char*>(bytes), n);
}

unsigned char* lmBinaryObject::ReleaseData()
{
    owns = false;
    return data;
}

unsigned int lmBinaryObject::GetByteCount() const
{
    return static_cast<unsigned int>((uint64_t(index) + 7) >> 3);
}

void lmBinaryObject::Clear()
{
    if (data && size)
        std::memset(data, 0, size);
    index = 0;
    dryRun = false;
}

void lmBinaryObject::BeginDryRun()
{
    dryRun = true;
    index = 0;
}

void lmBinaryObject::Grow(uint64_t endBit)
{
    uint64_t newSize = size;
    while (endBit > newSize * 8)
        newSize = newSize * 3 / 2 + 10;
    // endBit < 2^32 needs at most 2^29 bytes, so this never bites; it keeps
    // the size honest should that limit ever change.
    if (newSize > 0xFFFFFFFFull)
        newSize = 0xFFFFFFFFull;

    unsigned char* grown;
    if (owns) {
        grown = static_cast<unsigned char*>(std::realloc(data, newSize));
    } else {
        // A wrapped buffer belongs to the caller: continue in a private copy.
        grown = static_cast<unsigned char*>(std::malloc(newSize));
        if (grown && size)
            std::memcpy(grown, data, size);
    }
    if (!grown)
        FailAllocation();
    std::memset(grown + size, 0, newSize - size);
    data = grown;
    size = static_cast<unsigned int>(newSize);
    owns = true;
}

bool lmBinaryObject::WriteBits(void const* source, unsigned int n)
{
    const uint64_t endBit = uint64_t(index) + n;
    if (endBit > kMaxEndBit) {
        lmDbg << "Bit stream write of " << n << " bits at bit " << index
              << " exceeds the 32-bit bit index; refused\n";
        return false;
    }
    if (!dryRun && n) {
        if (endBit > uint64_t(size) * 8)
            Grow(endBit);
        StoreBits(static_cast<const unsigned char*>(source), n);
    }
    index = static_cast<unsigned int>(endBit);
    return true;
}

void lmBinaryObject::StoreBits(const unsigned char* source, unsigned int n)
{
    unsigned char* out = data + (index >> 3);
    const unsigned int shift = index & 7;
    const unsigned int whole = n >> 3;
    const unsigned int rest = n & 7;
    const unsigned int restMask = (1u << rest) - 1;

    if (shift == 0) {
        std::memcpy(out, source, whole);
        if (rest)
            out[whole] = static_cast<unsigned char>((out[whole] & ~restMask) | (source[whole] & restMask));
        return;
    }

    // Each source byte straddles two stream bytes: its high bits are carried
    // into the next one. The first byte keeps its bits below the index and the
    // last keeps its bits after the field.
    unsigned int carry = out[0] & ((1u << shift) - 1);
    for (unsigned int j = 0; j < whole; ++j) {
        const unsigned int v = source[j];
        out[j] = static_cast<unsigned char>(carry | (v << shift));
        carry = v >> (8 - shift);
    }
    const unsigned int tail = rest ? carry | ((source[whole] & restMask) << shift) : carry;
    const unsigned int mask = (1u << (shift + rest)) - 1; // up to 15 bits
    out[whole] = static_cast<unsigned char>((out[whole] & ~mask) | (tail & mask));
    if (shift + rest > 8)
        out[whole + 1] = static_cast<unsigned char>((out[whole + 1] & ~(mask >> 8)) | (tail >> 8));
}

bool lmBinaryObject::ReadBits(void* target, unsigned int n)
{
    if (uint64_t(index) + n > uint64_t(size) * 8)
        return false;
    if (n)
        LoadBits(static_cast<unsigned char*>(target), n);
    index += n;
    return true;
}

void lmBinaryObject::LoadBits(unsigned char* target, unsigned int n) const
{
    const unsigned char* in = data + (index >> 3);
    const unsigned int shift = index & 7;
    const unsigned int whole = n >> 3;
    const unsigned int rest = n & 7;
    const unsigned int restMask = (1u << rest) - 1;

    if (shift == 0) {
        std::memcpy(target, in, whole);
        if (rest)
            target[whole] = static_cast<unsigned char>(in[whole] & restMask);
        return;
    }
    for (unsigned int j = 0; j < whole; ++j)
        target[j] = static_cast<unsigned char>((in[j] >> shift) | (in[j + 1] << (8 - shift)));
    if (rest) {
        unsigned int v = in[whole] >> shift;
        // The next byte is touched only when the field reaches into it, so a
        // field ending at the buffer's last bit never reads beyond it.
        if (shift + rest > 8)
            v |= unsigned(in[whole + 1]) << (8 - shift);
        target[whole] = static_cast<unsigned char>(v & restMask);
    }
}

void lmBinaryObject::Align(unsigned int bits)
{
    if (bits == 0)
        return;
    static const unsigned char s_zeros[4] = {0, 0, 0, 0};
    unsigned int zeros = (bits - index) % bits;
    while (zeros) {
        const unsigned int piece = zeros < 32 ? zeros : 32;
        if (!WriteBits(s_zeros, piece))
            return;
        zeros -= piece;
    }
}

void lmBinaryObject::WriteFloat(float x, unsigned int intBits, unsigned int fracBits)
{
    if (!ValidFixedWidths(intBits, fracBits)) {
        lmDbg << "Bit stream fixed-point widths " << intBits << "+" << fracBits << " invalid\n";
        return;
    }
    const float scale = std::ldexp(1.0f, int(fracBits) - 1);

    // Out-of-range input must not reach an undefined float-to-int conversion;
    // the low bits written for such values are as meaningless as before.
    if (std::isnan(x))
        x = 0.0f;
    const float limit = 9.0e18f;
    float whole = std::trunc(x);
    if (whole > limit)
        whole = limit;
    if (whole < -limit)
        whole = -limit;
    int64_t ip = static_cast<int64_t>(whole);
    unsigned char sign = 0;
    if (x < 0) {
        ip -= 1;
        sign = 1;
    }
    const float fraction = std::fabs(x - static_cast<float>(ip)) * scale;
    const uint64_t f = fraction >= 4294967296.0f ? 0xFFFFFFFFull : static_cast<uint64_t>(fraction);
    const uint64_t magnitude = ip < 0 ? 0 - static_cast<uint64_t>(ip) : static_cast<uint64_t>(ip);

    unsigned char bytes[8];
    WriteBits(&sign, 1);
    PutLittleEndian(magnitude, bytes);
    WriteBits(bytes, intBits - 1);
    PutLittleEndian(f, bytes);
    WriteBits(bytes, fracBits);
}

void lmBinaryObject::ReadFloat(float* out, unsigned int intBits, unsigned int fracBits)
{
    if (!ValidFixedWidths(intBits, fracBits)) {
        lmDbg << "Bit stream fixed-point widths " << intBits << "+" << fracBits << " invalid\n";
        *out = 0.0f;
        return;
    }
    const double scale = std::ldexp(1.0, int(fracBits) - 1);
    unsigned char sign = 0;
    ReadBits(&sign, 1);
    unsigned char intBytes[4] = {0, 0, 0, 0};
    ReadBits(intBytes, intBits - 1);
    int32_t i = static_cast<int32_t>(GetLittleEndian32(intBytes)); // at most 31 bits
    if (sign)
        i = -i;
    unsigned char fracBytes[4] = {0, 0, 0, 0};
    ReadBits(fracBytes, fracBits);
    const uint32_t f = GetLittleEndian32(fracBytes);
    *out = static_cast<float>(double(f) / scale + double(static_cast<float>(i)));
}

void lmBinaryObject::WriteAngle(float degrees, unsigned int bits)
{
    if (bits < 1 || bits > 31) {
        lmDbg << "Bit stream angle width " << bits << " invalid\n";
        return;
    }
    const float turns = std::trunc(degrees / 360.0f);
    float d = degrees - turns * 360.0f;
    if (d < 0)
        d += 360.0f;
    const float factor = static_cast<float>(1u << bits) / 360.0f;
    float scaled = d * factor;
    // Only non-finite or enormous input lands outside; store 0 for it.
    if (!(scaled >= 0.0f && scaled < 4294967296.0f))
        scaled = 0.0f;
    unsigned char bytes[8];
    PutLittleEndian(static_cast<uint32_t>(scaled), bytes);
    WriteBits(bytes, bits);
}

void lmBinaryObject::ReadAngle(float* out, unsigned int bits)
{
    *out = 0.0f;
    if (bits < 1 || bits > 31) {
        lmDbg << "Bit stream angle width " << bits << " invalid\n";
        return;
    }
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!ReadBits(bytes, bits))
        return;
    const float factor = static_cast<float>(1u << bits) / 360.0f;
    *out = static_cast<float>(GetLittleEndian32(bytes)) / factor;
}

void lmBinaryObject::WriteString6Bit(char const* text, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned char code = LmCharTo6Bit(text[i]);
        WriteBits(&code, 6);
    }
}

void lmBinaryObject::ReadString6Bit(char* out, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i) {
        unsigned char code = 0;
        ReadBits(&code, 6);
        out[i] = Lm6BitToChar(code);
    }
}
