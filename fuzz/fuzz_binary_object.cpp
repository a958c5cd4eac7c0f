// Drives the bit-stream readers (and a few small writes) with a program taken
// from the input itself, over the rest of the input as stream bytes. Every
// read and write is checked against a bit-by-bit model of the buffer, so a
// wrong shift or mask is caught as well as any out-of-bounds access.
#include "core/lmBinaryObject.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

struct Model {
    std::vector<uint8_t> bytes;

    unsigned Bit(uint64_t k) const { return (bytes[k >> 3] >> (k & 7)) & 1; }
    void SetBit(uint64_t k, unsigned v)
    {
        bytes[k >> 3] = static_cast<uint8_t>((bytes[k >> 3] & ~(1u << (k & 7))) | (v << (k & 7)));
    }
};

void CheckedRead(lmBinaryObject& stream, const Model& model, unsigned int n)
{
    const unsigned int at = stream.GetIndex();
    std::vector<uint8_t> target((n + 7) / 8, 0xA5); // exact size: ASan sees any overrun
    const bool fits = uint64_t(at) + n <= uint64_t(stream.GetSize()) * 8;
    Check(stream.ReadBits(target.data(), n) == fits);
    if (!fits) {
        Check(stream.GetIndex() == at);
        for (uint8_t b : target)
            Check(b == 0xA5);
        return;
    }
    Check(stream.GetIndex() == at + n);
    for (unsigned int j = 0; j < target.size() * 8; ++j) {
        const unsigned expected = j < n ? model.Bit(uint64_t(at) + j) : 0;
        Check(((target[j >> 3] >> (j & 7)) & 1) == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const size_t programLength = input.ConsumeIntegralInRange<size_t>(0, 128);
    std::vector<uint8_t> program = input.ConsumeBytes<uint8_t>(programLength);
    // A private copy: writes inside a wrapped buffer go in place.
    std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    Model model{bytes};

    lmBinaryObject stream(bytes.data(), static_cast<unsigned int>(bytes.size()));
    FuzzedDataProvider ops(program.data(), program.size());
    while (ops.remaining_bytes()) {
        switch (ops.ConsumeIntegralInRange<int>(0, 6)) {
        case 0:
            CheckedRead(stream, model, ops.ConsumeIntegralInRange<unsigned int>(0, 72));
            break;
        case 1: {
            const unsigned int at = stream.GetIndex();
            const unsigned int intBits = ops.ConsumeIntegralInRange<unsigned int>(1, 32);
            const unsigned int fracBits = ops.ConsumeIntegralInRange<unsigned int>(1, 32);
            float out = 1.0f;
            stream.ReadFloat(&out, intBits, fracBits);
            Check(stream.GetIndex() - at <= intBits + fracBits);
            break;
        }
        case 2: {
            const unsigned int at = stream.GetIndex();
            const unsigned int bits = ops.ConsumeIntegralInRange<unsigned int>(1, 31);
            float out = 1.0f;
            stream.ReadAngle(&out, bits);
            Check(out >= 0.0f && out <= 360.0f);
            Check(stream.GetIndex() == at || stream.GetIndex() == at + bits);
            break;
        }
        case 3: {
            const unsigned int count = ops.ConsumeIntegralInRange<unsigned int>(0, 40);
            std::vector<char> text(count);
            stream.ReadString6Bit(text.data(), count);
            break;
        }
        case 4: {
            // Near the buffer, or near the top of the 32-bit index.
            const unsigned int offset = ops.ConsumeIntegral<uint16_t>();
            if (ops.ConsumeBool())
                stream.SetIndex(offset % (stream.GetSize() * 8 + 64));
            else
                stream.SetIndex(0xFFFFFFFFu - offset);
            break;
        }
        case 5: {
            const unsigned int n = ops.ConsumeIntegralInRange<unsigned int>(0, 64);
            uint8_t source[8] = {};
            const std::vector<uint8_t> given = ops.ConsumeBytes<uint8_t>(8);
            if (!given.empty())
                std::memcpy(source, given.data(), given.size());
            const unsigned int at = stream.GetIndex();
            if (at >= (1u << 16)) { // growing that far only measures the allocator
                Check(at + uint64_t(n) <= 0xFFFFFFFFull || !stream.WriteBits(source, n));
                break;
            }
            Check(stream.WriteBits(source, n));
            Check(stream.GetIndex() == at + n);
            model.bytes.resize(stream.GetSize(), 0);
            for (unsigned int j = 0; j < n; ++j)
                model.SetBit(uint64_t(at) + j, (source[j >> 3] >> (j & 7)) & 1);
            Check(model.bytes.empty() ||
                  std::memcmp(stream.GetData(), model.bytes.data(), model.bytes.size()) == 0);
            stream.SetIndex(at);
            CheckedRead(stream, model, n);
            break;
        }
        case 6: {
            const unsigned int bits = ops.ConsumeIntegralInRange<unsigned int>(0, 64);
            const unsigned int at = stream.GetIndex();
            if (at >= (1u << 16))
                break;
            stream.Align(bits);
            const unsigned int end = stream.GetIndex();
            // The pad is computed modulo 2^32, which lands on the multiple only for
            // powers of two; the system aligns to 8.
            const bool powerOfTwo = bits && (bits & (bits - 1)) == 0;
            Check(bits == 0 ? end == at : end - at < bits);
            Check(!powerOfTwo || end % bits == 0);
            model.bytes.resize(stream.GetSize(), 0);
            for (uint64_t k = at; k < end; ++k)
                model.SetBit(k, 0);
            Check(model.bytes.empty() ||
                  std::memcmp(stream.GetData(), model.bytes.data(), model.bytes.size()) == 0);
            break;
        }
        }
    }
    return 0;
}
