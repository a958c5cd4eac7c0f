// The save-state container: field encodings against bytes written from the
// layout, ids and the directory moved to the front, reads that stop at the
// end of the data where the layout says, and activation through kinds made
// for the test, every failure reported, undone and survived.
#include "core/lmBinaryObject.h"
#include "core/lmCheckpoint.h"
#include "core/lmImmutableRefBuffer.h"
#include "tests/support/AddressLimit.h"
#include "tests/support/Lowered.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<int>;

std::string Str(const Bytes& bytes)
{
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

// Widened to int, so a byte of 0xFF compares as 255, the way the tables write it.
Bytes Of(const std::vector<unsigned char>& data)
{
    return Bytes(data.begin(), data.end());
}

Bytes U32(uint32_t v)
{
    return {int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
}

// A braced part such as {1} is one byte of value 1, not a vector of size 1, because the list
// constructor takes precedence.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The index is set last, so it stands as asked whatever BeginDryRun does to it.
lmBinaryObject Stream(std::initializer_list<unsigned char> bytes, unsigned index, bool dryRun)
{
    lmBinaryObject s(unsigned(bytes.size()));
    std::memcpy(s.GetData(), bytes.begin(), bytes.size());
    if (dryRun)
        s.BeginDryRun();
    s.SetIndex(index);
    return s;
}

// The writer is compared with bytes and the reader starts from bytes, so a mistake that both make
// alike still shows.
struct Encoding {
    const char* what;
    std::function<void(lmCheckpoint&)> write;
    Bytes bytes;
    std::function<bool(lmCheckpoint&)> readsBack;
};

// T picks the overloads of write and read under test, so rows with plain literals name it: 0xAB
// alone would be an int. The value is captured by copy, as the lambdas outlive this call.
template <typename T>
Encoding Plain(const char* what, T value, Bytes bytes)
{
    return {what, [value](lmCheckpoint& c) { c.write(value); }, bytes, [value](lmCheckpoint& c) {
                T got{};
                return c.read(got) && got == value;
            }};
}

} // namespace

TEST(Checkpoint, FieldsAreWrittenAsTheLayoutSaysAndReadBack)
{
    const std::vector<Encoding> table = {
        Plain("bool", true, {1}),
        Plain<uint8_t>("u8", 0xAB, {0xAB}),
        Plain<int8_t>("i8", -2, {0xFE}),
        Plain<uint16_t>("u16", 0x1234, {0x12, 0x34}),
        Plain<int16_t>("i16", -2, {0xFF, 0xFE}),
        Plain<uint32_t>("u32", 0x01020304, {1, 2, 3, 4}),
        Plain<int32_t>("i32", -2, {0xFF, 0xFF, 0xFF, 0xFE}),
        Plain("float", 1.0f, {0x3F, 0x80, 0, 0}),
        Plain<uint64_t>("u64", 0x0102030405060708ull, {1, 2, 3, 4, 5, 6, 7, 8}),
        Plain<int64_t>("i64", -2, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}),
        Plain("double", 1.5, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}),
        Plain<std::string>("byte string", std::string("a\0b", 3), {0, 0, 0, 3, 'a', 0, 'b'}),
        Plain<std::string>("empty byte string", "", {0, 0, 0, 0}),
        {"null buffer", [](lmCheckpoint& c) { c.write(static_cast<const lmImmutableRefBuffer*>(nullptr)); },
         {0xFF, 0xFF, 0xFF, 0xFF},
         [](lmCheckpoint& c) {
             // Starts as a non-null pointer that is never followed, so the read has to store the
             // null itself.
             lmImmutableRefBuffer* b = reinterpret_cast<lmImmutableRefBuffer*>(1);
             return c.read(b) && b == nullptr;
         }},
        {"buffer",
         [](lmCheckpoint& c) {
             // The reference from WrapBuffer is dropped right after the write; the comparison
             // later relies on the bytes in the stream alone.
             lmImmutableRefBuffer* b = lmImmutableRefBuffer::WrapBuffer(strdup("xy"), 2);
             c.write(b);
             b->Release();
         },
         {0, 0, 0, 2, 'x', 'y'},
         [](lmCheckpoint& c) {
             lmImmutableRefBuffer* b = nullptr;
             // A buffer read back is the reader's to release, also when the comparison fails.
             const bool ok = c.read(b) && b && b->GetSize() == 2 && std::memcmp(b->GetData(), "xy", 2) == 0;
             if (b)
                 b->Release();
             return ok;
         }},
        {"empty buffer",
         [](lmCheckpoint& c) {
             // Length 0 stands for an empty buffer and 0xFFFFFFFF for a null one, so reading this
             // back must give a buffer and not null.
             lmImmutableRefBuffer* b = lmImmutableRefBuffer::WrapBuffer(malloc(1), 0);
             c.write(b);
             b->Release();
         },
         {0, 0, 0, 0},
         [](lmCheckpoint& c) {
             lmImmutableRefBuffer* b = nullptr;
             const bool ok = c.read(b) && b && b->GetSize() == 0;
             if (b)
                 b->Release();
             return ok;
         }},
        {"bit stream", [](lmCheckpoint& c) { c.write(Stream({1, 2, 3}, 17, false)); },
         {0, 0, 0, 0, 3, 0, 0, 0, 17, 1, 2, 3},
         [](lmCheckpoint& c) {
             // The layout is a byte for the dry run, the size, the index, then the data: 1 + 4 + 4
             // + 3 = 12 bytes here.
             lmBinaryObject s;
             return c.read(s) && s.GetSize() == 3 && s.GetIndex() == 17 && !s.IsDryRun() && s.GetData()[2] == 3;
         }},
        {"bit stream in a dry run", [](lmCheckpoint& c) { c.write(Stream({9}, 5, true)); },
         {1, 0, 0, 0, 1, 0, 0, 0, 5, 9},
         [](lmCheckpoint& c) {
             lmBinaryObject s;
             return c.read(s) && s.GetSize() == 1 && s.GetIndex() == 5 && s.IsDryRun() && s.GetData()[0] == 9;
         }},
        {"byte strings", [](lmCheckpoint& c) { c.write(std::vector<std::string>{"a", ""}); },
         {0, 0, 0, 2, 0, 0, 0, 1, 'a', 0, 0, 0, 0},
         [](lmCheckpoint& c) {
             // After the count each string carries its own length, so the empty one is still four
             // zero bytes.
             std::vector<std::string> v;
             return c.read(v) && v == std::vector<std::string>{"a", ""};
         }},
        {"u32 vector", [](lmCheckpoint& c) { c.write(std::vector<uint32_t>{5}); }, {0, 0, 0, 1, 0, 0, 0, 5},
         [](lmCheckpoint& c) {
             std::vector<uint32_t> v;
             return c.read(v) && v == std::vector<uint32_t>{5};
         }},
        {"u32 map", [](lmCheckpoint& c) { c.write(std::map<uint32_t, uint32_t>{{2, 3}}); },
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3},
         [](lmCheckpoint& c) {
             std::map<uint32_t, uint32_t> m;
             return c.read(m) && m == std::map<uint32_t, uint32_t>{{2, 3}};
         }},
    };
    for (const Encoding& row : table) {
        SCOPED_TRACE(row.what);
        lmCheckpoint out(nullptr, nullptr);
        row.write(out);
        EXPECT_EQ(row.bytes, Of(out.GetData()));
        // Read back from the bytes of the layout, also as the last field.
        lmCheckpoint in(nullptr, nullptr, Str(row.bytes));
        EXPECT_TRUE(row.readsBack(in));
        // The position shows that the reader used the whole field and did not stop short.
        EXPECT_EQ(row.bytes.size(), in.GetReadPosition());
    }
    lmCheckpoint in(nullptr, nullptr, Str({0x7F}));
    bool b = false;
    EXPECT_TRUE(in.read(b) && b) << "any byte but 0 reads as true";
}

