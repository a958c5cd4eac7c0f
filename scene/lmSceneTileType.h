#pragma once
// One tile shape: a convex quad in the unit square (x right, y down) whose
// corners run clockwise from the top left, so side 0 (top) runs from corner 0
// to 1, side 1 (right) from 1 to 2, side 2 (bottom) from 2 to 3 and side 3
// (left) from 3 to 0; a side may have zero length. The 21 shapes form one
// table shared by every scene.
//
// angle is the slope class in whole degrees: 0 the square, +-26 and +-45
// floors (positive falls to the right), 64 and 116 steep right sides, -64 and
// -116 steep left sides, +-135 and +-154 ceilings. half is 1 for the second
// tile of a two-tile slope.
#include "core/lmVector2.h"

#include <cstdint>

class lmSceneTileType {
public:
    static constexpr unsigned kCount = 21;

    lmVector2 corners[4];
    int32_t angle = 0;
    float exactAngle = 0.0f;
    int32_t half = 0;

    // Entry i of the table, built on first use; the entries lie one after
    // another. Records carry five bits of shape index; the eleven indices
    // past the table read as the square, so a stray index never reaches past
    // the table anywhere.
    static const lmSceneTileType* GetTileLookup(unsigned i);

    // Fills entry index of the table from its slope class.
    static void AddTileLookup(lmSceneTileType* table, unsigned index, int angle, int half);
};
