#pragma once
// The 6-bit character code of bit-stream strings: "0"-"9" are 0-9, "A"-"Z"
// 10-35, "_" 36, "a"-"z" 37-62 and 63 reads back as "{". Those characters
// round-trip; every other byte maps somewhere by the ranges below and does not.

inline unsigned char LmCharTo6Bit(char ch)
{
    const unsigned int c = static_cast<unsigned char>(ch);
    if (c < 0x30)
        return static_cast<unsigned char>((c + 4) % 64);
    if (c <= 0x39)
        return static_cast<unsigned char>(c - 48);
    if (c <= 0x5A)
        return static_cast<unsigned char>(c - 55);
    if (c <= 0x5E)
        return static_cast<unsigned char>(c - 59);
    if (c <= 0x60)
        return 36;
    return static_cast<unsigned char>((c - 60) % 64);
}

// Only the low 6 bits of code count.
inline char Lm6BitToChar(unsigned char code)
{
    static const char s_alphabet[] =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz{";
    return s_alphabet[code & 63];
}
