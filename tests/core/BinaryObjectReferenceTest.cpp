// The bit stream against a plain bit-at-a-time model of it: random sequences of
// writes and reads of 1 to 64 bits and of longer runs, at random offsets, mixed
// with seeks, alignment, fixed point, angles, 6-bit strings and dry runs, over
// owned, empty and wrapped buffers of random sizes. After every step the index,
// the buffer (size and every byte), results and read targets must agree. The
// buffer sizes are small so that fields land both deep inside and right at
// the end of the buffer, where the stream must not touch a byte beyond it.
#include "core/lmBinaryObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMaxEndBit = 0xFFFFFFFFull;

// Every rule of the stream, one bit at a time.
struct BitReference {
    std::vector<uint8_t> bytes;
    unsigned int index = 0;
    bool dryRun = false;
    // Over a caller's buffer, writes go in place until one needs more room;
    // from then on the caller's bytes stay as they were at that moment.
    bool wraps = false;
    std::vector<uint8_t> callerBytes;

    void LeaveCallerBuffer()
    {
        if (wraps)
            callerBytes = bytes;
        wraps = false;
    }

    unsigned Bit(uint64_t k) const { return (bytes[k >> 3] >> (k & 7)) & 1; }
    void SetBit(uint64_t k, unsigned v)
    {
        uint8_t& b = bytes[k >> 3];
        b = static_cast<uint8_t>((b & ~(1u << (k & 7))) | (v << (k & 7)));
    }

    bool Write(const uint8_t* source, unsigned int n)
    {
        const uint64_t end = uint64_t(index) + n;
        if (end > kMaxEndBit)
            return false;
        if (!dryRun && n) {
            size_t size = bytes.size();
            while (end > uint64_t(size) * 8)
                size = size * 3 / 2 + 10;
            if (size != bytes.size())
                LeaveCallerBuffer();
            bytes.resize(size, 0);
            for (unsigned int j = 0; j < n; ++j)
                SetBit(uint64_t(index) + j, (source[j >> 3] >> (j & 7)) & 1);
        }
        index = static_cast<unsigned int>(end);
        return true;
    }
    bool WriteValue(uint64_t value, unsigned int n)
    {
        uint8_t source[8];
        for (int i = 0; i < 8; ++i)
            source[i] = static_cast<uint8_t>(value >> (8 * i));
        return Write(source, n);
    }

    bool Read(uint8_t* target, unsigned int n)
    {
        if (uint64_t(index) + n > uint64_t(bytes.size()) * 8)
            return false;
        for (unsigned int j = 0; j < (n + 7) / 8 * 8; ++j) {
            const unsigned v = j < n ? Bit(uint64_t(index) + j) : 0;
            target[j >> 3] = static_cast<uint8_t>((target[j >> 3] & ~(1u << (j & 7))) | (v << (j & 7)));
        }
        index += n;
        return true;
    }
    // A zeroed value read back, or nothing when the bits are not there.
    bool ReadValue(uint64_t& value, unsigned int n)
    {
        uint8_t target[8] = {};
        if (!Read(target, n))
            return false;
        value = 0;
        for (int i = 0; i < 8; ++i)
            value |= uint64_t(target[i]) << (8 * i);
        return true;
    }

    void Align(unsigned int bits)
    {
        if (bits == 0)
            return;
        unsigned int zeros = (bits - index) % bits;
        while (zeros) {
            const unsigned int piece = zeros < 32 ? zeros : 32;
            if (!WriteValue(0, piece))
                return;
            zeros -= piece;
        }
    }

    // Finite values whose integer part fits 31 bits only.
    void WriteFloat(float x, unsigned int intBits, unsigned int fracBits)
    {
        const float scale = std::ldexp(1.0f, int(fracBits) - 1);
        int64_t ip = static_cast<int64_t>(std::trunc(x));
        unsigned sign = 0;
        if (x < 0) {
            ip -= 1;
            sign = 1;
        }
        const uint64_t f = static_cast<uint64_t>(std::fabs(x - static_cast<float>(ip)) * scale);
        WriteValue(sign, 1);
        WriteValue(static_cast<uint64_t>(ip < 0 ? -ip : ip), intBits - 1);
        WriteValue(f, fracBits);
    }
    float ReadFloat(unsigned int intBits, unsigned int fracBits)
    {
        uint64_t sign = 0, i = 0, f = 0;
        ReadValue(sign, 1);
        ReadValue(i, intBits - 1);
        ReadValue(f, fracBits);
        const int32_t integer = sign ? -static_cast<int32_t>(i) : static_cast<int32_t>(i);
        const double scale = std::ldexp(1.0, int(fracBits) - 1);
        return static_cast<float>(double(f) / scale + double(static_cast<float>(integer)));
    }