TEST(Checkpoint, IdsByFirstMeetingAndTheDirectoryInFront)
{
    lmCheckpoint empty(nullptr, nullptr);
    // Without any object the front still has its two counts, of objects and of priority ids, both
    // 0.
    empty.FinishWriting();
    EXPECT_EQ(Bytes(8, 0), Of(empty.GetData()));

    int a = 0, b = 0, c = 0;
    lmCheckpoint out(nullptr, nullptr);
    // The first mention gives a the id 1, and the second writes 1 again. Null is written as 0 and
    // uses up no id. The three references fill data bytes 0 to 11.
    out.writeObject(&a);
    out.writeObject(&a);
    out.writeObject(nullptr);
    // b gets id 2 and its record starts at 12 with its kind. The repeated call returns false and
    // writes nothing, so an object has one record.
    EXPECT_TRUE(out.BeginDynamicObject(5, &b));
    EXPECT_FALSE(out.BeginDynamicObject(5, &b));
    EXPECT_TRUE(out.BeginDynamicObject(7, &a));  // keeps the id writeObject gave it
    // Gives c id 3 and a place in the priority list before its record exists, without adding to
    // the data.
    out.indicatePriorityObject(&c);
    out.NoteInlineObject(&b);
    EXPECT_TRUE(out.BeginDynamicObject(9, &c));
    out.FinishWriting();
    // Entries stand in id order although b was written before a: 1 at 16, 2 at 12, 3 at 20. Then
    // come one priority id, 3, the references 1, 1, 0 and the kinds 5, 7, 9. NoteInlineObject
    // leaves no trace here.
    const Bytes expected = Cat({U32(3), U32(1), U32(16), U32(2), U32(12), U32(3), U32(20), U32(1), U32(3),
                                U32(1), U32(1), U32(0), U32(5), U32(7), U32(9)});
    EXPECT_EQ(expected, Of(out.GetData()));

    lmCheckpoint first(nullptr, nullptr);
    EXPECT_TRUE(first.BeginDynamicObject(4, &a));
    first.write(uint8_t(1));
    first.FinishWriting();
    EXPECT_EQ(Cat({U32(1), U32(1), U32(0), U32(0), U32(4), {1}}), Of(first.GetData()))
        << "the first object at offset 0, its kind first";
}

