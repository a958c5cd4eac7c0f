#pragma once
// The rules that decide a tile's edges and the ends of its edges from its
// neighbours, as pure functions of tile records. Terms: a neighbour joins T
// when it is solid and has T's sprite data; fa, fb, fl and fr are the floor,
// ceiling, left-wall and right-wall angles of a tile (its slope class where
// that class lies on the surface in question, else the flat angle of it).
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileType.h"

namespace lmSceneTileEdgeRules {

// The shape table, read once; indices past it read as the square.
extern const lmSceneTileType* const kShapes;
inline int AngleOf(const lmSceneTileData& t)
{
    const unsigned i = t.GetLookupIndex();
    return kShapes[i < lmSceneTileType::kCount ? i : 0].angle;
}
inline bool IsHalf(const lmSceneTileData& t)
{
    const unsigned i = t.GetLookupIndex();
    return kShapes[i < lmSceneTileType::kCount ? i : 0].half != 0;
}
inline int Fa(int a) { return a >= -89 && a <= 89 ? a : 0; }
inline int Fb(int a) { return a < -90 || a > 90 ? a : 180; }
inline int Fl(int a) { return a < 0 ? a : -90; }
inline int Fr(int a) { return a >= 1 ? a : 90; }

// The edge value (0, 1 or 9) of T's side facing neighbour n; draw is the
// draw flag of the write.
int EdgeValue(const lmSceneTileData& t, const lmSceneTileData& n, unsigned side, bool draw);

// T and its eight neighbours: above, below, left, right, then up-left,
// up-right, down-left, down-right.
struct Neighbourhood {
    lmSceneTileData t, a, b, l, r, ul, ur, dl, dr;
};

// The ends of one edge: a cap flag and an end angle for its first and its
// second end (left/right for top and bottom edges, top/bottom for left and
// right edges), and the two end-angle bytes as stored.
struct Ends {
    bool firstCap = true;
    bool secondCap = true;
    int first = 0;
    int second = 0;
};

Ends TopEnds(const Neighbourhood& n);
Ends BottomEnds(const Neighbourhood& n);
Ends LeftEnds(const Neighbourhood& n);
Ends RightEnds(const Neighbourhood& n);

// T with the ends of one side applied: caps into bits 1 and 2 of the edge
// value, the two end-angle bytes. Unchanged when the side has no edge.
lmSceneTileData ApplyEnds(const lmSceneTileData& t, unsigned side, const Ends& ends);

} // namespace lmSceneTileEdgeRules