    void WriteAngle(float degrees, unsigned int bits)
    {
        float d = degrees - std::trunc(degrees / 360.0f) * 360.0f;
        if (d < 0)
            d += 360.0f;
        const float factor = static_cast<float>(1u << bits) / 360.0f;
        WriteValue(static_cast<uint32_t>(d * factor), bits);
    }
    float ReadAngle(unsigned int bits)
    {
        uint64_t v = 0;
        if (!ReadValue(v, bits))
            return 0.0f;
        return static_cast<float>(v) / (static_cast<float>(1u << bits) / 360.0f);
    }

    void WriteString6Bit(const char* text, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i)
            WriteValue(LmCharTo6Bit(text[i]), 6);
    }
    void ReadString6Bit(char* out, unsigned int count)
    {
        for (unsigned int i = 0; i < count; ++i) {
            uint64_t code = 0;
            ReadValue(code, 6);
            out[i] = Lm6BitToChar(static_cast<unsigned char>(code));
        }
    }
};

class Checker {
public:
    explicit Checker(uint32_t seed) : rng(seed) {}

    // One random stream and a random program over it.
    void Round()
    {
        const unsigned int size = Pick(0, 100);
        const int kind = Pick(0, 2);
        std::vector<uint8_t> initial(size);
        for (uint8_t& b : initial)
            b = static_cast<uint8_t>(rng());
        wrapped = initial; // exact size: the sanitizer sees any access beyond it
        ref = BitReference{};
        if (kind == 0) {
            stream = lmBinaryObject();
        } else if (kind == 1) {
            stream = lmBinaryObject(size);
            if (size)
                std::memcpy(stream.GetData(), initial.data(), size);
            ref.bytes = initial;
        } else {
            stream = lmBinaryObject(wrapped.data(), size);
            ref.bytes = initial;
            ref.wraps = true;
        }
        ref.callerBytes = initial;
        for (int step = 0; step < 60; ++step) {
            Step();
            Compare();
            if (testing::Test::HasFailure())
                return;
        }
    }

private:
    unsigned int Pick(unsigned int lo, unsigned int hi) { return lo + rng() % (hi - lo + 1); }

    unsigned int Width()
    {
        // Mostly fields, sometimes runs of bytes, now and then nothing.
        const unsigned int r = Pick(0, 19);
        if (r == 0)
            return 0;
        if (r < 4)
            return Pick(65, 520);
        return Pick(1, 64);
    }

