#pragma once
// The level hash: a 64-bit fingerprint (two 32-bit words) of the bytes of a
// level file or level diff. A diff carries the hash of its level and is
// refused over any other; save games of levels that are not shipped are kept
// under their level's hash; score submissions carry it.
//
// The constants live in lmSceneLevelHash.cpp and nowhere else: hashes taken
// with other values do not match hashes recorded elsewhere (save-game file
// names, diffs, scores), so they never change.
#include <cstdint>
#include <string>

struct lmSceneLevelHash {
    uint32_t word0 = 0;
    uint32_t word1 = 0;

    bool operator==(const lmSceneLevelHash& o) const { return word0 == o.word0 && word1 == o.word1; }
    bool operator!=(const lmSceneLevelHash& o) const { return !(*this == o); }

    // The plain hash of n bytes.
    static lmSceneLevelHash Of(const uint8_t* data, uint32_t n);
    // The hash that the fixed replacement table gives for this one (itself
    // when no entry's old hash matches).
    lmSceneLevelHash Replaced() const;
    // 16 lower-case hex digits: word 0, then word 1.
    std::string Text() const;

    static constexpr int kReplacements = 11;
    // Entry i of the replacement table: old word 0 and 1, new word 0 and 1.
    static const uint32_t kReplacementTable[kReplacements][4];
};
