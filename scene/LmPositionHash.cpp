#include "scene/LmPositionHash.h"

uint32_t LmPositionHash(uint32_t a, uint32_t b, uint32_t c)
{
    // Three rounds of a 96-bit mix spread every input bit over c...
    a = (a - b - c) ^ (c >> 13);
    b = (b - c - a) ^ (a << 8);
    c = (c - a - b) ^ (b >> 13);
    a = (a - b - c) ^ (c >> 12);
    b = (b - c - a) ^ (a << 16);
    c = (c - a - b) ^ (b >> 5);
    a = (a - b - c) ^ (c >> 3);
    b = (b - c - a) ^ (a << 10);
    c = (c - a - b) ^ (b >> 15);
    // ...and an integer finaliser evens out its low bits, which callers divide and take modulo.
    c = (c ^ 61u) ^ (c >> 16);
    c = c * 9u;
    c = c ^ (c >> 4);
    c = c * 0x27d4eb2du;
    c = c ^ (c >> 15);
    return c;
}
