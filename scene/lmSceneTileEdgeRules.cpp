/*
 * Works out, from a tile and the tiles around it, whether a side carries an edge and whether each
 * end of that edge is capped or bent towards the next surface. EdgeValue looks at the one tile
 * across the side; the four end functions look further and return a cap flag and half an angle
 * difference per end. An end starts capped, neighbour rules may join it, and a fixed shape has the
 * last word. The end functions are templates, so whole tile records and the table builder's
 * prepared input run through the same rules.
 */
#include "scene/lmSceneTileEdgeRules.h"

namespace lmSceneTileEdgeRules {

// AngleOf and IsHalf index from this pointer, so entries 0 to kCount - 1 have to lie in one array.
const lmSceneTileType* const kShapes = lmSceneTileType::GetTileLookup(0);

namespace {

// Both bounds are inclusive, so the ranges -45 to 0 and 1 to 45 meet without a gap or an overlap.
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// One end: capped with the own angle until a rule joins it.
struct End {
    bool cap = true;
    int angle;
    explicit End(int own) : angle(own) {}
    void Join(int a)
    {
        // A second Join replaces the first, which is what lets the shape switches below overrule
        // the neighbours.
        cap = false;
        angle = a;
    }
};

} // namespace

// The order of the tests is their priority, as a later match overwrites an earlier one. A solid
// tile at angle 64 under an empty one first gets 9 for its top and then 0; its right side gets 9
// instead. The tests on T's own angle apply whether or not T is solid.
int EdgeValue(const lmSceneTileData& t, const lmSceneTileData& n, unsigned side, bool draw)
{
    // The starting value lasts only where no rule below matches: no seam between tiles of the same
    // sprite data, else the draw flag.
    int v = n.GetSpriteData() == t.GetSpriteData() ? 0 : (draw ? 1 : 0);
    const int ta = AngleOf(t);
    const int na = AngleOf(n);
    const bool half = IsHalf(t);
    switch (side) {
    case lmSceneTileData::kTop:
        // A solid tile above does not cover T's top when its angle lies beyond 90 either way, as
        // those are ceiling slopes (see Fb).
        if (t.IsSolid() && (!n.IsSolid() || na < -90 || na > 90))
            v = 9;
        if (ta == 26 || ta == -26 || ta == 45 || ta == -45)
            v = 9;
        if (ta == 64 || ta == -64)
            v = 0;
        if (half && (ta == 116 || ta == -116))
            v = 0;
        break;
    case lmSceneTileData::kBottom:
        // Angle 0 is left out because a square below covers T's bottom fully, while a floor slope
        // such as 45 leaves it exposed.
        if (t.IsSolid() && (!n.IsSolid() || (na != 0 && In(na, -89, 89))))
            v = 9;
        if (ta == 135 || ta == -135 || ta == 154 || ta == -154)
            v = 9;
        if (ta == 116 || ta == -116)
            v = 0;
        if (half && (ta == 64 || ta == -64))
            v = 0;
        break;
    case lmSceneTileData::kLeft:
        // A positive angle belongs to a right-hand wall (see Fr), so such a neighbour slopes away
        // on the side that faces T.
        if (t.IsSolid() && (!n.IsSolid() || na > 0))
            v = 9;
        if (ta == -116 || ta == -64)
            v = 9;
        if (ta == -45 || ta == -26 || ta == -135 || ta == -154)
            v = 0;
        if (half && (ta == 26 || ta == 154))
            v = 0;
        break;
    default:
        if (t.IsSolid() && (!n.IsSolid() || na < 0))
            v = 9;
        if (ta == 64 || ta == 116)
            v = 9;
        if (ta == 45 || ta == 26 || ta == 135 || ta == 154)
            v = 0;
        if (half && (ta == -26 || ta == -154))
            v = 0;
        break;
    }
    return v & 9;
}

template <class N>
Ends TopEnds(const N& n)
{
    const int h = Fa(n.OwnAngle());
    const bool l = n.Joins(kLeft), r = n.Joins(kRight), ul = n.Joins(kUpLeft), ur = n.Joins(kUpRight);
    const bool dl = n.Joins(kDownLeft), dr = n.Joins(kDownRight);

    End left(h);
    // The left tile's surface counts only while nothing joins above it. With h = 0 and a left
    // angle of -45 the end joins and stores (-45 - 0) / 2 = -22, since the division drops the
    // half.
    if (l && !ul) {
        const int a = Fa(n.Angle(kLeft));
        if ((h < 0 && In(a, 1, 45)) || (h >= 0 && In(a, -45, 0)))
            left.Join(a);
    } else {
        if (h >= 0 && ul && In(Fa(n.Angle(kUpLeft)), 1, 45))
            left.Join(Fa(n.Angle(kUpLeft)));
        // A negative slope falls towards the left, so with no joining tile beside it the surface
        // goes on in the down-left tile.
        if (!l && dl && h < 0 && In(Fa(n.Angle(kDownLeft)), -45, 0))
            left.Join(Fa(n.Angle(kDownLeft)));
    }

    End right(h);
    bool done = false;
    if (r && !ur) {
        const int a = Fa(n.Angle(kRight));
        if (h <= 0) {
            if (In(a, 0, 45))
                right.Join(a);
            else
                done = true;
        } else if (In(a, -45, -1)) {
            right.Join(a);
        }
    }
    if (!done) {
        if (h <= 0 && ur && In(Fa(n.Angle(kUpRight)), -45, -1))
            right.Join(Fa(n.Angle(kUpRight)));
        if (!r && dr && h > 0 && In(Fa(n.Angle(kDownRight)), 0, 45))
            right.Join(Fa(n.Angle(kDownRight)));
    }

    // These shapes join at a set angle whatever the neighbours are, so the switch has to follow
    // the neighbour rules.
    switch (n.Shape()) {
    case 2: left.Join(26); break;
    case 9: left.Join(-26); break;
    case 1: right.Join(26); break;
    case 10: right.Join(-26); break;
    default: break;
    }
    return Ends{left.cap, right.cap, (left.angle - h) / 2, (right.angle - h) / 2};
}

template <class N>
Ends BottomEnds(const N& n)
{
    // A flat ceiling reads as 180, so g is either above 90 or below -90 and its sign alone tells
    // the two slope directions apart.
    const int g = Fb(n.OwnAngle());
    const bool l = n.Joins(kLeft), r = n.Joins(kRight), ul = n.Joins(kUpLeft), ur = n.Joins(kUpRight);
    const bool dl = n.Joins(kDownLeft), dr = n.Joins(kDownRight);

    End left(g);
    if (l && !dl) {
        const int w = Fb(n.Angle(kLeft));
        if (g < 0 && In(w, 91, 179))
            left.Join(w);
        if (g > 0 && (w <= -135 || w == 180))
            left.Join(w);
    } else if (!l && g < -90 && ul) {
        const int w = Fb(n.Angle(kUpLeft));
        if (w <= -135 || w == 180)
            left.Join(w);
    }
    if (g > 90 && dl && In(Fb(n.Angle(kDownLeft)), 135, 154))
        left.Join(Fb(n.Angle(kDownLeft)));

    End right(g);
    if (r && !dr) {
        const int w = Fb(n.Angle(kRight));
        if (In(g, 135, 154) && In(w, -154, -135))
            right.Join(w);
        if ((g == 180 || g <= -135) && w > 134)
            right.Join(w);
    }
    if (ur && !r && In(g, 135, 154) && Fb(n.Angle(kUpRight)) > 134)
        right.Join(Fb(n.Angle(kUpRight)));
    if (dr && (g == 180 || g <= -135) && In(Fb(n.Angle(kDownRight)), -154, -135))
        right.Join(Fb(n.Angle(kDownRight)));

    switch (n.Shape()) {
    case 5: left.Join(-154); break;
    case 14: left.Join(154); break;
    case 13: right.Join(154); break;
    case 6: right.Join(-154); break;
    default: break;
    }
    // Ceiling angles meet across +-180: the difference takes the short way.
    auto wrap = [g](int angle) {
        // For g = 180 and a joined angle of -154 the plain difference is -334; adding 360 gives
        // 26, stored as 13. Without this the half, -167, would not fit the signed end-angle byte.
        int d = angle - g;
        if (d > 180)
            d -= 360;
        else if (d <= -181)
            d += 360;
        return d / 2;
    };
    return Ends{left.cap, right.cap, wrap(left.angle), wrap(right.angle)};
}

template <class N>
Ends LeftEnds(const N& n)
{
    // Both forms are used below: ta is the raw angle, and m is -90 for a tile without a left-wall
    // slope. Tests such as ta < -90 give the same answer for either, because Fl leaves negative
    // angles alone.
    const int ta = n.OwnAngle();
    const int m = Fl(ta);
    const bool a = n.Joins(kAbove), b = n.Joins(kBelow), ul = n.Joins(kUpLeft), ur = n.Joins(kUpRight);
    const bool dl = n.Joins(kDownLeft), dr = n.Joins(kDownRight);

    End top(m);
    if (a && !ul) {
        if (m >= -89) {
            if (n.Angle(kAbove) == -116)
                top.Join(-116);
        } else if (In(Fl(n.Angle(kAbove)), -90, -64)) {
            top.Join(Fl(n.Angle(kAbove)));
        }
    }
    if (ul && n.Angle(kUpLeft) == -116 && m <= -90)
        top.Join(-116);
    if (!a && ur && m >= -89 && In(Fl(n.Angle(kUpRight)), -90, -64))
        top.Join(Fl(n.Angle(kUpRight)));

    End bottom(m);
    if (dl && ta >= -90) {
        if (n.Angle(kDownLeft) == -64)
            bottom.Join(-64);
    } else if (!dl && b) {
        if (m >= -90 && In(Fl(n.Angle(kBelow)), -116, -90))
            bottom.Join(Fl(n.Angle(kBelow)));
        if (n.Angle(kBelow) == -64 && ta < -90)
            bottom.Join(-64);
    }
    if (!b && dr && ta < -90 && In(Fl(n.Angle(kDownRight)), -116, -90))
        bottom.Join(Fl(n.Angle(kDownRight)));

    switch (n.Shape()) {
    case 12: top.Join(-116); break;
    case 7: top.Join(-64); break;
    case 11: bottom.Join(-116); break;
    case 8: bottom.Join(-64); break;
    default: break;
    }
    // The subtraction runs the other way round from RightEnds, so mirrored walls store equal
    // values: -90 meeting -116 gives 13 here, and 90 meeting 116 gives 13 there.
    return Ends{top.cap, bottom.cap, (m - top.angle) / 2, (m - bottom.angle) / 2};
}

template <class N>
Ends RightEnds(const N& n)
{
    const int ta = n.OwnAngle();
    const int r = Fr(ta);
    const bool a = n.Joins(kAbove), b = n.Joins(kBelow), ul = n.Joins(kUpLeft), ur = n.Joins(kUpRight);
    const bool dl = n.Joins(kDownLeft), dr = n.Joins(kDownRight);
    // Keeps a flat wall out of the up-left rule: its r is 90 as well, and without this test it
    // would join a flat up-left tile instead of keeping its cap.
    const bool floorSlope = ta == 26 || ta == 45 || ta == 64;

    End top(r);
    if (a && !ur) {
        if (r > 89) {
            if (In(Fr(n.Angle(kAbove)), 64, 90))
                top.Join(Fr(n.Angle(kAbove)));
        } else if (n.Angle(kAbove) == 116) {
            top.Join(116);
        }
    }
    if (!a && ul && floorSlope && In(Fr(n.Angle(kUpLeft)), 64, 90))
        top.Join(Fr(n.Angle(kUpLeft)));
    if (ur && n.Angle(kUpRight) == 116 && r > 89)
        top.Join(116);

    End bottom(r);
    if (!b && dl && ta > 90) {
        if (In(Fr(n.Angle(kDownLeft)), 90, 116))
            bottom.Join(Fr(n.Angle(kDownLeft)));
    } else if (!dr && b) {
        // Joins only across the vertical: a wall past 90 meets one of 64 to 89 below it, and a
        // wall up to 90 meets one of 90 to 116.
        const int p = Fr(n.Angle(kBelow));
        if ((r > 90 && In(p, 64, 89)) || (r <= 90 && In(p, 90, 116)))
            bottom.Join(p);
    }
    if (dr && n.Angle(kDownRight) == 64 && r <= 90)
        bottom.Join(64);

    switch (n.Shape()) {
    case 4: top.Join(116); break;
    case 15: top.Join(64); break;
    case 3: bottom.Join(116); break;
    case 16: bottom.Join(64); break;
    default: break;
    }
    return Ends{top.cap, bottom.cap, (top.angle - r) / 2, (bottom.angle - r) / 2};
}

// The template bodies are visible only here, so each neighbourhood type needs its four
// instantiations or its callers fail to link.
template Ends TopEnds(const Neighbourhood&);
template Ends BottomEnds(const Neighbourhood&);
template Ends LeftEnds(const Neighbourhood&);
template Ends RightEnds(const Neighbourhood&);
template Ends TopEnds(const Around&);
template Ends BottomEnds(const Around&);
template Ends LeftEnds(const Around&);
template Ends RightEnds(const Around&);

} // namespace lmSceneTileEdgeRules
