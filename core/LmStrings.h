#pragma once
// Text and number helpers shared by the engine and the scripts: the
// millisecond clock, decimal and hexadecimal conversions, UTF-8 decoding for
// the text renderer and a random float.
#include <cstddef>
#include <string>

// Milliseconds since SDL's tick counter started.
unsigned int timeGetTime();

// Base-10 strtol: leading white space and a sign are accepted, parsing stops
// at the first non-digit, no digits give 0; values beyond int are clamped.
int LmStringToInt(const std::string& text);
// One float extracted with standard stream parsing; 0 when none can be.
float LmStringToFloat(const std::string& text);

std::string lmToStringStd(int value);
std::string lmToStringStd64(unsigned long long value);

// Always 8 lower-case digits, most significant first.
std::string LmIntToHex(unsigned int value);
// Reads the last (up to) 8 characters as hexadecimal digits, either case.
// Digit values come from the 6-bit character code, so a character that is no
// hex digit usually counts as 0 while a few (":" to "@") read as 3 to 9.
unsigned int LmHexToInt(const std::string& text);
// Writes 2n lower-case digits, high nibble first, without a terminator;
// returns 2n.
unsigned int LmBinaryToHex(const unsigned char* data, unsigned int n, unsigned char* out);

// Decodes one UTF-8 character and advances the cursor past it. Returns 0 at
// the end of the text and for a malformed or cut sequence, so that readers can
// stop there; the cursor never moves past a NUL byte. A stray byte that is
// neither ASCII nor a lead byte comes back as a negative number.
int LmUtf8ReadCharacter(const char** cursor);
// The number of characters up to the NUL, stopping before a malformed or cut
// sequence or one that decodes to 0.
unsigned int LmUtf8StrLen(const char* text);
// The length (1 to 4) of the well-formed UTF-8 sequence at the start of the
// n bytes, with its character in *code; 0 when they begin with none: a lone
// continuation byte, a byte that starts no sequence, a sequence cut by the
// end or by a byte that does not continue it, an overlong form, a surrogate
// (U+D800 to U+DFFF) or a value above U+10FFFF. For names from outside, which
// must be text whatever reads them.
unsigned int LmUtf8Sequence(const char* bytes, size_t n, unsigned int* code);

// x * rand() / 2^31: from 0 up to x.
float LmRandom(float x);

// Outside text (a name, a link, a server's reply) made safe for one debug
// line: every byte that is not printable ASCII (0x20 to 0x7E) becomes '?',
// so no control character, escape sequence or stray line end reaches the
// log, whatever the reader's terminal makes of other bytes.
std::string LmPrintable(const std::string& text);
