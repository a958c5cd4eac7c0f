// Bit-stream throughput, each figure beside its plain peer in the same run:
// - whole bytes written and read at a byte-aligned index and at an odd bit
//   index, beside memcpy of the same size;
// - fields of 1 to 32 bits written and read the way file writers and readers
//   use the stream (one stream, many fields; the buffer set up once, outside
//   the timed loop), each beside its floor: for writes a bare in-place bit
//   merge, for reads a bare extraction (one unaligned 64-bit load, a shift
//   and a mask), neither with a stream around it;
// - the fixed-point, angle and 6-bit string fields;
// - the set-up a fresh stream pays (allocation, growth, zeroing), timed apart.
// Every counter divides by the fields or bytes really moved per iteration.
#include "core/lmBinaryObject.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kFields = 4096;

std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

std::vector<uint32_t> Values(int n)
{
    std::vector<uint32_t> values(n);
    for (int i = 0; i < n; ++i)
        values[i] = static_cast<uint32_t>(i) * 2654435761u;
    return values;
}

void CountFields(benchmark::State& state, int64_t perIteration)
{
    state.counters["fields"] =
        benchmark::Counter(double(state.iterations()) * double(perIteration), benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------------------
// Whole bytes

void BM_Memcpy(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<unsigned char> source = Pattern(n);
    std::vector<unsigned char> target(n);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), n);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// range(1) is the starting bit: 0 is byte-aligned, 3 is not.
void BM_WriteBits(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    const unsigned int start = static_cast<unsigned int>(state.range(1));
    const std::vector<unsigned char> source = Pattern(n);
    lmBinaryObject stream(n + 1);
    for (auto _ : state) {
        stream.SetIndex(start);
        stream.WriteBits(source.data(), n * 8);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_ReadBits(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    const unsigned int start = static_cast<unsigned int>(state.range(1));
    const std::vector<unsigned char> source = Pattern(n + 1);
    std::vector<unsigned char> target(n);
    lmBinaryObject stream(source.data(), n + 1);
    for (auto _ : state) {
        stream.SetIndex(start);
        stream.ReadBits(target.data(), n * 8);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// The same byte-aligned write with the stream's set-up inside the timed loop:
// range(1) 0 starts from an empty stream that grows as it goes, 1 sizes it
// first as a two-pass writer does (Initialise after a dry run).
void BM_WriteBitsFreshStream(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    const bool sized = state.range(1) != 0;
    const std::vector<unsigned char> source = Pattern(n);
    for (auto _ : state) {
        lmBinaryObject stream;
        if (sized)
            stream.Initialise(n);
        stream.WriteBits(source.data(), n * 8);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// ---------------------------------------------------------------------------
// Fields of a fixed width, as file writers call the stream (width known where
// the call is written). The buffer is sized once; each iteration rewrites it.

template <unsigned int Bits>
void BM_WriteFields(benchmark::State& state)
{
    const std::vector<uint32_t> values = Values(kFields);
    lmBinaryObject stream((kFields * Bits + 7) / 8);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (int i = 0; i < kFields; ++i)
            stream.WriteBits(&values[i], Bits);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    CountFields(state, kFields);
}

template <unsigned int Bits>
void BM_ReadFields(benchmark::State& state)
{
    lmBinaryObject source((kFields * Bits + 7) / 8);
    const std::vector<uint32_t> values = Values(kFields);
    for (int i = 0; i < kFields; ++i)
        source.WriteBits(&values[i], Bits);
    lmBinaryObject stream(source.GetData(), source.GetSize());
    std::vector<uint32_t> out(kFields, 0);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (int i = 0; i < kFields; ++i)
            stream.ReadBits(&out[i], Bits);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountFields(state, kFields);
}

// The floor the bit layout sets for reads: each field taken from the packed
// bytes with one unaligned 64-bit load at its byte, a shift by its bit offset
// and a mask (a field of up to 32 bits starting at bit 0 to 7 of that byte
// lies within the 64 bits), with no stream, no bounds and no state around it.
template <unsigned int Bits>
void BM_PlainExtractFields(benchmark::State& state)
{
    lmBinaryObject source((kFields * Bits + 7) / 8);
    const std::vector<uint32_t> values = Values(kFields);
    for (int i = 0; i < kFields; ++i)
        source.WriteBits(&values[i], Bits);
    // Eight bytes of slack behind the fields, for the last loads.
    std::vector<unsigned char> bytes(source.GetData(), source.GetData() + source.GetSize());
    bytes.resize(bytes.size() + 8, 0);
    const uint64_t mask = (uint64_t(1) << Bits) - 1;
    std::vector<uint32_t> out(kFields, 0);
    for (auto _ : state) {
        const unsigned char* data = bytes.data();
        uint64_t at = 0;
        for (int i = 0; i < kFields; ++i) {
            uint64_t w;
            std::memcpy(&w, data + (at >> 3), 8);
            out[i] = uint32_t((w >> (at & 7)) & mask);
            at += Bits;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The same values as the stream reads, or the floor measures something else.
    for (int i = 0; i < kFields; ++i)
        if (out[i] != (values[i] & mask)) {
            state.SkipWithError("the extraction does not give the written fields");
            return;
        }
    CountFields(state, kFields);
}

// The floor the bit layout sets for writes: a bare loop that merges each field
// into a byte buffer in place (load the 64-bit word, keep the other bits,
// store), with no stream, no bounds and no growth around it. Keeping the
// neighbouring bits means each field reads what the previous one stored.
template <unsigned int Bits>
void BM_PlainMergeFields(benchmark::State& state)
{
    const std::vector<uint32_t> values = Values(kFields);
    std::vector<unsigned char> buffer((kFields * Bits + 7) / 8 + 16, 0);
    const uint64_t mask = (uint64_t(1) << Bits) - 1;
    for (auto _ : state) {
        unsigned char* data = buffer.data();
        uint64_t at = 0;
        for (int i = 0; i < kFields; ++i) {
            unsigned char* word = data + (at >> 6) * 8;
            const unsigned int o = at & 63;
            uint64_t w;
            std::memcpy(&w, word, 8);
            w = (w & ~(mask << o)) | ((values[i] & mask) << o);
            std::memcpy(word, &w, 8);
            if (o + Bits > 64) {
                std::memcpy(&w, word + 8, 8);
                const uint64_t high = (uint64_t(1) << (o + Bits - 64)) - 1;
                w = (w & ~high) | ((values[i] & mask) >> (64 - o));
                std::memcpy(word + 8, &w, 8);
            }
            at += Bits;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    CountFields(state, kFields);
}

// Widths 1 to 32 mixed at random, known only at run time.
std::vector<unsigned int> MixedWidths()
{
    std::mt19937 rng(21);
    std::vector<unsigned int> widths(kFields);
    for (unsigned int& w : widths)
        w = 1 + rng() % 32;
    return widths;
}

unsigned int TotalBits(const std::vector<unsigned int>& widths)
{
    unsigned int total = 0;
    for (unsigned int w : widths)
        total += w;
    return total;
}

void BM_WriteFieldsMixed(benchmark::State& state)
{
    const std::vector<uint32_t> values = Values(kFields);
    const std::vector<unsigned int> widths = MixedWidths();
    lmBinaryObject stream((TotalBits(widths) + 7) / 8);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (int i = 0; i < kFields; ++i)
            stream.WriteBits(&values[i], widths[i]);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    CountFields(state, kFields);
}

void BM_ReadFieldsMixed(benchmark::State& state)
{
    const std::vector<uint32_t> values = Values(kFields);
    const std::vector<unsigned int> widths = MixedWidths();
    lmBinaryObject stream((TotalBits(widths) + 7) / 8);
    for (int i = 0; i < kFields; ++i)
        stream.WriteBits(&values[i], widths[i]);
    std::vector<uint32_t> out(kFields, 0);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (int i = 0; i < kFields; ++i)
            stream.ReadBits(&out[i], widths[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountFields(state, kFields);
}

// Fields into a stream that starts empty each iteration and grows as it goes:
// the allocation and growth a one-pass writer pays, beside the sized runs above.
void BM_WriteFieldsGrowing(benchmark::State& state)
{
    const unsigned int bits = static_cast<unsigned int>(state.range(0));
    const std::vector<uint32_t> values = Values(kFields);
    for (auto _ : state) {
        lmBinaryObject stream;
        for (int i = 0; i < kFields; ++i)
            stream.WriteBits(&values[i], bits);
        benchmark::DoNotOptimize(stream.GetData());
    }
    CountFields(state, kFields);
}

// ---------------------------------------------------------------------------
// Fixed point, angles and 6-bit strings

constexpr int kValues = 1024;

std::vector<float> Floats()
{
    std::vector<float> values(kValues);
    for (int i = 0; i < kValues; ++i)
        values[i] = (static_cast<float>(i) - kValues / 2) * 3.37f;
    return values;
}

void BM_WriteFloat(benchmark::State& state)
{
    const std::vector<float> values = Floats();
    lmBinaryObject stream(kValues * 4);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (float x : values)
            stream.WriteFloat(x, 16, 16);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    CountFields(state, kValues);
}

void BM_ReadFloat(benchmark::State& state)
{
    const std::vector<float> values = Floats();
    lmBinaryObject stream(kValues * 4);
    for (float x : values)
        stream.WriteFloat(x, 16, 16);
    std::vector<float> out(kValues);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (float& x : out)
            stream.ReadFloat(&x, 16, 16);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountFields(state, kValues);
}

void BM_WriteAngle(benchmark::State& state)
{
    const std::vector<float> values = Floats();
    lmBinaryObject stream(kValues * 2);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (float x : values)
            stream.WriteAngle(x, 16);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    CountFields(state, kValues);
}

void BM_ReadAngle(benchmark::State& state)
{
    const std::vector<float> values = Floats();
    lmBinaryObject stream(kValues * 2);
    for (float x : values)
        stream.WriteAngle(x, 16);
    std::vector<float> out(kValues);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (float& x : out)
            stream.ReadAngle(&x, 16);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    CountFields(state, kValues);
}

// Counted in characters.
constexpr char kName[] = "Level_Name_With_Thirty_Two_Chars";
constexpr unsigned int kNameLength = sizeof(kName) - 1;

void BM_WriteString6Bit(benchmark::State& state)
{
    lmBinaryObject stream(kValues * kNameLength * 6 / 8);
    for (auto _ : state) {
        stream.SetIndex(0);
        for (int i = 0; i < kValues; ++i)
            stream.WriteString6Bit(kName, kNameLength);
        benchmark::DoNotOptimize(stream.GetData());
        benchmark::ClobberMemory();
    }
    CountFields(state, int64_t(kValues) * kNameLength);
}

void BM_ReadString6Bit(benchmark::State& state)
{
    lmBinaryObject stream(kValues * kNameLength * 6 / 8);
    for (int i = 0; i < kValues; ++i)
        stream.WriteString6Bit(kName, kNameLength);
    char out[kNameLength];
    for (auto _ : state) {
        stream.SetIndex(0);
        for (int i = 0; i < kValues; ++i) {
            stream.ReadString6Bit(out, kNameLength);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    CountFields(state, int64_t(kValues) * kNameLength);
}

} // namespace

BENCHMARK(BM_Memcpy)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_WriteBits)->ArgNames({"bytes", "bit"})->ArgsProduct({{64, 4096, 1 << 20}, {0, 3}});
BENCHMARK(BM_ReadBits)->ArgNames({"bytes", "bit"})->ArgsProduct({{64, 4096, 1 << 20}, {0, 3}});
BENCHMARK(BM_WriteBitsFreshStream)->ArgNames({"bytes", "sized"})->ArgsProduct({{4096}, {0, 1}});

BENCHMARK_TEMPLATE(BM_PlainMergeFields, 1);
BENCHMARK_TEMPLATE(BM_PlainMergeFields, 8);
BENCHMARK_TEMPLATE(BM_PlainMergeFields, 13);
BENCHMARK_TEMPLATE(BM_PlainMergeFields, 16);
BENCHMARK_TEMPLATE(BM_PlainMergeFields, 32);
BENCHMARK_TEMPLATE(BM_WriteFields, 1);
BENCHMARK_TEMPLATE(BM_WriteFields, 8);
BENCHMARK_TEMPLATE(BM_WriteFields, 13);
BENCHMARK_TEMPLATE(BM_WriteFields, 16);
BENCHMARK_TEMPLATE(BM_WriteFields, 32);
BENCHMARK_TEMPLATE(BM_PlainExtractFields, 1);
BENCHMARK_TEMPLATE(BM_PlainExtractFields, 8);
BENCHMARK_TEMPLATE(BM_PlainExtractFields, 13);
BENCHMARK_TEMPLATE(BM_PlainExtractFields, 16);
BENCHMARK_TEMPLATE(BM_PlainExtractFields, 32);
BENCHMARK_TEMPLATE(BM_ReadFields, 1);
BENCHMARK_TEMPLATE(BM_ReadFields, 8);
BENCHMARK_TEMPLATE(BM_ReadFields, 13);
BENCHMARK_TEMPLATE(BM_ReadFields, 16);
BENCHMARK_TEMPLATE(BM_ReadFields, 32);
BENCHMARK(BM_WriteFieldsMixed);
BENCHMARK(BM_ReadFieldsMixed);
BENCHMARK(BM_WriteFieldsGrowing)->ArgName("bits")->Arg(32)->Arg(13);

BENCHMARK(BM_WriteFloat);
BENCHMARK(BM_ReadFloat);
BENCHMARK(BM_WriteAngle);
BENCHMARK(BM_ReadAngle);
BENCHMARK(BM_WriteString6Bit);
BENCHMARK(BM_ReadString6Bit);
