/*
 * Converts between text and numbers and decodes UTF-8; apart from the SDL clock and rand(), the
 * functions keep no state between calls. The three UTF-8 readers share Utf8Lead but differ in
 * strictness. LmUtf8ReadCharacter and LmUtf8StrLen walk NUL-terminated text and let overlong forms
 * and surrogates through, while LmUtf8Sequence works on a counted buffer and refuses them.
 */
#include "core/LmStrings.h"

#include "core/LmSixBit.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const char s_hexDigits[] = "0123456789abcdef";

// Lead byte of a UTF-8 sequence: the number of continuation bytes that follow
// and the value bits it carries; -1 for any other byte.
int Utf8Lead(unsigned char c, unsigned int* value)
{
    if ((c & 0xF8) == 0xF0) {
        *value = c & 0x07;
        return 3;
    }
    if ((c & 0xF0) == 0xE0) {
        *value = c & 0x0F;
        return 2;
    }
    if ((c & 0xE0) == 0xC0) {
        *value = c & 0x1F;
        return 1;
    }
    // ASCII, lone continuation bytes (0x80 to 0xBF) and 0xF8 to 0xFF all end here, so each caller
    // has to tell them apart itself.
    return -1;
}

} // namespace

unsigned int timeGetTime()
{
    // The 32-bit count wraps to 0 after about 49 days; an unsigned difference of two readings
    // stays right across the wrap.
    return SDL_GetTicks();
}

int LmStringToInt(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Scripts pass arbitrary text: a huge number saturates instead of keeping
    // whatever low 32 bits it happens to have.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

float LmStringToFloat(const std::string& text)
{
    std::istringstream stream(text);
    float value = 0.0f;
    // A number too large for a float fails the extraction as well, so "1e99" gives 0.
    if (!(stream >> value))
        return 0.0f;
    return value;
}

std::string lmToStringStd(int value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    return text;
}

std::string lmToStringStd64(unsigned long long value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

std::string LmIntToHex(unsigned int value)
{
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[i] = s_hexDigits[value & 0xF];
    return text;
}

unsigned int LmHexToInt(const std::string& text)
{
    unsigned int result = 0;
    const size_t length = text.size();
    for (size_t i = 0; i < length && i < 8; ++i) {
        // 'F' has code 15 and 'f' 42, which less 27 is 15 too. 'g' comes to 16 and is zeroed
        // below, as is the 'x' of "0x1F", which therefore reads as 31.
        unsigned int digit = LmCharTo6Bit(text[length - 1 - i]);
        if (digit >= 37)
            digit -= 27; // lower case reads like upper case
        if (digit >= 16)
            digit = 0;
        result += digit << (4 * i);
    }
    return result;
}

unsigned int LmBinaryToHex(const unsigned char* data, unsigned int n, unsigned char* out)
{
    for (unsigned int i = 0; i < n; ++i) {
        *out++ = static_cast<unsigned char>(s_hexDigits[data[i] >> 4]);
        *out++ = static_cast<unsigned char>(s_hexDigits[data[i] & 0xF]);
    }
    return 2 * n;
}

int LmUtf8ReadCharacter(const char** cursor)
{
    const unsigned char c = static_cast<unsigned char>(**cursor);
    if (c == 0)
        return 0;
    ++*cursor;
    unsigned int value = 0;
    const int extra = Utf8Lead(c, &value);
    // ASCII stays positive, while a stray 0x80 becomes -128, so it can't be mistaken for a decoded
    // character.
    if (extra < 0)
        return static_cast<signed char>(c);
    for (int k = 0; k < extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(**cursor);
        // Stopping on the terminator keeps a caller that reads on in bounds.
        if (next == 0)
            return 0;
        ++*cursor;
        // The offending byte has been consumed by now, so a caller that reads on resumes after it.
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each byte adds six bits: E2 82 AC goes 2, 130, 8364, which is U+20AC.
        value = (value << 6) | (next & 0x3F);
    }
    return static_cast<int>(value);
}

unsigned int LmUtf8StrLen(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned int count = 0;
    while (*p) {
        unsigned int value = 0;
        const int extra = Utf8Lead(*p, &value);
        if (extra < 0) {
            ++p;
            ++count;
            continue;
        }
        for (int k = 1; k <= extra; ++k) {
            // Testing in ascending order ends the loop at the NUL, before any byte behind it is
            // read.
            if (p[k] == 0 || (p[k] & 0xC0) != 0x80)
                return count;
            value = (value << 6) | (p[k] & 0x3F);
        }
        // C0 80 decodes to 0, where LmUtf8ReadCharacter reports the end, so the count stops there
        // too.
        if (value == 0)
            return count;
        p += 1 + extra;
        ++count;
    }
    return count;
}

unsigned int LmUtf8Sequence(const char* bytes, size_t n, unsigned int* code)
{
    if (n == 0)
        return 0;
    const unsigned char lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) {
        *code = lead;
        return 1;
    }
    unsigned int value = 0;
    const int extra = Utf8Lead(lead, &value);
    // The lead and its continuation bytes need extra + 1 bytes: E2 82 with n = 2 is cut, since
    // extra is 2.
    if (extra < 0 || size_t(extra) >= n)
        return 0;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(bytes[k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The least value each length may carry: anything below has a shorter form.
    static const unsigned int kLeast[] = {0, 0x80, 0x800, 0x10000};
    // C0 AF would decode to 0x2F, a '/' that a search for that byte misses. *code is left unset on
    // refusal.
    if (value < kLeast[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code = value;
    return unsigned(extra) + 1;
}

float LmRandom(float x)
{
    // Where RAND_MAX is 2^31 - 1, the largest values round up to 2^31 as floats, so x itself can
    // come out; don't use the result as an index below x unchecked.
    return x * static_cast<float>(std::rand()) * (1.0f / 2147483648.0f);
}

std::string LmPrintable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            c = '?';
    return out;
}
