// Bit-stream throughput: whole-byte writes and reads at a byte-aligned index
// (one memcpy) and at an odd bit index (shift and merge per byte), beside a
// plain memcpy of the same bytes; plus field-by-field writing as file writers
// do it.
#include "core/lmBinaryObject.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> Pattern(size_t n)
{
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 + 7);
    return bytes;
}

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

// Many small fields into a growing stream, the way file writers append.
void BM_WriteFields(benchmark::State& state)
{
    const int fields = static_cast<int>(state.range(0));
    const unsigned int bits = static_cast<unsigned int>(state.range(1));
    for (auto _ : state) {
        lmBinaryObject stream;
        for (int i = 0; i < fields; ++i) {
            const uint32_t value = static_cast<uint32_t>(i) * 2654435761u;
            stream.WriteBits(&value, bits);
        }
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fields * bits / 8);
}

} // namespace

BENCHMARK(BM_Memcpy)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_WriteBits)->ArgNames({"bytes", "bit"})->ArgsProduct({{64, 4096, 1 << 20}, {0, 3}});
BENCHMARK(BM_ReadBits)->ArgNames({"bytes", "bit"})->ArgsProduct({{64, 4096, 1 << 20}, {0, 3}});
BENCHMARK(BM_WriteFields)->ArgNames({"fields", "bits"})->ArgsProduct({{4096}, {32, 13}});
