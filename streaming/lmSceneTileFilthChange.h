#pragma once
// One uncommitted change of one tile side's filth, kept in a segment store's
// change map until the segment's next update commits it: the cell, the side
// (0 top, 1 bottom, 2 left, 3 right), the slope class and half flag of the
// tile's shape, the kind before the first change since the last commit, the
// kind now, and whether the commit plays the create and destroy bursts.
#include <cstdint>

struct lmSceneTileFilthChange {
    uint8_t col = 0;
    uint8_t row = 0;
    uint8_t side = 0;
    int32_t angle = 0;
    uint8_t half = 0;
    uint8_t oldKind = 0;
    uint8_t newKind = 0;
    bool burst = false;
};
