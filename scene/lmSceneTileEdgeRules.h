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

// The eight neighbours, in this order.
enum Near : unsigned { kAbove, kBelow, kLeft, kRight, kUpLeft, kUpRight, kDownLeft, kDownRight };

inline bool Joins(const lmSceneTileData& t, const lmSceneTileData& n)
{
    return n.IsSolid() && n.GetSpriteData() == t.GetSpriteData();
}

// T and its eight neighbours as records. The end rules read a neighbourhood
// through OwnAngle, Shape, Joins(k) and Angle(k).
struct Neighbourhood {
    lmSceneTileData t;
    lmSceneTileData n[8];
    int OwnAngle() const { return AngleOf(t); }
    unsigned Shape() const { return t.GetLookupIndex(); }
    bool Joins(unsigned k) const { return lmSceneTileEdgeRules::Joins(t, n[k]); }
    int Angle(unsigned k) const { return AngleOf(n[k]); }
};

// The same, worked out beforehand: what the rules read of T and whether
// and how each neighbour joins it.
struct Around {
    int ownAngle = 0;
    unsigned shape = 0;
    unsigned joins = 0;  // bit k: neighbour k joins T
    int angles[8] = {};
    int OwnAngle() const { return ownAngle; }
    unsigned Shape() const { return shape; }
    bool Joins(unsigned k) const { return (joins >> k & 1u) != 0; }
    int Angle(unsigned k) const { return angles[k]; }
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

// For a Neighbourhood or an Around.
template <class N> Ends TopEnds(const N& n);
template <class N> Ends BottomEnds(const N& n);
template <class N> Ends LeftEnds(const N& n);
template <class N> Ends RightEnds(const N& n);
template <class N> Ends SideEnds(const N& n, unsigned side)
{
    switch (side) {
    case lmSceneTileData::kTop: return TopEnds(n);
    case lmSceneTileData::kBottom: return BottomEnds(n);
    case lmSceneTileData::kLeft: return LeftEnds(n);
    default: return RightEnds(n);
    }
}

// T with the ends of one side applied: caps into bits 1 and 2 of the edge
// value, the two end-angle bytes. Unchanged when the side has no edge.
inline lmSceneTileData ApplyEnds(const lmSceneTileData& t, unsigned side, const Ends& ends)
{
    lmSceneTileData out = t;
    const unsigned edge = t.GetEdge(side);
    if (!(edge & 9u))
        return out;
    out.SetEdge(side, (edge & 9u) | (ends.firstCap ? 2u : 0u) | (ends.secondCap ? 4u : 0u));
    out.SetEndAngle(uint8_t(2 * side), int8_t(ends.first));
    out.SetEndAngle(uint8_t(2 * side + 1), int8_t(ends.second));
    return out;
}

} // namespace lmSceneTileEdgeRules
