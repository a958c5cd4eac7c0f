#pragma once
// Constants of script value records, the one format in which persisted
// script properties are stored (settings files, entity records, level files).
//
// An object record is zero or more property records and a 4-bit 0. A
// property record is a 4-bit tag, a 6-bit name length, the name in 6-bit
// characters and the value:
//   1 bool: 1 bit        2 int, 3 uint: 32 bits    4 float: WriteFloat(32, 32)
//   5 string: chunks of a 16-bit length and that many bytes; a chunk of 65535
//     bytes is always followed by another (in a property, behind the record's
//     header again)
//   10 vec2: x then y as tag 4
//   14 script object held by value: its own object record
//   15 array: element tag (4 bits), count (16 bits), then the values; for
//     strings the count is the number of chunks.
#include <cstdint>

namespace lmScriptValueRecord {

enum Tag : uint8_t {
    kTagEnd = 0,
    kTagBool = 1,
    kTagInt = 2,
    kTagUint = 3,
    kTagFloat = 4,
    kTagString = 5,
    kTagVec2 = 10,
    kTagObject = 14,
    kTagArray = 15,
};

// A name of more characters cannot be stored; such a property is written
// with an empty name, which no property has, so it is never found again.
constexpr unsigned kMaxNameLength = 63;
constexpr unsigned kChunkLength = 65535;
constexpr unsigned kMaxCount = 65535;
// Records nest no deeper than this, on writing and on reading: level files
// arrive from other players, and every level of nesting is a native frame.
constexpr unsigned kMaxDepth = 64;

// The fewest bits one value of this element tag takes in the stream, 0 for
// a tag that is never written as an array element (such an element reads
// nothing).
inline unsigned MinElementBits(unsigned tag)
{
    switch (tag) {
    case kTagBool: return 1;
    case kTagInt:
    case kTagUint: return 32;
    case kTagFloat: return 64;
    case kTagString: return 16;
    case kTagVec2: return 128;
    case kTagObject: return 4;
    default: return 0;
    }
}

} // namespace lmScriptValueRecord
