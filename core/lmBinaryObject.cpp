#include "core/lmBinaryObject.h"

#include "core/HackCout.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// Kept out of the write paths, which then stay small enough to inline.
[[gnu::cold, gnu::noinline]] void ReportRefusedWrite(unsigned int n, unsigned int index)
{
    lmDbg << "Bit stream write of " << n << " bits at bit " << index
          << " exceeds the 32-bit bit index; refused\n";
}

bool ValidFixedWidths(unsigned int intBits, unsigned int fracBits)
{
    return intBits >= 1 && intBits <= 32 && fracBits >= 1 && fracBits <= 32;
}

// 2^bits / 360 for angles of 1 to 31 bits, computed once as each call would.
float AngleFactor(unsigned int bits)
{
    static const std::array<float, 32> s_factors = [] {
        std::array<float, 32> factors{};
        for (unsigned int b = 1; b < 32; ++b)
            factors[b] = static_cast<float>(1u << b) / 360.0f;
        return factors;
    }();
    return s_factors[bits];
}

// The 6-bit code of every byte, so that strings pack without a branch per
// character.
unsigned char SixBitCode(char c)
{
    static const std::array<unsigned char, 256> s_codes = [] {
        std::array<unsigned char, 256> codes{};
        for (unsigned int b = 0; b < 256; ++b)
            codes[b] = LmCharTo6Bit(static_cast<char>(b));
        return codes;
    }();
    return s_codes[static_cast<unsigned char>(c)];
}

} // namespace

uint64_t lmBinaryObject::s_maxEndBit = 0xFFFFFFFFull;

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
      data(other.data), limitBit(other.limitBit)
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
        limitBit = other.limitBit;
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
    // MakeRoom let the write through, so endBit fits the stream's own limit.
    if (newSize * 8 > limitBit)
        newSize = limitBit / 8;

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

bool lmBinaryObject::MakeRoom(unsigned int n)
{
    const uint64_t endBit = uint64_t(index) + n;
    if (endBit > s_maxEndBit) {
        ReportRefusedWrite(n, index);
        return false;
    }
    if (endBit > limitBit)
        return false;
    if (!dryRun && n && endBit > uint64_t(size) * 8)
        Grow(endBit);
    return true;
}

bool lmBinaryObject::WriteBitsSlow(const unsigned char* source, unsigned int n)
{
    if (!MakeRoom(n))
        return false;
    // A dry run never looks at the source.
    if (!dryRun && n) {
        if (n <= 64)
            PutBits(index, LoadLittle(source, (n + 7) >> 3), n);
        else
            StoreRun(source, n);
    }
    index += n;
    return true;
}

bool lmBinaryObject::WriteFieldSlow(uint64_t value, unsigned int n)
{
    if (!MakeRoom(n))
        return false;
    if (!dryRun && n)
        PutBits(index, value, n);
    index += n;
    return true;
}

bool lmBinaryObject::ReadBitsSlow(unsigned char* target, unsigned int n)
{
    if (uint64_t(index) + n > uint64_t(size) * 8)
        return false;
    if (n > 64)
        LoadRun(target, n);
    else if (n)
        StoreLittle(target, PeekBits(index, n), (n + 7) >> 3);
    index += n;
    return true;
}

void lmBinaryObject::PutBits(uint64_t at, uint64_t value, unsigned int n)
{
    const uint64_t word = (at >> 6) << 3;
    if (((at + n - 1) >> 6 << 3) + 8 <= size) { // every word the field touches
        MergeWords(data + word, at & 63, value, n);
        return;
    }
    // The last bytes of the buffer, one at a time: no byte past the field's
    // last is touched, so nothing beyond the buffer is either.
    value = LowBits(value, n);
    unsigned char* p = data + (at >> 3);
    unsigned int shift = at & 7;
    while (n) {
        const unsigned int take = n < 8 - shift ? n : 8 - shift;
        const unsigned int mask = ((1u << take) - 1) << shift;
        *p = static_cast<unsigned char>((*p & ~mask) | ((unsigned(value) << shift) & mask));
        value >>= take;
        n -= take;
        shift = 0;
        ++p;
    }
}

uint64_t lmBinaryObject::PeekBits(uint64_t at, unsigned int n) const
{
    const uint64_t byte = at >> 3;
    const unsigned int shift = at & 7;
    uint64_t bits;
    if (byte + 8 <= size) {
        bits = Load64(data + byte) >> shift;
        // 58 bits or more from an odd bit reach a ninth byte, which then lies
        // inside the field and so inside the buffer.
        if (shift + n > 64)
            bits |= uint64_t(data[byte + 8]) << (64 - shift);
    } else {
        // Fewer than 8 bytes remain: gather them one by one.
        uint64_t w = 0;
        for (uint64_t b = byte; b < size; ++b)
            w |= uint64_t(data[b]) << (8 * (b - byte));
        bits = w >> shift;
    }
    return LowBits(bits, n);
}

