// Filth ends: where a filth strip joins the strip of a neighbouring tile and
// where it ends in a cap. Each side's two ends store half the difference
// between the continuing surface's angle and the side's own, and a cap bit.
#include "scene/lmScene.h"

#include "scene/lmSceneTile.h"
#include "streaming/lmSceneSegment.h"

namespace {

// These turn a tile's angle into the angle of one side. An angle that cannot belong to the side
// becomes its flat value: 0 for top, 180 for bottom, -90 for left, 90 for right. The left and
// right versions test only the sign, so 26 becomes -90 on the left but stays 26 on the right.
int NormTop(int q) { return (q >= -89 && q <= 89) ? q : 0; }
int NormBottom(int q) { return (q < -90 || q > 90) ? q : 180; }
int NormLeft(int q) { return q < 0 ? q : -90; }
int NormRight(int q) { return q >= 1 ? q : 90; }

// Both bounds are included.
bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// One neighbour as the rules see it: whether it carries the same value on
// the side, and its angle class.
struct Near {
    bool same = false;
    // The raw tile angle; the rules normalise it for their side where they need to.
    int q = 0;
};

// How one end of a strip finishes: the angle it continues at, and whether it is capped. A capped
// end carries the side's own angle, so its stored difference is 0.
struct End {
    int a;
    bool cap;
};

} // namespace

// Ends depend on the tiles around them, diagonals included, so a change here can alter the eight
// neighbours too. The rules read only side values and tile angles, not stored ends, so the order
// of the visits does not matter.
void lmScene::UpdateFilthEnds(int x, int y)
{
    for (int i = x - 1; i <= x + 1; ++i) {
        for (int j = y - 1; j <= y + 1; ++j) {
            UpdateFilthEndsTop(i, j);
            UpdateFilthEndsBottom(i, j);
            UpdateFilthEndsLeft(i, j);
            UpdateFilthEndsRight(i, j);
        }
    }
}

void lmScene::UpdateFilthEndsTop(int x, int y) { UpdateFilthEndsSide(x, y, 0); }
void lmScene::UpdateFilthEndsBottom(int x, int y) { UpdateFilthEndsSide(x, y, 1); }
void lmScene::UpdateFilthEndsLeft(int x, int y) { UpdateFilthEndsSide(x, y, 2); }
void lmScene::UpdateFilthEndsRight(int x, int y) { UpdateFilthEndsSide(x, y, 3); }

