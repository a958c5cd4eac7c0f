#include "scene/lmSceneTileEdgeRules.h"

namespace lmSceneTileEdgeRules {

const lmSceneTileType* const kShapes = lmSceneTileType::GetTileLookup(0);

namespace {

bool Joins(const lmSceneTileData& t, const lmSceneTileData& n)
{
    return n.IsSolid() && n.GetSpriteData() == t.GetSpriteData();
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// One end: capped with the own angle until a rule joins it.
struct End {
    bool cap = true;
    int angle;
    explicit End(int own) : angle(own) {}
    void Join(int a)
    {
        cap = false;
        angle = a;
    }
};

} // namespace

int EdgeValue(const lmSceneTileData& t, const lmSceneTileData& n, unsigned side, bool draw)
{
    int v = n.GetSpriteData() == t.GetSpriteData() ? 0 : (draw ? 1 : 0);
    const int ta = AngleOf(t);
    const int na = AngleOf(n);
    const bool half = IsHalf(t);
    switch (side) {
    case lmSceneTileData::kTop:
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

Ends TopEnds(const Neighbourhood& n)
{
    const lmSceneTileData& t = n.t;
    const int h = Fa(AngleOf(t));
    const bool l = Joins(t, n.l), r = Joins(t, n.r), ul = Joins(t, n.ul), ur = Joins(t, n.ur);
    const bool dl = Joins(t, n.dl), dr = Joins(t, n.dr);

    End left(h);
    if (l && !ul) {
        const int a = Fa(AngleOf(n.l));
        if ((h < 0 && In(a, 1, 45)) || (h >= 0 && In(a, -45, 0)))
            left.Join(a);
    } else {
        if (h >= 0 && ul && In(Fa(AngleOf(n.ul)), 1, 45))
            left.Join(Fa(AngleOf(n.ul)));
        if (!l && dl && h < 0 && In(Fa(AngleOf(n.dl)), -45, 0))
            left.Join(Fa(AngleOf(n.dl)));
    }

    End right(h);
    bool done = false;
    if (r && !ur) {
        const int a = Fa(AngleOf(n.r));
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
        if (h <= 0 && ur && In(Fa(AngleOf(n.ur)), -45, -1))
            right.Join(Fa(AngleOf(n.ur)));
        if (!r && dr && h > 0 && In(Fa(AngleOf(n.dr)), 0, 45))
            right.Join(Fa(AngleOf(n.dr)));
    }

    switch (t.GetLookupIndex()) {
    case 2: left.Join(26); break;
    case 9: left.Join(-26); break;
    case 1: right.Join(26); break;
    case 10: right.Join(-26); break;
    default: break;
    }
    return Ends{left.cap, right.cap, (left.angle - h) / 2, (right.angle - h) / 2};
}

Ends BottomEnds(const Neighbourhood& n)
{
    const lmSceneTileData& t = n.t;
    const int g = Fb(AngleOf(t));
    const bool l = Joins(t, n.l), r = Joins(t, n.r), ul = Joins(t, n.ul), ur = Joins(t, n.ur);
    const bool dl = Joins(t, n.dl), dr = Joins(t, n.dr);

    End left(g);
    if (l && !dl) {
        const int w = Fb(AngleOf(n.l));
        if (g < 0 && In(w, 91, 179))
            left.Join(w);
        if (g > 0 && (w <= -135 || w == 180))
            left.Join(w);
    } else if (!l && g < -90 && ul) {
        const int w = Fb(AngleOf(n.ul));
        if (w <= -135 || w == 180)
            left.Join(w);
    }
    if (g > 90 && dl && In(Fb(AngleOf(n.dl)), 135, 154))
        left.Join(Fb(AngleOf(n.dl)));

    End right(g);
    if (r && !dr) {
        const int w = Fb(AngleOf(n.r));
        if (In(g, 135, 154) && In(w, -154, -135))
            right.Join(w);
        if ((g == 180 || g <= -135) && w > 134)
            right.Join(w);
    }
    if (ur && !r && In(g, 135, 154) && Fb(AngleOf(n.ur)) > 134)
        right.Join(Fb(AngleOf(n.ur)));
    if (dr && (g == 180 || g <= -135) && In(Fb(AngleOf(n.dr)), -154, -135))
        right.Join(Fb(AngleOf(n.dr)));

    switch (t.GetLookupIndex()) {
    case 5: left.Join(-154); break;
    case 14: left.Join(154); break;
    case 13: right.Join(154); break;
    case 6: right.Join(-154); break;
    default: break;
    }
    // Ceiling angles meet across +-180: the difference takes the short way.
    auto wrap = [g](int angle) {
        int d = angle - g;
        if (d > 180)
            d -= 360;
        else if (d <= -181)
            d += 360;
        return d / 2;
    };
    return Ends{left.cap, right.cap, wrap(left.angle), wrap(right.angle)};
}

Ends LeftEnds(const Neighbourhood& n)
{
    const lmSceneTileData& t = n.t;
    const int ta = AngleOf(t);
    const int m = Fl(ta);
    const bool a = Joins(t, n.a), b = Joins(t, n.b), ul = Joins(t, n.ul), ur = Joins(t, n.ur);
    const bool dl = Joins(t, n.dl), dr = Joins(t, n.dr);

    End top(m);
    if (a && !ul) {
        if (m >= -89) {
            if (AngleOf(n.a) == -116)
                top.Join(-116);
        } else if (In(Fl(AngleOf(n.a)), -90, -64)) {
            top.Join(Fl(AngleOf(n.a)));
        }
    }
    if (ul && AngleOf(n.ul) == -116 && m <= -90)
        top.Join(-116);
    if (!a && ur && m >= -89 && In(Fl(AngleOf(n.ur)), -90, -64))
        top.Join(Fl(AngleOf(n.ur)));

    End bottom(m);
    if (dl && ta >= -90) {
        if (AngleOf(n.dl) == -64)
            bottom.Join(-64);
    } else if (!dl && b) {
        if (m >= -90 && In(Fl(AngleOf(n.b)), -116, -90))
            bottom.Join(Fl(AngleOf(n.b)));
        if (AngleOf(n.b) == -64 && ta < -90)
            bottom.Join(-64);
    }
    if (!b && dr && ta < -90 && In(Fl(AngleOf(n.dr)), -116, -90))
        bottom.Join(Fl(AngleOf(n.dr)));

    switch (t.GetLookupIndex()) {
    case 12: top.Join(-116); break;
    case 7: top.Join(-64); break;
    case 11: bottom.Join(-116); break;
    case 8: bottom.Join(-64); break;
    default: break;
    }
    return Ends{top.cap, bottom.cap, (m - top.angle) / 2, (m - bottom.angle) / 2};
}

Ends RightEnds(const Neighbourhood& n)
{
    const lmSceneTileData& t = n.t;
    const int ta = AngleOf(t);
    const int r = Fr(ta);
    const bool a = Joins(t, n.a), b = Joins(t, n.b), ul = Joins(t, n.ul), ur = Joins(t, n.ur);
    const bool dl = Joins(t, n.dl), dr = Joins(t, n.dr);
    const bool floorSlope = ta == 26 || ta == 45 || ta == 64;

    End top(r);
    if (a && !ur) {
        if (r > 89) {
            if (In(Fr(AngleOf(n.a)), 64, 90))
                top.Join(Fr(AngleOf(n.a)));
        } else if (AngleOf(n.a) == 116) {
            top.Join(116);
        }
    }
    if (!a && ul && floorSlope && In(Fr(AngleOf(n.ul)), 64, 90))
        top.Join(Fr(AngleOf(n.ul)));
    if (ur && AngleOf(n.ur) == 116 && r > 89)
        top.Join(116);

    End bottom(r);
    if (!b && dl && ta > 90) {
        if (In(Fr(AngleOf(n.dl)), 90, 116))
            bottom.Join(Fr(AngleOf(n.dl)));
    } else if (!dr && b) {
        const int p = Fr(AngleOf(n.b));
        if ((r > 90 && In(p, 64, 89)) || (r <= 90 && In(p, 90, 116)))
            bottom.Join(p);
    }
    if (dr && AngleOf(n.dr) == 64 && r <= 90)
        bottom.Join(64);

    switch (t.GetLookupIndex()) {
    case 4: top.Join(116); break;
    case 15: top.Join(64); break;
    case 3: bottom.Join(116); break;
    case 16: bottom.Join(64); break;
    default: break;
    }
    return Ends{top.cap, bottom.cap, (top.angle - r) / 2, (bottom.angle - r) / 2};
}

lmSceneTileData ApplyEnds(const lmSceneTileData& t, unsigned side, const Ends& ends)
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