void lmBinaryObject::StoreRun(const unsigned char* source, unsigned int n)
{
    unsigned char* out = data + (index >> 3);
    const unsigned int shift = index & 7;
    if (shift == 0) {
        std::memcpy(out, source, n >> 3);
        if (n & 7)
            PutBits(uint64_t(index) + (n & ~7u), source[n >> 3], n & 7);
        return;
    }
    // Eight bytes at a time: stream word j takes source word j shifted up,
    // below it the top bits of source word j - 1 (for the first word, the
    // stream's own bits below the index).
    const size_t words = n >> 6;
    Store64(out, (Load64(source) << shift) | (out[0] & ((1u << shift) - 1)));
    size_t j = 1;
#if defined(__SSE2__)
    // Four words per step in two 128-bit lanes, which compilers do not find
    // on their own at every optimisation level.
    const __m128i up = _mm_cvtsi32_si128(int(shift)), down = _mm_cvtsi32_si128(int(64 - shift));
    for (; j + 4 <= words; j += 4) {
        const unsigned char* from = source + 8 * j;
        const __m128i low = _mm_or_si128(_mm_sll_epi64(_mm_loadu_si128((const __m128i*)from), up),
                                         _mm_srl_epi64(_mm_loadu_si128((const __m128i*)(from - 8)), down));
        const __m128i high = _mm_or_si128(_mm_sll_epi64(_mm_loadu_si128((const __m128i*)(from + 16)), up),
                                          _mm_srl_epi64(_mm_loadu_si128((const __m128i*)(from + 8)), down));
        _mm_storeu_si128((__m128i*)(out + 8 * j), low);
        _mm_storeu_si128((__m128i*)(out + 8 * j + 16), high);
    }
#endif
    for (; j < words; ++j)
        Store64(out + 8 * j, (Load64(source + 8 * j) << shift) | (Load64(source + 8 * j - 1) >> (8 - shift)));
    // What is left: the top bits of the last source word, from a byte
    // boundary of the stream, then the source's last n mod 64 bits.
    const uint64_t next = uint64_t(index) - shift + 64 * uint64_t(words);
    PutBits(next, Load64(source + 8 * (words - 1)) >> (64 - shift), shift);
    const unsigned int rest = n & 63;
    if (rest)
        PutBits(next + shift, LoadLittle(source + 8 * words, (rest + 7) >> 3), rest);
}

void lmBinaryObject::LoadRun(unsigned char* target, unsigned int n) const
{
    const unsigned char* in = data + (index >> 3);
    const unsigned int shift = index & 7;
    if (shift == 0) {
        std::memcpy(target, in, n >> 3);
        if (n & 7)
            target[n >> 3] = static_cast<unsigned char>(in[n >> 3] & ((1u << (n & 7)) - 1));
        return;
    }
    // Target word j is the nine stream bytes from byte 8j shifted down. The
    // last word (1 to 64 bits) is left to PeekBits, so every load stays within
    // the field's own bytes.
    const size_t words = (n - 1) >> 6;
    size_t j = 0;
#if defined(__SSE2__)
    // Four words per step in two 128-bit lanes: stream words j to j + 4 are
    // loaded, so a step runs only while a fifth whole word of the field
    // follows (64 (j + 5) <= n).
    const __m128i down = _mm_cvtsi32_si128(int(shift)), up = _mm_cvtsi32_si128(int(64 - shift));
    for (; 64 * (j + 5) <= n; j += 4) {
        const unsigned char* from = in + 8 * j;
        const __m128i low = _mm_or_si128(_mm_srl_epi64(_mm_loadu_si128((const __m128i*)from), down),
                                         _mm_sll_epi64(_mm_loadu_si128((const __m128i*)(from + 8)), up));
        const __m128i high = _mm_or_si128(_mm_srl_epi64(_mm_loadu_si128((const __m128i*)(from + 16)), down),
                                          _mm_sll_epi64(_mm_loadu_si128((const __m128i*)(from + 24)), up));
        _mm_storeu_si128((__m128i*)(target + 8 * j), low);
        _mm_storeu_si128((__m128i*)(target + 8 * j + 16), high);
    }
#endif
    for (; j < words; ++j)
        Store64(target + 8 * j, (Load64(in + 8 * j) >> shift) | (Load64(in + 8 * j + 1) << (8 - shift)));
    const unsigned int rest = static_cast<unsigned int>(n - 64 * words);
    StoreLittle(target + 8 * words, PeekBits(uint64_t(index) + 64 * uint64_t(words), rest), (rest + 7) >> 3);
}