    void Step()
    {
        const unsigned int op = Pick(0, 14);
        trace = "op " + std::to_string(op) + " at " + std::to_string(ref.index);
        switch (op) {
        case 0:
        case 1: { // seek, mostly inside the buffer, sometimes just past it
            const unsigned int limit = static_cast<unsigned int>(ref.bytes.size()) * 8 + 70;
            const unsigned int at = Pick(0, limit);
            stream.SetIndex(at);
            ref.index = at;
            break;
        }
        case 2:
        case 3:
        case 4: { // write
            const unsigned int n = Width();
            trace += " write " + std::to_string(n);
            std::vector<uint8_t> source((n + 7) / 8);
            for (uint8_t& b : source)
                b = static_cast<uint8_t>(rng());
            ASSERT_EQ(stream.WriteBits(source.data(), n), ref.Write(source.data(), n)) << trace;
            break;
        }
        case 5:
        case 6:
        case 7: { // read into a target of exactly the bytes it may fill
            const unsigned int n = Width();
            trace += " read " + std::to_string(n);
            std::vector<uint8_t> target((n + 7) / 8), expected;
            for (uint8_t& b : target)
                b = static_cast<uint8_t>(rng());
            expected = target;
            ASSERT_EQ(stream.ReadBits(target.data(), n), ref.Read(expected.data(), n)) << trace;
            ASSERT_EQ(target, expected) << trace;
            break;
        }
        case 8: {
            const unsigned int bits = Pick(0, 5) == 0 ? Pick(0, 70) : 8;
            stream.Align(bits);
            ref.Align(bits);
            break;
        }
        case 9: { // fixed point, written or read
            const unsigned int intBits = Pick(1, 32), fracBits = Pick(1, 32);
            const float range = intBits > 1 ? std::ldexp(1.0f, int(std::min(intBits, 20u)) - 1) : 1.0f;
            float x = (static_cast<float>(rng()) / 4294967296.0f * 2 - 1) * range;
            if (Pick(0, 3) == 0)
                x = std::trunc(x);
            trace += " float " + std::to_string(intBits) + "+" + std::to_string(fracBits);
            if (Pick(0, 1)) {
                stream.WriteFloat(x, intBits, fracBits);
                ref.WriteFloat(x, intBits, fracBits);
            } else {
                float out = 7.0f;
                stream.ReadFloat(&out, intBits, fracBits);
                const float expected = ref.ReadFloat(intBits, fracBits);
                ASSERT_EQ(std::memcmp(&out, &expected, sizeof out), 0)
                    << trace << ": " << out << " " << expected;
            }
            break;
        }
        case 10: { // angle, written or read
            const unsigned int bits = Pick(1, 31);
            const float degrees = static_cast<float>(static_cast<int>(rng() % 4000) - 2000) / 3.0f;
            trace += " angle " + std::to_string(bits);
            if (Pick(0, 1)) {
                stream.WriteAngle(degrees, bits);
                ref.WriteAngle(degrees, bits);
            } else {
                float out = 7.0f;
                stream.ReadAngle(&out, bits);
                ASSERT_EQ(out, ref.ReadAngle(bits)) << trace;
            }
            break;
        }
        case 11:
        case 12: { // 6-bit string, written or read
            const unsigned int count = Pick(0, 30);
            std::string text(count, '\0');
            for (char& c : text)
                c = static_cast<char>(Pick(0, 3) ? "0Az_{b9"[Pick(0, 6)] : rng());
            trace += " string " + std::to_string(count);
            if (op == 11) {
                stream.WriteString6Bit(text.data(), count);
                ref.WriteString6Bit(text.data(), count);
            } else {
                std::string out(count + 1, '#'), expected(count + 1, '#');
                stream.ReadString6Bit(&out[0], count);
                ref.ReadString6Bit(&expected[0], count);
                ASSERT_EQ(out, expected) << trace;
            }
            break;
        }
        case 13: // a dry run now and then, ended by sizing a fresh buffer
            if (Pick(0, 3) == 0) {
                if (ref.dryRun) {
                    const unsigned int n = stream.GetByteCount();
                    ASSERT_EQ(n, (uint64_t(ref.index) + 7) / 8);
                    stream.Initialise(n);
                    ref.LeaveCallerBuffer();
                    ref.bytes.assign(n, 0);
                    ref.index = 0;
                    ref.dryRun = false;
                } else {
                    stream.BeginDryRun();
                    ref.dryRun = true;
                    ref.index = 0;
                }
            }
            break;
        case 14: { // now and then a field near the top of the 32-bit index
            if (Pick(0, 3) != 0)
                break;
            const unsigned int n = Pick(1, 64);
            const unsigned int at = 0xFFFFFFFFu - Pick(0, 80);
            stream.SetIndex(at);
            ref.index = at;
            if (ref.dryRun) {
                const uint64_t value = (uint64_t(rng()) << 32) | rng();
                ASSERT_EQ(stream.WriteBits(&value, n), ref.WriteValue(value, n)) << trace;
            } else {
                uint64_t target = 0x5A5A5A5A5A5A5A5Aull, expected = target;
                ASSERT_EQ(stream.ReadBits(&target, n), ref.Read(reinterpret_cast<uint8_t*>(&expected), n));
                ASSERT_EQ(target, expected) << trace;
            }
            ASSERT_EQ(stream.GetIndex(), ref.index) << trace;
            // Back to the start: sizing or growing up there would take 512 MiB.
            stream.SetIndex(0);
            ref.index = 0;
            break;
        }
        }
    }

    void Compare()
    {
        ASSERT_EQ(stream.GetIndex(), ref.index) << trace;
        ASSERT_EQ(stream.IsDryRun(), ref.dryRun) << trace;
        ASSERT_EQ(stream.GetSize(), ref.bytes.size()) << trace;
        if (!ref.bytes.empty()) {
            ASSERT_EQ(std::memcmp(stream.GetData(), ref.bytes.data(), ref.bytes.size()), 0) << trace;
        }
        if (ref.wraps) {
            ASSERT_EQ(stream.GetData(), wrapped.data()) << trace;
            ASSERT_FALSE(stream.OwnsData()) << trace;
        } else {
            ASSERT_EQ(wrapped, ref.callerBytes) << trace << ": the caller's buffer";
        }
    }

    std::mt19937 rng;
    lmBinaryObject stream;
    BitReference ref;
    std::vector<uint8_t> wrapped;
    std::string trace;
};

TEST(BinaryObjectReference, RandomProgramsMatchBitAtATimeModel)
{
    Checker checker(20260521);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        checker.Round();
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace
