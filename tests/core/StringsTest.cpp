// Text and number helpers: decimal and hexadecimal conversions, UTF-8
// decoding, the random float and the millisecond clock.
#include "core/LmStrings.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

TEST(Strings, IntToHexIsEightLowerCaseDigits)
{
    const std::pair<unsigned int, const char*> cases[] = {
        {255, "000000ff"}, {0, "00000000"}, {0xDEADBEEF, "deadbeef"}, {0xFFFFFFFF, "ffffffff"}, {0x10, "00000010"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LmIntToHex(c.first), c.second);
        EXPECT_EQ(LmHexToInt(LmIntToHex(c.first)), c.first);
    }
}

TEST(Strings, HexToIntReadsTheLastEightDigits)
{
    const std::pair<const char*, unsigned int> cases[] = {
        {"", 0},
        {"7fffffff", 0x7FFFFFFF},
        {"g1", 1},                  // g is no hex digit
        {"ff", 255},
        {"FF", 255},
        {"DeadBeef", 0xDEADBEEF},
        {"0x10", 16},               // the x counts as 0
        {"123456789", 0x23456789},  // only the last 8 digits
        {"ffffffffff", 0xFFFFFFFF},
        {" 1", 1},
        {":", 3},                   // the character code reads ":" to "@" as 3 to 9
        {"@", 9},
        {"-1", 1},
        {"zZ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LmHexToInt(c.first), c.second) << '"' << c.first << '"';
}

TEST(Strings, StringToIntFollowsStrtol)
{
    const std::pair<const char*, int> cases[] = {
        {"12abc", 12}, {"abc", 0},        {"", 0},          {"  -42", -42}, {"+7", 7},
        {"0x1A", 0},   {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"99999999999", INT_MAX},         {"-99999999999", INT_MIN}, // saturate, do not wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ(LmStringToInt(c.first), c.second) << '"' << c.first << '"';
}

TEST(Strings, StringToFloatParsesTheFirstNumber)
{
    const std::pair<const char*, float> cases[] = {
        {"1.5e2", 150.0f}, {"a", 0.0f},    {"", 0.0f}, {"  -3.25xyz", -3.25f},
        {".5", 0.5f},      {"7", 7.0f},    {"1e-3", 0.001f}, {"-", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(LmStringToFloat(c.first), c.second) << '"' << c.first << '"';
}

TEST(Strings, DecimalText)
{
    EXPECT_EQ(lmToStringStd(0), "0");
    EXPECT_EQ(lmToStringStd(-17), "-17");
    EXPECT_EQ(lmToStringStd(INT_MIN), "-2147483648");
    EXPECT_EQ(lmToStringStd64(0), "0");
    EXPECT_EQ(lmToStringStd64(18446744073709551615ull), "18446744073709551615");
}

TEST(Strings, BinaryToHexWritesTwoDigitsPerByteWithoutTerminator)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0x10, 0xFF};
    unsigned char out[10];
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(LmBinaryToHex(bytes, 4, out), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 10), "00ab10ff##");
    EXPECT_EQ(LmBinaryToHex(bytes, 0, out), 0u);
}

TEST(Strings, Utf8ReadCharacter)
{
    struct Case {
        const char* bytes;
        int value;
        long advance;
    };
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC3\x41", 0, 2},          // not a continuation byte
        {"\xC3", 0, 1},              // cut by the end: stays on the terminator
        {"\xE2\x82", 0, 2},
        {"", 0, 0},
        {"\x80", -128, 1},           // stray bytes come back as signed chars
        {"\xFF", -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const char* cursor = c.bytes;
        EXPECT_EQ(LmUtf8ReadCharacter(&cursor), c.value);
        EXPECT_EQ(cursor - c.bytes, c.advance);
        EXPECT_LE(cursor - c.bytes, static_cast<long>(std::strlen(c.bytes)));
    }

    // Reading on past the end keeps returning 0 without leaving the text.
    const char* text = "a\xC3\xA9";
    const char* cursor = text;
    EXPECT_EQ(LmUtf8ReadCharacter(&cursor), 'a');
    EXPECT_EQ(LmUtf8ReadCharacter(&cursor), 0xE9);
    EXPECT_EQ(LmUtf8ReadCharacter(&cursor), 0);
    EXPECT_EQ(LmUtf8ReadCharacter(&cursor), 0);
    EXPECT_EQ(cursor, text + 3);
}

TEST(Strings, Utf8StrLen)
{
    const std::pair<const char*, unsigned int> cases[] = {
        {"a\xC3\xA9", 2},
        {"", 0},
        {"abc", 3},
        {"\xE2\x82\xACz", 2},
        {"\xF0\x9F\x98\x80!", 2},
        {"\x80x", 2},        // a stray byte counts as a character
        {"a\xC3", 1},        // cut sequence
        {"ab\xC3\x41z", 2},  // malformed sequence
        {"a\xC0\x80z", 1},   // sequence that decodes to 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(LmUtf8StrLen(c.first), c.second) << testing::PrintToString(std::string(c.first));
    EXPECT_EQ(LmUtf8StrLen(nullptr), 0u);
}

// Each length at its first and last value, and every way bytes fail to be
// UTF-8; the length never reaches past the bytes given.
TEST(Strings, Utf8SequencesAreWellFormedOrNone)
{
    struct Case {
        std::string bytes;
        unsigned int length;
        unsigned int code;
    } cases[] = {
        {"A", 1, 0x41},
        {std::string("\0", 1), 1, 0},
        {"\x7f", 1, 0x7F},
        {"\xc2\x80", 2, 0x80},
        {"\xdf\xbf", 2, 0x7FF},
        {"\xe0\xa0\x80", 3, 0x800},
        {"\xed\x9f\xbf", 3, 0xD7FF},
        {"\xee\x80\x80", 3, 0xE000},
        {"\xef\xbf\xbf", 3, 0xFFFF},
        {"\xf0\x90\x80\x80", 4, 0x10000},
        {"\xf4\x8f\xbf\xbfz", 4, 0x10FFFF},
        {"", 0, 0},
        {"\x80", 0, 0},                // a lone continuation byte
        {"\xbf", 0, 0},
        {"\x9b", 0, 0},                // a raw C1 control
        {"\xc0\x80", 0, 0},            // overlong forms
        {"\xc1\xbf", 0, 0},
        {"\xe0\x9f\xbf", 0, 0},
        {"\xf0\x8f\xbf\xbf", 0, 0},
        {"\xed\xa0\x80", 0, 0},        // surrogates
        {"\xed\xbf\xbf", 0, 0},
        {"\xf4\x90\x80\x80", 0, 0},    // above U+10FFFF
        {"\xf5\x80\x80\x80", 0, 0},
        {"\xf8\x88\x80\x80\x80", 0, 0}, // lead bytes of no sequence
        {"\xfe", 0, 0},
        {"\xff", 0, 0},
        {"\xc3", 0, 0},                // cut by the end
        {"\xe2\x82", 0, 0},
        {"\xf0\x9f\x98", 0, 0},
        {"\xc3" "A", 0, 0},             // cut by a byte that does not continue
        {"\xe2\xc3\xa9", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        unsigned int code = 0xDEAD;
        EXPECT_EQ(c.length, LmUtf8Sequence(c.bytes.data(), c.bytes.size(), &code));
        if (c.length != 0) {
            EXPECT_EQ(c.code, code);
        }
    }
    // The end given counts, not a terminator: the same bytes cut short.
    unsigned int code = 0;
    EXPECT_EQ(0u, LmUtf8Sequence("\xc3\xa9", 1, &code));
    EXPECT_EQ(2u, LmUtf8Sequence("\xc3\xa9", 2, &code));
}

TEST(Strings, RandomStaysWithinItsRange)
{
    std::srand(42);
    float low = 10.0f, high = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const float r = LmRandom(10.0f);
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 10.0f);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_LT(low, 1.0f);
    EXPECT_GT(high, 9.0f);
    EXPECT_EQ(LmRandom(0.0f), 0.0f);
}

TEST(Strings, PrintableKeepsPrintableAsciiAlone)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain text ~!", "plain text ~!"},
        {"line\nend\r\t", "line?end??"},
        {std::string("nul\0x", 5), "nul?x"},
        {"\x1b[31mred\x7f", "?[31mred?"},
        {"caf\xc3\xa9 \xc2\x9b", "caf?? ??"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, LmPrintable(c.first)) << testing::PrintToString(c.first);
}

TEST(Strings, MillisecondClockAdvances)
{
    const unsigned int start = timeGetTime();
    SDL_Delay(30);
    const unsigned int later = timeGetTime();
    EXPECT_GE(later - start, 25u);
    EXPECT_LT(later - start, 10000u);
}

} // namespace