void lmBinaryObject::Align(unsigned int bits)
{
    if (bits == 0)
        return;
    unsigned int zeros = (bits - index) % bits;
    while (zeros) {
        const unsigned int piece = zeros < 32 ? zeros : 32;
        if (!WriteField(0, piece))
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
    const float scale = static_cast<float>(uint64_t(1) << (fracBits - 1)); // exact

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
    uint64_t sign = 0;
    if (x < 0) {
        ip -= 1;
        sign = 1;
    }
    const float fraction = std::fabs(x - static_cast<float>(ip)) * scale;
    const uint64_t f = fraction >= 4294967296.0f ? 0xFFFFFFFFull : static_cast<uint64_t>(fraction);
    const uint64_t magnitude = ip < 0 ? 0 - static_cast<uint64_t>(ip) : static_cast<uint64_t>(ip);

    // Sign, integer and fraction lie side by side: one field of up to 64 bits.
    const unsigned int total = intBits + fracBits;
    if (WholeWrite(total)) {
        const uint64_t intMask = (uint64_t(1) << (intBits - 1)) - 1;
        const uint64_t fracMask = (uint64_t(1) << fracBits) - 1;
        WriteField(sign | (magnitude & intMask) << 1 | (f & fracMask) << intBits, total);
        return;
    }
    WriteField(sign, 1);
    WriteField(magnitude, intBits - 1);
    WriteField(f, fracBits);
}

void lmBinaryObject::ReadFloat(float* out, unsigned int intBits, unsigned int fracBits)
{
    if (!ValidFixedWidths(intBits, fracBits)) {
        lmDbg << "Bit stream fixed-point widths " << intBits << "+" << fracBits << " invalid\n";
        *out = 0.0f;
        return;
    }
    // f / 2^(fracBits - 1) as a product with the exact power of two
    // 2^-(fracBits - 1), built from its exponent bits: the same result
    // without a division.
    const uint64_t inverseBits = uint64_t(1023 - (fracBits - 1)) << 52;
    double inverseScale;
    std::memcpy(&inverseScale, &inverseBits, sizeof inverseScale);
    const uint64_t intMask = (uint64_t(1) << (intBits - 1)) - 1;
    uint64_t sign = 0, magnitude = 0, f = 0, field = 0;
    if (ReadField(field, intBits + fracBits)) {
        sign = field & 1;
        magnitude = (field >> 1) & intMask;
        f = field >> intBits;
    } else {
        // A cut-off stream: each part that is still there is read, the rest
        // count as 0.
        ReadField(sign, 1);
        ReadField(magnitude, intBits - 1);
        ReadField(f, fracBits);
    }
    int32_t i = static_cast<int32_t>(magnitude); // at most 31 bits
    if (sign)
        i = -i;
    *out = static_cast<float>(double(f) * inverseScale + double(static_cast<float>(i)));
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
    float scaled = d * AngleFactor(bits);
    // Only non-finite or enormous input lands outside; store 0 for it.
    if (!(scaled >= 0.0f && scaled < 4294967296.0f))
        scaled = 0.0f;
    WriteField(static_cast<uint32_t>(scaled), bits);
}

void lmBinaryObject::ReadAngle(float* out, unsigned int bits)
{
    *out = 0.0f;
    if (bits < 1 || bits > 31) {
        lmDbg << "Bit stream angle width " << bits << " invalid\n";
        return;
    }
    uint64_t v = 0;
    if (!ReadField(v, bits))
        return;
    *out = static_cast<float>(v) / AngleFactor(bits);
}

// Ten 6-bit codes make one 60-bit field, the first in the lowest bits: the
// same bits as ten fields of 6 written one after another.
void lmBinaryObject::WriteString6Bit(char const* text, unsigned int count)
{
    const unsigned int group = WholeWrite(uint64_t(count) * 6) ? 10 : 1;
    for (unsigned int i = 0; i < count; i += group) {
        const unsigned int m = count - i < group ? count - i : group;
        uint64_t field = 0;
        for (unsigned int k = 0; k < m; ++k)
            field |= uint64_t(SixBitCode(text[i + k])) << (6 * k);
        WriteField(field, 6 * m);
    }
}

void lmBinaryObject::ReadString6Bit(char* out, unsigned int count)
{
    unsigned int i = 0;
    while (i < count) {
        const unsigned int m = count - i < 10 ? count - i : 10;
        uint64_t field = 0;
        if (!ReadField(field, 6 * m))
            break;
        for (unsigned int k = 0; k < m; ++k)
            out[i + k] = Lm6BitToChar(static_cast<unsigned char>(field >> (6 * k)));
        i += m;
    }
    // A cut-off stream: the characters still there, then "0" for the rest.
    for (; i < count; ++i) {
        uint64_t code = 0;
        ReadField(code, 6);
        out[i] = Lm6BitToChar(static_cast<unsigned char>(code));
    }
}