TEST(Checkpoint, ReadsStopWhereTheLayoutSays)
{
    struct Row {
        const char* what;
        Bytes bytes;
        // Returns true when the read succeeded or, for most types, when it changed the variable,
        // so one EXPECT_FALSE covers both.
        std::function<bool(lmCheckpoint&)> read;
        uint32_t position;  // after the failed read
        uint32_t cap = lmCheckpoint::kMaxStringBytes;  // of byte strings and bit streams
    };
    auto u16 = [](lmCheckpoint& c) { uint16_t v = 7; return c.read(v) || v != 7; };
    auto u32 = [](lmCheckpoint& c) { uint32_t v = 7; return c.read(v) || v != 7; };
    // The positions show two halves of 4 bytes: with 3 bytes the first fails at 0, with 5 or 7 the
    // second fails at 4.
    auto u64 = [](lmCheckpoint& c) { uint64_t v = 7; return c.read(v) || v != 7; };
    // Once the length has been read its 4 bytes stay used, even if the string is then refused.
    auto text = [](lmCheckpoint& c) { std::string v = "kept"; return c.read(v) || v != "kept"; };
    // Flag, size and index end at 1, 5 and 9, which is where the cut streams stop. Here the result
    // alone is checked, not the object.
    auto stream = [](lmCheckpoint& c) { lmBinaryObject v; return c.read(v); };
    // Unlike a byte string, a cut buffer moves past the bytes it found: 4 of length and 3 of the 5
    // promised make 7. The pointer must stay null, so there is nothing to release.
    auto buffer = [](lmCheckpoint& c) {
        lmImmutableRefBuffer* v = nullptr;
        const bool ok = c.read(v);
        return ok || v != nullptr;
    };
    // No activation has run here, so even id 1 is beyond the table; its 4 bytes are used all the
    // same.
    auto object = [](lmCheckpoint& c) { void* v = &c; return c.readObject(v) || v != &c; };
    // The cap of byte strings and bit streams is lowered to 4 bytes for the
    // rows that go past it with the data there: the real one would need more
    // than a gigabyte behind the length.
    const std::vector<Row> table = {
        {"u16 of 1 byte", {1}, u16, 0},
        {"u32 of 3 bytes", {1, 2, 3}, u32, 0},
        {"u64 of 3 bytes", {1, 2, 3}, u64, 0},
        {"u64 of 5 bytes", {1, 2, 3, 4, 5}, u64, 4},
        {"u64 of 7 bytes", {1, 2, 3, 4, 5, 6, 7}, u64, 4},
        {"byte string without its length", {0, 0, 1}, text, 0},
        {"byte string cut", {0, 0, 0, 5, 'a', 'b'}, text, 4},
        {"byte string over the cap and the data", Cat({U32(0x40000000), {'a'}}), text, 4},
        {"byte string too long", Cat({U32(5), {'a', 'b', 'c', 'd', 'e'}}), text, 4, 4},
        {"bit stream of nothing", {}, stream, 0},
        {"bit stream without its size", {0, 0, 0}, stream, 1},
        {"bit stream without its index", {0, 0, 0, 0, 1, 0, 0}, stream, 5},
        {"bit stream cut", {0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 2}, stream, 9},
        {"bit stream over the cap and the data", Cat({{0}, U32(0x40000000), U32(0), {1}}), stream, 9},
        {"bit stream too long", Cat({{0}, U32(5), U32(0), {1, 2, 3, 4, 5}}), stream, 9, 4},
        {"buffer without its length", {0, 0}, buffer, 0},
        {"buffer cut", {0, 0, 0, 5, 'a', 'b', 'c'}, buffer, 7},
        {"object of 3 bytes", {0, 0, 0}, object, 0},
        {"object beyond the table", U32(1), object, 4},
    };
    // Checked before a row changes it. The rows with 0x40000000 go one byte past this value.
    EXPECT_EQ(0x3FFFFFFFu, lmCheckpoint::s_maxStringBytes);
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        // Must be in place before the read; its scope is one pass, so each row sets its own cap.
        twtest::Lowered<uint32_t> cap(lmCheckpoint::s_maxStringBytes, row.cap);
        lmCheckpoint in(nullptr, nullptr, Str(row.bytes));
        EXPECT_FALSE(row.read(in));
        EXPECT_EQ(row.position, in.GetReadPosition());
    }
    // At the lowered cap, both read whole.
    twtest::Lowered<uint32_t> cap(lmCheckpoint::s_maxStringBytes, 4);
    // String and stream follow each other without a gap, so the stream comes out right only if the
    // string used exactly its 8 bytes.
    lmCheckpoint atCap(nullptr, nullptr, Str(Cat({U32(4), {'a', 'b', 'c', 'd'}, {0}, U32(4), U32(3), {1, 2, 3, 4}})));
    std::string text4;
    lmBinaryObject stream4;
    EXPECT_TRUE(atCap.read(text4));
    EXPECT_EQ("abcd", text4);
    EXPECT_TRUE(atCap.read(stream4));
    EXPECT_EQ(4u, stream4.GetSize());
    EXPECT_EQ(3u, stream4.GetIndex());
}

