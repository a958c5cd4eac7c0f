#pragma once
// The head of a level file ("TW_LVL") or level diff ("TW_LDF"), parsed into
// plain values without touching any scene, so that workers may read level
// heads for level lists while a level plays:
//   0 magic (6 bytes)   6 u16 version (45)   8 u32 file size   12 u32 region
//   count N   16 (diffs of version 45 on) the base hash, words 0 and 1
// then, each from where the previous one ended: the metadata block, for
// version 44 on a u32 screenshot size and the screenshot, and the level
// object's persisted record, whose end (not byte-aligned) is where the table
// of N u32 region offsets starts. Version 42 and older are refused.
#include "streaming/lmSceneLevelHash.h"
#include "streaming/lmSceneMetadata.h"

#include <cstdint>
#include <string>

struct lmSceneLevelHead {
    enum Result { kOk, kWrongMagic, kTooOld, kBroken };
    static constexpr uint16_t kVersion = 45;

    uint16_t version = 0;
    uint32_t fileSize = 0;
    uint32_t regionCount = 0;
    bool hasBaseHash = false;
    lmSceneLevelHash baseHash;
    lmSceneMetadata metadata;
    uint32_t screenshotAt = 0;     // byte offset of the screenshot
    uint32_t screenshotSize = 0;
    uint32_t objectBit = 0;        // where the level object's record begins

    // Parses the head of size bytes as a level file (diff false) or a level
    // diff. kBroken names what is wrong in *fault, which stays empty for a
    // metadata block that is not one (its reader has logged that); quiet,
    // nothing is logged and *fault names that too.
    Result Parse(const uint8_t* data, uint32_t size, bool diff, std::string* fault, bool quiet = false);
};
