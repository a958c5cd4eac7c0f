// The bit stream: exact bit layout, growth, bounds, fixed point, angles and
// 6-bit strings.
#include "core/lmBinaryObject.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Pins down what the bit stream does to single bits and bytes: layout, bounds, growth, buffer
// ownership and the encodings built on top. WriteValue and ReadValue carry integers through an
// eight-byte array with the lowest byte first, so expected values read as plain numbers. Reading
// and writing share one bit index, which is why a test that reads back from the same stream seeks
// first, while others wrap the written bytes in a second stream. Written compares only the bytes
// up to that index.
std::vector<uint8_t> Written(const lmBinaryObject& stream)
{
    // The count comes from the bit index, not from the buffer size, so seeking backwards shortens
    // the result and an unwritten stream gives an empty vector even when it owns memory.
    const uint8_t* p = stream.GetData();
    return std::vector<uint8_t>(p, p + stream.GetByteCount());
}

// Precondition: bits is at most 64, because the source array holds eight bytes. The result is that
// of WriteBits, so callers can also use this to test refusals.
bool WriteValue(lmBinaryObject& stream, uint64_t value, unsigned int bits)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    return stream.WriteBits(bytes, bits);
}

uint64_t ReadValue(lmBinaryObject& stream, unsigned int bits)
{
    // Zeroed first because ReadBits fills only the bytes the field covers; with an 8-bit field,
    // the other seven would otherwise add garbage to the value.
    unsigned char bytes[8] = {};
    // A refused read marks the test as failed but does not stop it; the target stays zero and the
    // caller gets 0.
    EXPECT_TRUE(stream.ReadBits(bytes, bits));
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// ---------------------------------------------------------------------------
// Bit layout

struct Op {
    int64_t seek; // -1: write at the current index
    uint64_t value;
    unsigned int bits;
};
struct LayoutCase {
    const char* name;
    std::vector<Op> ops;
    // Compared with the bytes up to the final index, so a case that ends on a rewrite adds a
    // zero-width operation. {24, 0, 0} moves the index to 24 and thereby brings all three bytes
    // into the comparison.
    std::vector<uint8_t> bytes;
};

TEST(BinaryObjectLayout, WritesProduceExactBytes)
{
    // Fields fill each byte from its lowest bit upward. In the boundary case, 3 takes bits 0-1, a
    // zero takes bit 2 and 0x1FF takes bits 3-11: 3 | 0x1FF << 3 is 0xFFB, stored as 0xFB, 0x0F.
    const std::vector<LayoutCase> cases = {
        {"byte then little-endian short", {{-1, 0xAB, 8}, {-1, 0x1234, 16}}, {0xAB, 0x34, 0x12}},
        {"two fields share a byte", {{-1, 5, 3}, {-1, 0x1F, 5}}, {0xFD}},
        {"only the low bits of the source", {{-1, 0xF5, 4}, {-1, 0xFA, 4}}, {0xA5}},
        {"field crosses a byte boundary", {{-1, 3, 2}, {-1, 0, 1}, {-1, 0x1FF, 9}}, {0xFB, 0x0F}},
        {"unaligned 32-bit", {{-1, 1, 1}, {-1, 0xDEADBEEF, 32}}, {0xDF, 0x7D, 0x5B, 0xBD, 0x01}},
        {"aligned 32-bit is little-endian", {{-1, 0x04030201, 32}}, {0x01, 0x02, 0x03, 0x04}},
        {"rewrite in place keeps neighbours", {{-1, 0xFFFF, 16}, {5, 0, 3}, {-1, 0xFFFF, 0}}, {0x1F}},
        {"unaligned rewrite across a byte boundary",
         {{-1, 0xFFFFFF, 24}, {6, 0x0000, 12}, {24, 0, 0}},
         {0x3F, 0x00, 0xFC}},
        {"seek forward leaves zeros", {{20, 1, 1}}, {0x00, 0x00, 0x10}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        lmBinaryObject stream;
        for (const Op& op : c.ops) {
            if (op.seek >= 0)
                stream.SetIndex(static_cast<unsigned int>(op.seek));
            ASSERT_TRUE(WriteValue(stream, op.value, op.bits));
        }
        EXPECT_EQ(Written(stream), c.bytes);
    }
}

TEST(BinaryObjectLayout, ByteCountRoundsUpBits)
{
    // Totals of 0, 3, 8 and 9 bits must give 0, 1, 1 and 2 bytes: a full byte is not rounded up
    // again.
    lmBinaryObject stream;
    EXPECT_EQ(stream.GetByteCount(), 0u);
    WriteValue(stream, 5, 3);
    EXPECT_EQ(stream.GetByteCount(), 1u);
    WriteValue(stream, 0x1F, 5);
    EXPECT_EQ(stream.GetByteCount(), 1u);
    WriteValue(stream, 0, 1);
    EXPECT_EQ(stream.GetByteCount(), 2u);
}

// Random writes at random positions over a bit-by-bit model, then reads of
// random fields: catches any shift, mask or neighbour slip in either path.
TEST(BinaryObjectLayout, RandomFieldsMatchBitModel)
{
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        // Between 8 and 407 bits, so many sizes do not end on a byte boundary.
        const unsigned int totalBits = 8 + rng() % 400;
        // One element per bit, which keeps the model free of the shifts and masks it is meant to
        // check.
        std::vector<uint8_t> model(totalBits, 0);
        // One byte more than the whole bytes in totalBits, so each field below fits and the size
        // check after the writes can demand that nothing grew.
        lmBinaryObject stream(totalBits / 8 + 1);
        for (int w = 0; w < 30; ++w) {
            const unsigned int at = rng() % totalBits;
            // Widths run from 0 to 64 and are cut at totalBits. Zero-width fields are wanted: they
            // must succeed and change nothing.
            const unsigned int bits = std::min<unsigned int>(rng() % 65, totalBits - at);
            // The order of the two draws is unspecified in C++, which does no harm because stream
            // and model receive the same value.
            const uint64_t value = (uint64_t(rng()) << 32) | rng();
            stream.SetIndex(at);
            ASSERT_TRUE(WriteValue(stream, value, bits));
            for (unsigned int b = 0; b < bits; ++b)
                model[at + b] = (value >> b) & 1;
        }
        ASSERT_EQ(stream.GetSize(), totalBits / 8 + 1) << "writes inside the buffer must not grow it";
        for (int r = 0; r < 30; ++r) {
            const unsigned int at = rng() % totalBits;
            const unsigned int bits = std::min<unsigned int>(rng() % 65, totalBits - at);
            uint64_t expected = 0;
            for (unsigned int b = 0; b < bits; ++b)
                expected |= uint64_t(model[at + b]) << b;
            stream.SetIndex(at);
            ASSERT_EQ(ReadValue(stream, bits), expected) << "at " << at << " bits " << bits;
            ASSERT_EQ(stream.GetIndex(), at + bits);
        }
    }
}

// ---------------------------------------------------------------------------
// Reading

TEST(BinaryObjectRead, PartialByteClearsOnlyHighBitsOfLastByte)
{
    struct Case {
        uint8_t stream;
        unsigned int bits;
        // The whole 32-bit target is compared, so the bytes above the one being read are checked
        // too. Reading one set bit into 0xFFFFFFFE sets bit 0, clears bits 1-7 and leaves the
        // upper three bytes: 0xFFFFFF01. The constants rely on the low byte coming first in
        // memory.
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {
        {0xFF, 4, 0xFF, 0x0F},
        {0xF0, 4, 0xFF, 0x00},
        {0x12, 8, 0xFFFFFFFF, 0xFFFFFF12},
        {0xFF, 1, 0xFFFFFFFE, 0xFFFFFF01},
        {0xAB, 0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        lmBinaryObject stream(&c.stream, 1);
        uint32_t target = c.before;
        ASSERT_TRUE(stream.ReadBits(&target, c.bits));
        EXPECT_EQ(target, c.after);
        EXPECT_EQ(stream.GetIndex(), c.bits);
    }
}

TEST(BinaryObjectRead, PastTheEndChangesNothing)
{
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        unsigned int index;
        unsigned int bits;
    };
    // Four bytes hold 32 bits, and each pair ends beyond that. In 32-bit arithmetic 0xFFFFFFF8 +
    // 16 is 8 and 8 + 0xFFFFFFFF is 7; both would look in range, so the sum needs a wider type.
    const Case cases[] = {
        {0, 33},          {1, 32},          {31, 2},          {32, 1},
        {100, 1},         {0xFFFFFFF8u, 16}, // index + bits wraps in 32 bits
        {8, 0xFFFFFFFFu}, {0xFFFFFFFFu, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << "+" << c.bits);
        lmBinaryObject stream(bytes, 4);
        stream.SetIndex(c.index);
        // A recognisable pattern shows any store. The target has only eight bytes while one case
        // asks for 0xFFFFFFFF bits, so the bounds check has to come before the first byte is
        // copied.
        uint64_t target = 0x5A5A5A5A5A5A5A5Aull;
        EXPECT_FALSE(stream.ReadBits(&target, c.bits));
        EXPECT_EQ(target, 0x5A5A5A5A5A5A5A5Aull);
        EXPECT_EQ(stream.GetIndex(), c.index);
    }
    lmBinaryObject stream(bytes, 4);
    // The accepting side of the same bound: 1 + 31 is exactly 32. Skipping bit 0 shifts the
    // expected value right by one.
    stream.SetIndex(1);
    uint32_t last = 0;
    EXPECT_TRUE(stream.ReadBits(&last, 31)) << "exactly the remaining bits";
    EXPECT_EQ(last, 0x44332211u >> 1);
}

// A buffer of 2^29 bytes or more holds 2^32 bits or more: a 32-bit 8 * size
// would wrap to almost nothing and refuse every read near the end.
TEST(BinaryObjectRead, HugeBufferBoundsDoNotWrap)
{
    // This is 2^32 + 8 bits, which a 32-bit product would reduce to 8.
    const size_t bytes = (size_t(1) << 29) + 1;
    // Reserves address space only; pages get memory when touched, so the test uses a few pages
    // rather than 512 MiB.
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 512 MiB of address space";
    unsigned char* p = static_cast<unsigned char*>(block);
    // Bit 0xFFFFFFF0 divided by 8 is byte 0x1FFFFFFE, the one read below.
    p[0x1FFFFFFE] = 0xC3;
    {
        // The inner scope ends the stream before the mapping it points into is removed.
        lmBinaryObject stream(p, static_cast<unsigned int>(bytes));
        stream.SetIndex(0xFFFFFFF0u);
        EXPECT_EQ(ReadValue(stream, 8), 0xC3u);
        stream.SetIndex(0xFFFFFFF8u);
        // Seven bits, not eight: the write ends at 0xFFFFFFFF, the largest index, whereas an
        // eighth bit would need 2^32.
        EXPECT_TRUE(WriteValue(stream, 0x7E, 7)) << "fits without growing";
        EXPECT_EQ(stream.GetData(), p);
        EXPECT_EQ(p[0x1FFFFFFF], 0x7E);
        // Rounding up must not wrap either: 0xFFFFFFFF + 7 in 32 bits is 6, which would give a
        // count of 0.
        EXPECT_EQ(stream.GetByteCount(), 0x20000000u);
    }
    munmap(block, bytes);
}

// ---------------------------------------------------------------------------
// Growth and buffers

TEST(BinaryObjectGrowth, GrowsByHalfPlusTen)
{
    struct Case {
        unsigned int bits;
        unsigned int size;
    };
    // The size steps from 0 through 10, 25, 47, 80 and 130, repeating size * 3 / 2 + 10 until the
    // write fits. 81 bits need 11 bytes and get 25; 1000 bits need 125 and get 130.
    const Case cases[] = {{1, 10}, {80, 10}, {81, 25}, {200, 25}, {201, 47}, {1000, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        lmBinaryObject stream;
        // Seeking to the last bit and writing just that one makes the write end exactly at c.bits,
        // and leaves all other bytes to show that new memory is zeroed.
        stream.SetIndex(c.bits - 1);
        WriteValue(stream, 1, 1);
        EXPECT_EQ(stream.GetSize(), c.size);
        EXPECT_TRUE(stream.OwnsData());
        for (unsigned int i = 0; i < c.size; ++i)
            ASSERT_EQ(stream.GetData()[i], i == (c.bits - 1) / 8 ? 1u << ((c.bits - 1) % 8) : 0u) << i;
    }
}

TEST(BinaryObjectGrowth, WrappedBufferIsCopiedNotOverrunOrFreed)
{
    // The stream is told of four bytes only; the 0xEE bytes behind them reveal an overrun.
    unsigned char caller[8] = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE};
    lmBinaryObject stream(caller, 4);
    EXPECT_FALSE(stream.OwnsData());
    WriteValue(stream, 0xBBAA, 16);
    EXPECT_EQ(caller[0], 0xAA) << "writes inside the wrapped bytes go in place";
    EXPECT_EQ(caller[1], 0xBB);

    WriteValue(stream, 0x44332211, 32); // straddles the end
    EXPECT_NE(stream.GetData(), caller);
    EXPECT_TRUE(stream.OwnsData());
    EXPECT_EQ(stream.GetSize(), 4u * 3 / 2 + 10);
    EXPECT_EQ(Written(stream), (std::vector<uint8_t>{0xAA, 0xBB, 0x11, 0x22, 0x33, 0x44}));
    // Bytes 2 and 3 keep their old values: the write that forces the copy must not first store the
    // part that would still have fitted.
    const unsigned char untouched[8] = {0xAA, 0xBB, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(caller, untouched, 8), 0);
}

TEST(BinaryObjectGrowth, DryRunSizesTheRealPassExactly)
{
    // Both passes run the same code, since the size from the dry run holds only if the real pass
    // writes the same fields in the same order.
    auto writeAll = [](lmBinaryObject& s) {
        WriteValue(s, 0x5457, 16);
        WriteValue(s, 3, 5);
        s.WriteFloat(-12.375f, 16, 16);
        s.WriteAngle(90.0f, 16);
        s.WriteString6Bit("Level_1", 7);
        s.Align(8);
        WriteValue(s, 0xCAFEF00D, 32);
        s.WriteFloat(1234.5f, 28, 4);
        WriteValue(s, 1, 3);
    };
    lmBinaryObject stream;
    stream.BeginDryRun();
    writeAll(stream);
    EXPECT_EQ(stream.GetData(), nullptr) << "a dry run allocates nothing";
    const unsigned int n = stream.GetByteCount();
    // The fields before the alignment add up to 111 bits, so one padding bit follows. The total is
    // 179 bits, or 23 bytes.
    EXPECT_EQ(stream.GetIndex(), 16u + 5 + 32 + 16 + 42 + 1 + 32 + 32 + 3);

    // Sizing the buffer also ends the dry run and puts the index back to 0, so the second pass
    // starts from the beginning.
    stream.Initialise(n);
    EXPECT_FALSE(stream.IsDryRun());
    writeAll(stream);
    EXPECT_EQ(stream.GetSize(), n) << "the real pass must not grow";
    EXPECT_EQ(stream.GetByteCount(), n);

    // Reads directly from the memory of stream, which therefore has to outlive the reader.
    lmBinaryObject reader(stream.GetData(), n);
    float f = 0, a = 0, g = 0;
    char text[7];
    EXPECT_EQ(ReadValue(reader, 16), 0x5457u);
    EXPECT_EQ(ReadValue(reader, 5), 3u);
    reader.ReadFloat(&f, 16, 16);
    reader.ReadAngle(&a, 16);
    reader.ReadString6Bit(text, 7);
    // Align stores zero bits instead of merely skipping, even here. The padding bit in the shared
    // buffer is already zero, so its contents do not change.
    reader.Align(8);
    EXPECT_EQ(ReadValue(reader, 32), 0xCAFEF00Du);
    reader.ReadFloat(&g, 28, 4);
    EXPECT_EQ(f, -12.375f);
    EXPECT_EQ(a, 90.0f);
    EXPECT_EQ(std::string(text, 7), "Level_1");
    EXPECT_EQ(g, 1234.5f);
}

TEST(BinaryObjectGrowth, DryRunOnOwnedBufferStoresNothing)
{
    lmBinaryObject stream(4);
    WriteValue(stream, 0x11223344, 32);
    // Starts counting again at 0: the two writes below end at 64, not at 96.
    stream.BeginDryRun();
    WriteValue(stream, 0xFFFFFFFF, 32);
    WriteValue(stream, 0xFFFFFFFF, 32);
    EXPECT_EQ(stream.GetIndex(), 64u);
    EXPECT_EQ(stream.GetSize(), 4u);
    stream.SetIndex(0);
    // Reads still work during a dry run and return the bytes stored before it.
    EXPECT_EQ(ReadValue(stream, 32), 0x11223344u);
}

TEST(BinaryObjectGrowth, WritesBeyondTheBitIndexAreRefused)
{
    lmBinaryObject stream;
    // Eight bits short of 2^32, so a 16-bit field would end beyond the largest index.
    stream.SetIndex(0xFFFFFFF8u);
    EXPECT_FALSE(WriteValue(stream, 0xFFFF, 16));
    EXPECT_EQ(stream.GetIndex(), 0xFFFFFFF8u);
    EXPECT_EQ(stream.GetSize(), 0u) << "nothing may be allocated for a refused write";

    stream.BeginDryRun();
    // Must follow BeginDryRun, which resets the index.
    stream.SetIndex(0xFFFFFFF0u);
    EXPECT_FALSE(WriteValue(stream, 0, 32));
    EXPECT_EQ(stream.GetIndex(), 0xFFFFFFF0u);
    EXPECT_TRUE(WriteValue(stream, 0, 15)) << "the last representable bit is fine";
    EXPECT_EQ(stream.GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(stream.GetByteCount(), 0x20000000u);
    stream.Align(8); // would need one more bit
    EXPECT_EQ(stream.GetIndex(), 0xFFFFFFFFu);
}

TEST(BinaryObjectGrowth, AStreamNeverGrowsPastItsOwnByteLimit)
{
    // Fields of every path (whole bytes, odd widths, a run of more than 64
    // bits), written until the limit refuses one: the refused write changes
    // nothing, says nothing, and the buffer is never larger than the limit.
    const unsigned int limit = 1000;
    // Growing by half plus ten would step from 737 to 1115 bytes, so the last step has to stop at
    // the limit of 1000 instead of refusing fields that still fit.
    const unsigned int widths[] = {8, 13, 64, 8 * 40};
    for (const unsigned int bits : widths) {
        SCOPED_TRACE(bits);
        lmBinaryObject stream;
        stream.SetByteLimit(limit);
        std::vector<unsigned char> field((bits + 7) / 8, 0xA5);
        unsigned int largest = 0;
        // A failed allocation reports on standard output, so empty output here tells a quiet
        // refusal from that path.
        testing::internal::CaptureStdout();
        while (stream.WriteBits(field.data(), bits))
            largest = std::max(largest, stream.GetSize());
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_LE(largest, limit);
        EXPECT_LE(stream.GetSize(), limit);
        // The limit is 8000 bits. For 13-bit fields 615 fit, leaving the index at 7995.
        EXPECT_EQ(stream.GetIndex(), (uint64_t(limit) * 8 / bits) * bits) << "the last field that fits is written";
        const unsigned int at = stream.GetIndex();
        // One bit more than remains: 6 bits after the 13-bit fields, 1 after the other widths,
        // well within the 64 that WriteValue can take.
        EXPECT_FALSE(WriteValue(stream, 1, 1 + (limit * 8 - at)));
        EXPECT_EQ(stream.GetIndex(), at);
    }
    // A dry run counts to the limit and no further.
    lmBinaryObject dry;
    dry.SetByteLimit(limit);
    dry.BeginDryRun();
    EXPECT_TRUE(WriteValue(dry, 0, 64));
    dry.SetIndex(limit * 8 - 8);
    EXPECT_TRUE(WriteValue(dry, 0, 8));
    EXPECT_FALSE(WriteValue(dry, 0, 1));
    EXPECT_EQ(dry.GetByteCount(), limit);
}

TEST(BinaryObjectBuffers, InitialiseClearReleaseAndMove)
{
    lmBinaryObject stream(3);
    EXPECT_EQ(Written(stream), std::vector<uint8_t>{});
    WriteValue(stream, 0xFFFFFF, 24);
    stream.Clear();
    EXPECT_EQ(stream.GetIndex(), 0u);
    // Spelled out with the full size because Written would return nothing at index 0. Clear keeps
    // the three bytes allocated and zeroes them.
    EXPECT_EQ(std::vector<uint8_t>(stream.GetData(), stream.GetData() + 3), std::vector<uint8_t>(3, 0));

    WriteValue(stream, 0x99, 8);
    // The move takes buffer and index along and leaves the source without data.
    lmBinaryObject moved(std::move(stream));
    EXPECT_EQ(stream.GetData(), nullptr);
    EXPECT_EQ(moved.GetIndex(), 8u);
    // Ownership passes to the caller, who has to release the memory with free.
    unsigned char* taken = moved.ReleaseData();
    EXPECT_FALSE(moved.OwnsData());
    EXPECT_EQ(taken[0], 0x99);
    std::free(taken); // the stream must not free it again

    unsigned char mine[2] = {7, 8};
    lmBinaryObject wrapped(5);
    wrapped.Initialise(mine, 2);
    EXPECT_FALSE(wrapped.OwnsData());
    EXPECT_EQ(ReadValue(wrapped, 16), 0x0807u);
    wrapped.Initialise(6);
    EXPECT_TRUE(wrapped.OwnsData());
    EXPECT_EQ(wrapped.GetSize(), 6u);
    EXPECT_EQ(mine[0], 7) << "re-initialising leaves a wrapped buffer to its owner";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces a sanitizer through predefined macros, Clang through __has_feature. The second
// test is nested so that a preprocessor without __has_feature does not have to parse it.
#define TW_UNDER_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TW_UNDER_SANITIZER_ALLOCATOR 1
#endif
#endif

TEST(BinaryObjectGrowthDeathTest, AllocationFailureExitsWithStatusOne)
{
#ifdef TW_UNDER_SANITIZER_ALLOCATOR
    GTEST_SKIP() << "the sanitizer allocator reports failed allocations itself";
#else
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork of a possibly threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs in the child only, so neither the redirected output nor the memory limit reaches the
    // other tests.
    auto run = [] {
        dup2(2, 1); // the message goes to standard output; let the matcher see it
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (statm) {
            // The first number in statm is the total size of the process in pages.
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        rlimit limit;
        // Allows 64 MiB beyond what is already mapped: enough to carry on normally, too little for
        // the buffer requested below. An absolute figure could already be exceeded at this point.
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * sysconf(_SC_PAGESIZE) + (rlim_t(64) << 20);
        setrlimit(RLIMIT_AS, &limit);
        lmBinaryObject stream;
        stream.SetIndex(0xFFFFFF00u); // needs half a gigabyte
        WriteValue(stream, 1, 8);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "realloc failed");
#endif
}

// ---------------------------------------------------------------------------
// Fixed point

TEST(BinaryObjectFloat, FieldsAndRoundTrip)
{
    struct Case {
        float x;
        unsigned int intBits, fracBits;
        uint32_t sign, integer, fraction;
        float back;
    };
    // The integer part of a negative number goes one below its truncation and the fraction counts
    // up from there, scaled by 2^(fracBits - 1). For -2.25 that is sign 1, integer 3 and 0.75 *
    // 32768 = 24576. A whole negative number such as -2 has a fraction of exactly 1, stored as
    // 32768, which is why the scale leaves the top bit spare.
    const Case cases[] = {
        {2.75f, 16, 16, 0, 2, 24576, 2.75f},
        {-2.25f, 16, 16, 1, 3, 24576, -2.25f},
        {-2.0f, 16, 16, 1, 3, 32768, -2.0f},
        {-0.5f, 16, 16, 1, 1, 16384, -0.5f},
        {0.0f, 16, 16, 0, 0, 0, 0.0f},
        {1.0f / 3, 28, 4, 0, 0, 2, 0.25f},      // low fraction bits dropped toward zero
        {-1.0f / 3, 28, 4, 1, 1, 5, -0.375f},   // and toward minus infinity
        {12345.5f, 32, 8, 0, 12345, 64, 12345.5f},
        {0.75f, 1, 4, 0, 0, 6, 0.75f},          // no integer bits at all
        {-1.5f, 32, 32, 1, 2, 1u << 30, -1.5f}, // widest layout
        {40000.0f, 16, 16, 0, 40000 & 0x7FFF, 0, 40000.0f - 32768}, // integer part too wide
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.intBits << "+" << c.fracBits);
        lmBinaryObject stream;
        stream.WriteFloat(c.x, c.intBits, c.fracBits);
        EXPECT_EQ(stream.GetIndex(), c.intBits + c.fracBits);
        stream.SetIndex(0);
        EXPECT_EQ(ReadValue(stream, 1), c.sign);
        // With intBits of 1 this reads zero bits and yields 0, matching the case without an
        // integer part.
        EXPECT_EQ(ReadValue(stream, c.intBits - 1), c.integer);
        EXPECT_EQ(ReadValue(stream, c.fracBits), c.fraction);
        stream.SetIndex(0);
        float back = 99.0f;
        stream.ReadFloat(&back, c.intBits, c.fracBits);
        EXPECT_EQ(back, c.back);
    }
}

TEST(BinaryObjectFloat, ExhaustedStreamReadsZeroAndBadWidthsWriteNothing)
{
    lmBinaryObject empty;
    float out = 5.0f;
    empty.ReadFloat(&out, 16, 16);
    // The target is overwritten with 0 instead of keeping 5, so a caller cannot detect the
    // shortage from the value; the index stays put.
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(empty.GetIndex(), 0u);

    // Sign and integer present, fraction cut off: the fraction counts as 0.
    lmBinaryObject cut;
    cut.WriteFloat(-3.5f, 8, 8);
    lmBinaryObject reader(cut.GetData(), 1);
    reader.ReadFloat(&out, 8, 8);
    // -3.5 is stored as integer 4 with a fraction of 64 / 128. The single byte holds only sign and
    // integer, so -4 remains.
    EXPECT_EQ(out, -4.0f);
    EXPECT_EQ(reader.GetIndex(), 8u);

    lmBinaryObject stream;
    // The integer width includes the sign and so must be at least 1; the fraction may have at most
    // 32 bits. Outside that range the index does not move.
    stream.WriteFloat(1.0f, 0, 16);
    stream.WriteFloat(1.0f, 16, 33);
    EXPECT_EQ(stream.GetIndex(), 0u);
    stream.WriteFloat(std::numeric_limits<float>::quiet_NaN(), 16, 16);
    stream.WriteFloat(std::numeric_limits<float>::infinity(), 16, 16);
    stream.WriteFloat(-1e30f, 32, 32);
    // What these fields contain is left open. Only their width matters, since later fields would
    // otherwise shift.
    EXPECT_EQ(stream.GetIndex(), 32u + 32 + 64) << "non-finite input still writes its field";
}

// ---------------------------------------------------------------------------
// Angles

TEST(BinaryObjectAngle, WrapsAndRoundTrips)
{
    struct Case {
        float degrees;
        unsigned int bits;
        uint32_t stored;
        float back;
    };
    // The angle is first brought into 0 to 360, then scaled by 2^bits / 360. -450 becomes 270, and
    // 270 * 65536 / 360 is 49152. A full turn becomes 0. The chosen angles hit whole steps, which
    // permits the exact comparison on reading.
    const Case cases[] = {
        {-90.0f, 16, 49152, 270.0f}, {720.0f, 16, 0, 0.0f},   {90.0f, 16, 16384, 90.0f},
        {360.0f, 16, 0, 0.0f},       {-360.0f, 16, 0, 0.0f},  {45.0f, 8, 32, 45.0f},
        {450.0f, 16, 16384, 90.0f},  {-450.0f, 16, 49152, 270.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        lmBinaryObject stream;
        stream.WriteAngle(c.degrees, c.bits);
        EXPECT_EQ(stream.GetIndex(), c.bits);
        stream.SetIndex(0);
        EXPECT_EQ(ReadValue(stream, c.bits), c.stored);
        stream.SetIndex(0);
        float back = -1.0f;
        stream.ReadAngle(&back, c.bits);
        EXPECT_EQ(back, c.back);
    }
}

TEST(BinaryObjectAngle, ShortStreamReadsZeroWithoutMoving)
{
    const uint8_t one = 0xFF;
    lmBinaryObject stream(&one, 1);
    // Seven bits are left for an 8-bit angle, so the read fails as a whole.
    stream.SetIndex(1);
    float out = 3.0f;
    stream.ReadAngle(&out, 8);
    EXPECT_EQ(out, 0.0f);
    EXPECT_EQ(stream.GetIndex(), 1u);
}

// ---------------------------------------------------------------------------
// 6-bit characters and strings

TEST(BinaryObjectSixBit, CharacterCodes)
{
    // Characters outside the alphabet are not rejected but share a code with one inside it: '@'
    // gets 9 and reads back as '9'.
    const std::pair<char, unsigned int> cases[] = {
        {'0', 0},  {'9', 9},   {'A', 10},  {'Z', 35},  {'_', 36},    {'a', 37},    {'z', 62},
        {'{', 63}, {'`', 36},  {' ', 36},  {'!', 37},  {'/', 51},    {'\0', 4},    {':', 3},
        {'@', 9},  {'[', 32},  {'^', 35},  {'|', 0},   {'\x80', 4},  {'\xff', 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LmCharTo6Bit(c.first), c.second) << int(static_cast<unsigned char>(c.first));
    EXPECT_EQ(Lm6BitToChar(64 + 10), 'A') << "only the low 6 bits count";

    const std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz{";
    // Covers each char value, including those that are negative where char is signed. The null
    // character counts as absent, because find does not see the terminator of the string.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const bool survives = Lm6BitToChar(LmCharTo6Bit(ch)) == ch;
        EXPECT_EQ(survives, alphabet.find(ch) != std::string::npos) << c;
    }
}

TEST(BinaryObjectSixBit, StringsPackAndTruncate)
{
    lmBinaryObject stream;
    stream.WriteString6Bit("Az", 2);
    // 'A' is 10 and 'z' is 62, so the bits are 10 | 62 << 6 = 0x0F8A, low byte first.
    EXPECT_EQ(Written(stream), (std::vector<uint8_t>{0x8A, 0x0F}));

    lmBinaryObject dry;
    dry.BeginDryRun();
    dry.WriteString6Bit("abc\0def", 7); // no terminator is looked for
    EXPECT_EQ(dry.GetIndex(), 42u);

    // Two bytes hold 16 bits: with 4 skipped, two characters remain.
    lmBinaryObject source;
    source.SetIndex(4);
    source.WriteString6Bit("Qx", 2);
    lmBinaryObject reader(source.GetData(), 2);
    reader.SetIndex(4);
    char out[4] = {'#', '#', '#', '#'};
    reader.ReadString6Bit(out, 3);
    // The third character finds no bits and becomes code 0, which is '0'. The fourth element lies
    // beyond the count and keeps its '#', so no terminator is written.
    EXPECT_EQ(std::string(out, 4), "Qx0#");
    EXPECT_EQ(reader.GetIndex(), 16u);
}

// ---------------------------------------------------------------------------
// Alignment

TEST(BinaryObjectAlign, PadsWithZeroBitsToTheMultiple)
{
    struct Case {
        unsigned int start, bits, end;
    };
    // A multiple of 0 is ignored and a multiple of 1 is always met. Going from 5 to 64 takes 59
    // bits of padding, more than a single 32-bit write could supply.
    const Case cases[] = {{0, 8, 0}, {3, 8, 8}, {8, 8, 8}, {9, 8, 16}, {5, 64, 64}, {1, 0, 1}, {7, 1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.bits);
        lmBinaryObject stream(16);
        // Filled with ones so that padding which only moved the index would be noticed; the bits
        // before the start must stay 1.
        std::memset(stream.GetData(), 0xFF, 16);
        stream.SetIndex(c.start);
        stream.Align(c.bits);
        EXPECT_EQ(stream.GetIndex(), c.end);
        stream.SetIndex(0);
        for (unsigned int b = 0; b < c.end; ++b)
            ASSERT_EQ(ReadValue(stream, 1), b < c.start ? 1u : 0u) << b;
    }
}

} // namespace
