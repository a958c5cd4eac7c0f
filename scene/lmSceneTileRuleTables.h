#pragma once
// The edge and end rules as tables, built once by running the rules
// (lmSceneTileEdgeRules) over every input they can tell apart, for a write's
// edge upkeep: a look-up in place of the branches the rules take.
//
// What an end rule reads of a neighbour is whether it joins T and, when it
// does, its angle under the side's mapping (fa for the top edge, fb for the
// bottom, fl for the left, fr for the right); the rules never read the angle
// of a neighbour that does not join. Each mapping leaves at most 7 angles,
// so a neighbour's part is a code of 3 bits: 0 when it does not join, else
// 1 + the class of its mapped angle. Each end reads three neighbours: the
// first ends of top and bottom edges L, UL, DL and the second R, UR, DR; the
// first ends of left and right edges A, UL, UR and the second B, DL, DR.
#include "scene/lmSceneTileEdgeRules.h"

#include <cstdint>

namespace lmSceneTileEdgeRules {

struct RuleTables {
    // Per shape index: the class codes (1 + class) of its angle under fa,
    // fb, fl and fr, in 3-bit fields at bits 0, 3, 6 and 9 (a side's field
    // is at 3 x side).
    uint16_t classes[32];
    // Per byte 0 of a record: its solidity (bit 16) and shape index (bits
    // 17-21), to go with the sprite data in bits 0-15.
    uint32_t solidAndShape[256];
    // Per side, T's and the neighbour's solidity and shape (bit 0 solid,
    // bits 1-5 the shape index): the edge value, 0 or 9, or kByDrawFlag
    // where it is 0 for the same sprite data and the write's draw flag
    // otherwise.
    static constexpr uint8_t kByDrawFlag = 1;
    uint8_t edges[4][64][64];
    // What a neighbour at position k (Near) with shape index n gives the end
    // rules when it joins T: its class codes where each end's table index
    // takes them. Word 0 serves the top edge (bits 0-17) and the bottom
    // edge (bits 18-35), word 1 the left (0-17) and the right (18-35); of a
    // side's 18 bits the first end's index takes bits 0-8, the second's
    // bits 9-17. A neighbour that does not join gives nothing (code 0).
    uint64_t gives[2][8][32];
    // Per side and end: the end by T's class (0..6) << 9 | the end's 9 bits
    // from gives. Bits 0-7 are the stored end-angle byte, bit 8 + end the
    // cap flag.
    uint16_t ends[4][2][7 << 9];
    // Per shape index: whether it has any fixed end (the two-tile slopes);
    // per side, end and shape index: the fixed end (as above, cap clear), or
    // kNotFixed.
    static constexpr uint16_t kNotFixed = 0xFFFF;
    bool anyFixed[32];
    uint16_t fixed[4][2][32];
    // Per shape index of T: its ends when no neighbour joins it, as stored:
    // the caps (bit 2 side + end) and the end-angle bytes (byte 2 side +
    // end, little-endian).
    uint8_t aloneCaps[32];
    uint64_t aloneAngles[32];
    // Per set of ends (bit 2 side + end): their end-angle bytes, all ones.
    uint64_t endBytes[256];
};

// The three neighbours (Near) each end reads, by side and end, in the order
// of the table index.
inline constexpr unsigned kEndNeighbours[4][2][3] = {
    {{kLeft, kUpLeft, kDownLeft}, {kRight, kUpRight, kDownRight}},
    {{kLeft, kUpLeft, kDownLeft}, {kRight, kUpRight, kDownRight}},
    {{kAbove, kUpLeft, kUpRight}, {kBelow, kDownLeft, kDownRight}},
    {{kAbove, kUpLeft, kUpRight}, {kBelow, kDownLeft, kDownRight}},
};

const RuleTables& GetRuleTables();

} // namespace lmSceneTileEdgeRules