TEST(Checkpoint, CompositeReadsChangeNothingUnlessWhole)
{
    lmCheckpoint pair(nullptr, nullptr, Str({0, 0, 0, 1}));
    // readAll takes the fields in order and stops at the first that fails. x already has its 1 by
    // then and is not restored; y keeps its 9.
    uint32_t x = 9, y = 9;
    EXPECT_FALSE(pair.readAll(x, y));
    EXPECT_EQ(1u, x);
    EXPECT_EQ(9u, y);

    std::vector<uint32_t> values{4};
    lmCheckpoint none(nullptr, nullptr, Str(U32(0xFFFFFFFF)));
    EXPECT_TRUE(none.read(values));
    EXPECT_TRUE(values.empty()) << "a count of -1 means none";

    values = {4};
    // One whole element and a single byte of the second: the whole one must not reach the caller's
    // vector either.
    lmCheckpoint cut(nullptr, nullptr, Str(Cat({U32(2), U32(1), {0}})));
    EXPECT_FALSE(cut.read(values));
    EXPECT_EQ(std::vector<uint32_t>{4}, values);

    // A count far beyond the bytes left is refused before anything is made.
    std::vector<std::string> names{"kept"};
    lmCheckpoint huge(nullptr, nullptr, Str(Cat({U32(0x7FFFFFFF), U32(0)})));
    EXPECT_FALSE(huge.read(names));
    EXPECT_EQ(std::vector<std::string>{"kept"}, names);

    // A count that the bytes left could hold, whose first element fails:
    // nothing is made for the elements not read (16 million strings would
    // take 512 MiB).
    std::string filler = Str(Cat({U32(16u << 20), U32(0xFFFFFFFF)}));
    // Each string needs at least 4 bytes for its length, and 16 Mi of them make the 64 MiB
    // supplied here, so the count alone gives no ground for refusal. The first length, 0xFFFFFFFF,
    // then fails.
    filler.resize(filler.size() + (64u << 20), '\0');
    lmCheckpoint promising(nullptr, nullptr, filler);
    // The checkpoint reads on after this, so it does not depend on filler; letting it go keeps a
    // second 64 MiB out of the limited run.
    filler.clear();
    filler.shrink_to_fit();
    // Rewinds first because it may run twice on the same checkpoint, within the limit and without
    // it.
    auto readsNothing = [&] {
        std::vector<std::string> read{"kept"};
        promising.SetReadPosition(0);
        return !promising.read(read) && read == std::vector<std::string>{"kept"};
    };
    if (twtest::AddressLimit::Applies()) {
        // 256 MiB leaves room for the 64 MiB state but not for 512 MiB of strings made ahead of
        // reading.
        EXPECT_TRUE(twtest::AddressLimit::RunWithin(uint64_t(256) << 20, readsNothing));
    }
    EXPECT_TRUE(readsNothing());

    std::map<uint32_t, uint32_t> map;
    // Two entries, 1 to 5 and 1 to 6: the repeated key is no failure, and the map ends with one
    // element although the count says 2.
    lmCheckpoint twice(nullptr, nullptr, Str(Cat({U32(2), U32(1), U32(5), U32(1), U32(6)})));
    EXPECT_TRUE(twice.read(map));
    EXPECT_EQ((std::map<uint32_t, uint32_t>{{1, 6}}), map) << "a key twice keeps its last value";
}