// Works out both ends of one side and writes them into the tile's record. The first end is the
// left one on top and bottom sides and the upper one on left and right sides. Where several
// neighbours could continue the strip, a later rule overwrites an earlier one, so the order of the
// tests is part of the result.
void lmScene::UpdateFilthEndsSide(int x, int y, unsigned side)
{
    lmSceneSegment* segment = TileSegment(x, y, kFilthLayer);
    if (!segment)
        return;
    // Read afresh for each side, so the ends just stored for the tile's other sides are kept when
    // the whole record is written back.
    lmSceneTileFilth record = GetTileFilth(x, y);
    const unsigned value = record.GetSide(side);
    // A side without filth is left alone, including any end bytes and cap bits it already has.
    if (value == 0)
        return;
    const lmSceneTile own(GetTileData(x, y, kFilthLayer));
    const int q = own.GetAngle();
    const int h = own.GetOffset();

    // The half-slope markers: which end continues into the slope's other
    // half. A half-0 tile's forced end looks two tiles away.
    bool forced1 = false, forced2 = false;
    // On top, angle 26 with offset 0 forces the second end, so the neighbour to the east is looked
    // up at x + 2; with offset 1 it forces the first end, and the lookup stays at x - 1.
    switch (side) {
    case 0:
        forced1 = (q == 26 && h == 1) || (q == -26 && h == 0);
        forced2 = (q == 26 && h == 0) || (q == -26 && h == 1);
        break;
    case 1:
        forced1 = (q == 154 && h == 1) || (q == -154 && h == 0);
        forced2 = (q == 154 && h == 0) || (q == -154 && h == 1);
        break;
    case 2:
        forced1 = (q == -116 && h == 1) || (q == -64 && h == 0);
        forced2 = (q == -116 && h == 0) || (q == -64 && h == 1);
        break;
    default:
        forced1 = (q == 116 && h == 1) || (q == 64 && h == 0);
        forced2 = (q == 116 && h == 0) || (q == 64 && h == 1);
        break;
    }
    const int farFirst = (forced1 && h == 0) ? 2 : 1;
    const int farSecond = (forced2 && h == 0) ? 2 : 1;

    auto near = [&](int nx, int ny) {
        Near n;
        // Only an equal value on the same side continues the strip; a different value ends it just
        // as an empty side does.
        n.same = GetTileFilth(nx, ny).GetSide(side) == value;
        n.q = lmSceneTile(GetTileData(nx, ny, kFilthLayer)).GetAngle();
        return n;
    };

    End e1{0, true}, e2{0, true};
    int f = 0;
    if (side <= 1) {
        // The neighbours in the rows above and below matter because a sloping surface may carry on
        // one row higher or lower.
        const int xw = x - farFirst, xe = x + farSecond;
        const Near W = near(xw, y), NW = near(xw, y - 1), SW = near(xw, y + 1);
        const Near E = near(xe, y), NE = near(xe, y - 1), SE = near(xe, y + 1);
        if (side == 0) {
            f = NormTop(q);
            // First (left) end.
            if (W.same) {
                // For a flat top, a west neighbour at -26 joins, and (-26 - 0) / 2 = -13 is
                // stored. One at 26 leaves a cap, unless the tile above it carries a matching
                // slope.
                const int a = NormTop(W.q);
                if (f < 0) {
                    e1 = In(a, 1, 45) ? End{a, false} : End{f, true};
                } else {
                    e1 = In(a, -45, 0) ? End{a, false} : End{f, true};
                    if (NW.same && In(NormTop(NW.q), 1, 45))
                        e1 = {NormTop(NW.q), false};
                }
            } else {
                e1 = (f >= 0 && NW.same && In(NormTop(NW.q), 1, 45)) ? End{NormTop(NW.q), false} : End{f, true};
                if (SW.same && f < 0 && In(NormTop(SW.q), -45, 0))
                    e1 = {NormTop(SW.q), false};
            }
            // Second (right) end.
            e2 = {f, true};
            // Set when the north-east tile has already been tried inside the east branch, so the
            // checks below are skipped.
            bool settled = false;
            if (E.same) {
                const int a = NormTop(E.q);
                if (f < 1 && In(a, 0, 45)) {
                    e2 = {a, false};
                } else if (f < 1) {
                    settled = true;
                    e2 = (NE.same && In(NormTop(NE.q), -45, -1)) ? End{NormTop(NE.q), false} : End{f, true};
                } else {
                    e2 = In(a, -45, -1) ? End{a, false} : End{f, true};
                }
            }
            if (!settled && NE.same && f < 1 && In(NormTop(NE.q), -45, -1))
                e2 = {NormTop(NE.q), false};
            if (!settled && f > 0 && SE.same && In(NormTop(SE.q), 0, 45))
                e2 = {NormTop(SE.q), false};
        } else {
            f = NormBottom(q);
            // A list rather than a range, because bottom angles wrap: 180 and -154 are only 26
            // degrees apart.
            auto ceiling = [](int a) { return a == -154 || a == -135 || a == 180; };
            e1 = {f, true};
            if (W.same) {
                const int a = NormBottom(W.q);
                if (f > 90)
                    e1 = ceiling(a) ? End{a, false} : End{f, true};
                else if (f < -90)
                    e1 = In(a, 91, 179) ? End{a, false} : End{f, true};
            }
            if (NW.same && f < -90 && ceiling(NormBottom(NW.q)))
                e1 = {NormBottom(NW.q), false};
            if (f > 90 && SW.same && In(NormBottom(SW.q), 135, 154))
                e1 = {NormBottom(SW.q), false};
            if (E.same) {
                const int r = NormBottom(E.q);
                // The two tests cover separate ranges of f, so the second one never undoes a join
                // made by the first.
                e2 = (In(f, 135, 154) && In(r, -154, -135)) ? End{r, false} : End{f, true};
                if ((f == 180 || f <= -135) && r >= 135)
                    e2 = {r, false};
            } else {
                e2 = {f, true};
            }
            if (NE.same && In(f, 135, 154) && NormBottom(NE.q) >= 135)
                e2 = {NormBottom(NE.q), false};
            if (SE.same && (f == 180 || f <= -135) && In(NormBottom(SE.q), -154, -135))
                e2 = {NormBottom(SE.q), false};
        }
    } else {
        // On the left and right sides the strip runs vertically, so the far distances apply to y
        // and the diagonals are the columns on either side.
        const int yn = y - farFirst, ys = y + farSecond;
        const Near N = near(x, yn), S = near(x, ys), NW = near(x - 1, yn), SW = near(x - 1, ys);
        const Near NE = near(x + 1, yn), SE = near(x + 1, ys);
        if (side == 2) {
            f = NormLeft(q);
            e1 = {f, true};
            if (N.same) {
                // A wall at -89 or above joins only -116 overhead, while one at -90 or below joins
                // -90 to -64. A straight wall under a tile at -64 stores (-64 + 90) / 2 = 13.
                if (f >= -89)
                    e1 = N.q == -116 ? End{-116, false} : End{f, true};
                else
                    e1 = In(NormLeft(N.q), -90, -64) ? End{NormLeft(N.q), false} : End{f, true};
            }
            if (f <= -90 && NW.same && NW.q == -116)
                e1 = {-116, false};
            if (NE.same && f >= -89 && In(NormLeft(NE.q), -90, -64))
                e1 = {NormLeft(NE.q), false};
            e2 = (f >= -90 && SW.same && SW.q == -64) ? End{-64, false} : End{f, true};
            // The tile below takes precedence over the south-west one, but only if its angle fits.
            // Under a straight wall, a tile with angle 0 normalises to -90 and joins with a
            // difference of 0 and no cap.
            if (S.same) {
                if (f < -90 && S.q == -64)
                    e2 = {-64, false};
                else if (f >= -90 && In(NormLeft(S.q), -116, -90))
                    e2 = {NormLeft(S.q), false};
            }
            if (SE.same && f < -90 && In(NormLeft(SE.q), -116, -90))
                e2 = {NormLeft(SE.q), false};
        } else {
            f = NormRight(q);
            e1 = {f, true};
            if (N.same) {
                // Mirrors the left side with the signs turned round: 90 and above joins 64 to 90
                // overhead, and anything less joins only 116.
                if (f >= 90)
                    e1 = In(NormRight(N.q), 64, 90) ? End{NormRight(N.q), false} : End{f, true};
                else if (N.q == 116)
                    e1 = {116, false};
                else
                    e1 = {f, true};
            }
            if (NW.same && f < 90 && In(NormRight(NW.q), 64, 90))
                e1 = {NormRight(NW.q), false};
            if (f > 89 && NE.same && NE.q == 116)
                e1 = {116, false};
            e2 = {f, true};
            if (SW.same && f > 90)
                e2 = In(NormRight(SW.q), 90, 116) ? End{NormRight(SW.q), false} : End{f, true};
            if (S.same) {
                const int u = NormRight(S.q);
                if (f < 91 && In(u, 90, 116))
                    e2 = {u, false};
                else if (f >= 91 && In(u, 64, 89))
                    e2 = {u, false};
            }
            if (f < 91 && SE.same && SE.q == 64)
                e2 = {64, false};
        }
    }
    // Comes after all the neighbour rules and overrides them. The angle equals the side's own
    // here, so the end stores 0 with no cap.
    if (forced1)
        e1 = {q, false};
    if (forced2)
        e2 = {q, false};

    auto stored = [&](int a) {
        int d = a - f;
        // Takes the short way round the wrap: from -154 to 180 is 334, which becomes -26 and is
        // stored as -13. The other sides do not cross the wrap.
        if (side == 1) {
            if (d > 180)
                d -= 360;
            else if (d < -180)
                d += 360;
        }
        // Halved towards zero and kept as a signed value in an unsigned byte, so -13 is stored as
        // 243.
        return uint8_t(int8_t(d / 2));
    };
    record.bytes[2 + 2 * side] = stored(e1.a);
    record.bytes[3 + 2 * side] = stored(e2.a);
    const unsigned bits = (e1.cap ? 1u : 0u) | (e2.cap ? 2u : 0u);
    // Each side owns two bits, the lower for the first end, and the mask keeps those of the other
    // sides. A cap on only the second end of the left side sets 2 << 4 = 32.
    record.bytes[10] = uint8_t((record.bytes[10] & ~(3u << (2 * side))) | bits << (2 * side));
    // Written through the segment's plain setter; SetTileFilth on the scene could call
    // UpdateFilthEnds again from inside this update.
    segment->SetTileFilthData(x, y, record);
}
