#include "scene/lmSceneTileCollisions.h"

#include "core/HackCout.h"
#include "core/LmMath.h"
#include "scene/lmScene.h"
#include "scene/lmSceneTileType.h"
#include "scene/lmWorldGrid.h"

#include <algorithm>
#include <cmath>

using lmWorldGrid::Clamp;
using lmWorldGrid::TileOf;

namespace {

// Result side (0 top, 1 bottom, 2 left, 3 right) of shape side i, whose
// corners run clockwise from the top left.
const int kResultSide[4] = {0, 3, 1, 2};

lmSceneTileRayResult Empty(float x1, float y1, float x2, float y2)
{
    lmSceneTileRayResult r;
    r.segment[0] = x1;
    r.segment[1] = y1;
    r.segment[2] = x2;
    r.segment[3] = y2;
    return r;
}

bool Reached(int index, int end, float direction)
{
    return index == end || (direction > -1e-5f && index > end) || (direction < 1e-5f && index < end);
}

// One axis probe: the line it scans, the surface that stops it and the slope
// classes that have none, and the angle it reports. Flat surfaces (the
// classes outside low..high, or inside with flatInside) report flatAngle, the
// others their own class. A wall is hit only strictly between start and end;
// a floor or ceiling anywhere before end, a flat one only from start on.
struct AxisProbe {
    bool vertical;        // scans a column (ground, roof), else a row
    int step;             // +1 down or right, -1 up or left
    unsigned edge;        // the tile side whose surface stops it
    int from, to;         // the shape corners that surface runs between
    int skipped[4];
    int low, high;
    bool flatInside;
    float flatAngle;
    bool wall;
};

const AxisProbe kAxisProbes[4] = {
    {true, 1, lmSceneTileData::kTop, 0, 1, {64, -64, 64, -64}, -64, 64, false, 0.0f, false},
    {true, -1, lmSceneTileData::kBottom, 3, 2, {116, -116, 116, -116}, -115, 115, true, 180.0f, false},
    {false, -1, lmSceneTileData::kRight, 1, 2, {45, 135, 26, 154}, 45, 135, false, 90.0f, true},
    {false, 1, lmSceneTileData::kLeft, 0, 3, {-45, -135, -26, -154}, -135, -45, false, -90.0f, true},
};

// a comes before b along the step (strictly, or at b too).
bool Before(float a, float b, int step)
{
    return step > 0 ? a < b : a > b;
}

bool AtOrBefore(float a, float b, int step)
{
    return step > 0 ? a <= b : a >= b;
}

} // namespace

