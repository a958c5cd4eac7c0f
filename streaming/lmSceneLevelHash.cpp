/*
 * Folds a buffer's length and bytes into eight state bytes, reads them out as two words, and can
 * swap a listed hash for another. Of does the folding in one pass over the data, Replaced looks a
 * finished hash up in the table, and Text gives the form that save-game keys use. The seeds, the
 * mixing table and the order of the steps all shape the result, so changing one of them changes
 * the hashes.
 */
#include "streaming/lmSceneLevelHash.h"

#include "core/LmStrings.h"

namespace {

// Fixed once: see the header.
constexpr uint32_t kSeed0 = 0x7D3A91C5u;
constexpr uint32_t kSeed1 = 0x2E6B04F9u;
constexpr uint8_t kMix[15] = {0x3B, 0xA7, 0x5C, 0xE1, 0x08, 0x96, 0x4F, 0xD2,
                              0x71, 0x1E, 0xC4, 0x6A, 0xB9, 0x25, 0xF0};

} // namespace

const uint32_t lmSceneLevelHash::kReplacementTable[kReplacements][4] = {
    {0x0F1E2D3Cu, 0x4B5A6978u, 0x1A2B3C4Du, 0x5E6F7081u}, {0x8796A5B4u, 0xC3D2E1F0u, 0x92A3B4C5u, 0xD6E7F809u},
    {0x13579BDFu, 0x2468ACE0u, 0x31415926u, 0x53589793u}, {0xDEADC0DEu, 0x0BADF00Du, 0x600DCAFEu, 0xFEEDFACEu},
    {0x01234567u, 0x89ABCDEFu, 0x76543210u, 0xFEDCBA98u}, {0x55AA55AAu, 0xAA55AA55u, 0x5A5A5A5Au, 0xA5A5A5A5u},
    {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u}, {0x0C0FFEE0u, 0x0DECADE0u, 0x0FACADE0u, 0x0DEFACEDu},
    {0x7FFFFFFFu, 0x80000000u, 0x40000000u, 0x3FFFFFFFu}, {0x2718281Du, 0x82845904u, 0x16180339u, 0x88749894u},
    {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au},
};

lmSceneLevelHash lmSceneLevelHash::Of(const uint8_t* data, uint32_t n)
{
    // The state starts as the little-endian bytes of each seed XOR the length, so an empty buffer,
    // whose data is never read, hashes to the two seeds themselves.
    uint8_t h[8];
    const uint32_t w0 = n ^ kSeed0, w1 = n ^ kSeed1;
    for (int i = 0; i < 4; ++i) {
        h[i] = uint8_t(w0 >> (8 * i));
        h[4 + i] = uint8_t(w1 >> (8 * i));
    }
    // r walks the mixing table: after byte i it is entry (r + i + 1) mod 15,
    // with (i + 1) mod 15 kept in m, and the entry for every r + m (0 to
    // 269) looked up at once.
    static const struct Steps {
        uint8_t at[255 + 15];
        Steps()
        {
            for (unsigned k = 0; k < sizeof at; ++k)
                at[k] = kMix[k % 15];
        }
    } steps;
    uint8_t r = kMix[0];
    unsigned m = 1;
    for (uint32_t i = 0; i < n; ++i) {
        r = uint8_t(r ^ data[i]);
        // The low three bits of r choose the state byte. With a first data byte of 0, r is 0x3B
        // and h[3] changes; the next r is at[0x3B + 1], and 60 mod 15 is 0, so it is 0x3B again.
        h[r & 7] = uint8_t(h[r & 7] ^ r);
        r = steps.at[r + m];
        m = m == 14 ? 0 : m + 1;
    }
    lmSceneLevelHash hash;
    for (int i = 0; i < 4; ++i) {
        hash.word0 |= uint32_t(h[i]) << (8 * i);
        hash.word1 |= uint32_t(h[4 + i]) << (8 * i);
    }
    return hash;
}

lmSceneLevelHash lmSceneLevelHash::Replaced() const
{
    // One lookup, not a chain: both words must match, and the replacement is not looked up in
    // turn.
    for (const auto& entry : kReplacementTable) {
        if (word0 == entry[0] && word1 == entry[1])
            return {entry[2], entry[3]};
    }
    return *this;
}

std::string lmSceneLevelHash::Text() const
{
    return LmIntToHex(word0) + LmIntToHex(word1);
}