lmSceneTileRayResult lmSceneTileCollisions::RayCast(float x1, float y1, float x2, float y2, unsigned layer,
                                                    int sideMask)
{
    x1 = Clamp(x1);
    y1 = Clamp(y1);
    x2 = Clamp(x2);
    y2 = Clamp(y2);
    lmSceneTileRayResult result = Empty(x1, y1, x2, y2);
    const float size = float(tileSize);
    const int sx = TileOf(x1), sy = TileOf(y1), ex = TileOf(x2), ey = TileOf(y2);
    lmVector2 d(x2 - x1, y2 - y1);
    d.Normalise();
    const float major = std::max(std::fabs(d.x), std::fabs(d.y));
    const lmVector2 s = major > 0.0f ? d / major : d;
    float best = 1.0f;
    lmVector2 p(x1, y1);
    int w = sx, h = sy;
    const int boxX0 = std::min(sx, ex) - 1, boxX1 = std::max(sx, ex) + 1;
    const int boxY0 = std::min(sy, ey) - 1, boxY1 = std::max(sy, ey) + 1;
    // A straight walk crosses each column and row of its box once and falls
    // back to half-tile steps at worst; beyond this many steps float error
    // has stalled it (far from the origin) and it ends as a break-out.
    const long long maxSteps = 4LL * ((boxX1 - boxX0) + (boxY1 - boxY0) + 4);

    for (long long step = 0;; ++step) {
        const lmSceneTileData tile = scene->GetTileData(w, h, layer);
        if (tile.IsSolid()) {
            const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
            const lmVector2 origin(size * float(w), size * float(h));
            const lmVector2 a0 = lmVector2(x1, y1) - origin;
            const lmVector2 a1 = lmVector2(x2, y2) - origin;
            bool tileHit = false;
            for (int i = 0; i < 4; ++i) {
                const int side = kResultSide[i];
                if (!((sideMask >> side) & 1) || !(tile.GetEdge(unsigned(side)) & 8u))
                    continue;
                const lmVector2& c0 = shape->corners[i];
                const lmVector2& c1 = shape->corners[(i + 1) & 3];
                const float t = LmLineIntersection(a0, a1, c0 * size, c1 * size).z;
                if (!(t >= 0.0f && t <= best))
                    continue;
                best = t;
                const float angle = std::atan2(c0.x - c1.x, c1.y - c0.y) * LM_DEGREES_PER_RADIAN + 90.0f;
                const float radians = angle / LM_DEGREES_PER_RADIAN;
                const lmVector2 normal(lmFastSin(radians), -lmFastCos(radians));
                // The last accepted side decides whether the tile counts.
                tileHit = LmDot(d, normal) <= 0.0f;
                if (tileHit) {
                    result.side = side;
                    result.angle = angle;
                    result.tileX = w;
                    result.tileY = h;
                }
            }
            if (tileHit) {
                result.hit = true;
                result.position = best;
                return result;
            }
        }
        if (Reached(w, ex, d.x) && Reached(h, ey, d.y))
            break;
        if (w < boxX0 || w > boxX1 || h < boxY0 || h > boxY1 || step >= maxSteps) {
            lmDbg << "Breaking out of raycast\n";
            break;
        }
        const float lx = p.x - size * float(w);
        const float ly = p.y - size * float(h);
        if (d.y < 0.0f && lx + d.x * (ly / -d.y) >= 0.0f && lx + d.x * (ly / -d.y) <= size) {
            p = lmVector2(p.x + d.x * (ly / -d.y), size * float(h));
            --h;
        } else if (d.y > 0.0f && lx + d.x * ((size - ly) / d.y) >= 0.0f && lx + d.x * ((size - ly) / d.y) <= size) {
            p = lmVector2(p.x + d.x * ((size - ly) / d.y), size * float(h + 1));
            ++h;
        } else if (d.x < 0.0f && ly + d.y * (lx / -d.x) >= 0.0f && ly + d.y * (lx / -d.x) <= size) {
            p = lmVector2(size * float(w), p.y + d.y * (lx / -d.x));
            --w;
        } else if (d.x > 0.0f && ly + d.y * ((size - lx) / d.x) >= 0.0f &&
                   ly + d.y * ((size - lx) / d.x) <= size) {
            p = lmVector2(size * float(w + 1), p.y + d.y * ((size - lx) / d.x));
            ++w;
        } else {
            p += s * (size * 0.5f);
            w = TileOf(p.x);
            h = TileOf(p.y);
        }
    }
    lmSceneTileRayResult none = Empty(x1, y1, x2, y2);
    return none;
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastGround(float x, float yStart, float yEnd, unsigned layer)
{
    return RayCastAxis(kGround, yStart, x, yEnd, layer);
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastRoof(float x, float yStart, float yEnd, unsigned layer)
{
    return RayCastAxis(kRoof, yStart, x, yEnd, layer);
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastLeft(float xStart, float y, float xEnd, unsigned layer)
{
    return RayCastAxis(kLeft, xStart, y, xEnd, layer);
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastRight(float xStart, float y, float xEnd, unsigned layer)
{
    return RayCastAxis(kRight, xStart, y, xEnd, layer);
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastAxis(Direction direction, float start, float across, float end,
                                                        unsigned layer)
{
    const AxisProbe& probe = kAxisProbes[direction & 3];
    start = Clamp(start);
    across = Clamp(across);
    end = Clamp(end);
    lmSceneTileRayResult r =
        probe.vertical ? Empty(across, start, across, end) : Empty(start, across, end, across);
    const float size = float(tileSize);
    const int line = TileOf(across);
    const int step = probe.step;
    for (int i = TileOf(start), last = TileOf(end); step > 0 ? i <= last : i >= last; i += step) {
        const int col = probe.vertical ? line : i;
        const int row = probe.vertical ? i : line;
        const lmSceneTileData tile = scene->GetTileData(col, row, layer);
        const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
        const int a = shape->angle;
        if (!tile.IsSolid() || !(tile.GetEdge(probe.edge) & 8u) || a == probe.skipped[0] || a == probe.skipped[1] ||
            a == probe.skipped[2] || a == probe.skipped[3])
            continue;
        const lmVector2 origin(size * float(col), size * float(row));
        const lmVector2 from = origin + shape->corners[probe.from] * size;
        const lmVector2 to = origin + shape->corners[probe.to] * size;
        const float at = probe.vertical ? from.GetYAtXAlongLine(to, across) : from.GetXAtYAlongLine(to, across);
        const bool flat = probe.flatInside == (a >= probe.low && a <= probe.high);
        const bool fromStart = probe.wall ? Before(start, at, step) : (!flat || AtOrBefore(start, at, step));
        if (Before(at, end, step) && fromStart) {
            r.hit = true;
            r.angle = flat ? probe.flatAngle : float(a);
            r.position = at;
            r.tileX = int(probe.vertical ? across : at);
            r.tileY = int(probe.vertical ? at : across);
            return r;
        }
    }
    return r;
}
