// Filth through the scene: reading and writing a tile's record, the
// setters, projection from a point, and the filth-change list.
#include "scene/lmScene.h"

#include "core/LmMath.h"
#include "scene/LmSaturatingInt.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileType.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// World units along one tile edge. The projection's sample step of 24 is half of this and its
// limit of 2304 is the square, so changing one means looking at the other two.
constexpr int kTileSize = 48;

// The first and last sample index (of 0..n along a to b) whose coordinate
// may lie within [lo, hi]; first > last when none can. A margin of one
// sample on each side absorbs rounding; each sample is checked again.
void SampleSpan(float a, float b, int n, double lo, double hi, long long* first, long long* last)
{
    *first = 0;
    *last = n;
    // With one sample, or with all samples at one coordinate, the divisions below would have a
    // zero divisor or nothing to narrow, so the whole range is kept.
    if (n == 0 || a == b)
        return;
    // Solves a + (b - a) * t / n for t. From 0 to 480 with n = 20, the window 96 to 144 gives t0 =
    // 4 and t1 = 6, and the margin widens that to samples 3 to 7.
    double t0 = (lo - double(a)) / (double(b) - double(a)) * double(n);
    double t1 = (hi - double(a)) / (double(b) - double(a)) * double(n);
    // A negative width or height makes the coordinates descend, which puts the crossing of hi
    // before that of lo.
    if (t0 > t1)
        std::swap(t0, t1);
    // Clamped before the conversion: a far span gives values beyond any
    // integer type.
    t0 = std::min(std::max(t0, -1.0), double(n) + 1.0);
    t1 = std::min(std::max(t1, -1.0), double(n) + 1.0);
    *first = std::max<long long>(0, (long long)std::floor(t0) - 1);
    *last = std::min<long long>(n, (long long)std::ceil(t1) + 1);
}

// Sample i of 0..n across a to b, or the middle of a single sample.
float SampleAt(float a, float b, int n, long long i)
{
    // Avoids 0 / 0: a single sample between 10 and 30 sits at 20.
    if (n == 0)
        return (a + b) * 0.5f;
    return a + (b - a) * (float(i) / float(n));
}

// The corners whose middle is the midpoint of side s (0 top, 1 bottom,
// 2 left, 3 right).
constexpr int kSideCorners[4][2] = {{0, 1}, {2, 3}, {3, 0}, {1, 2}};

} // namespace

// A tile without a segment yields a default record, so the filth end rules can ask about
// neighbours without checking first that they are loaded.
lmSceneTileFilth lmScene::GetTileFilth(int x, int y)
{
    lmSceneSegment* s = TileSegment(x, y, kFilthLayer);
    return s ? s->GetTileFilth(x, y) : lmSceneTileFilth();
}

// Stores the record as given, end angles and cap bits included. Unlike SetTileFilth, it does not
// go on to refresh the ends of the tile and its neighbours.
void lmScene::SetTileFilthData(int x, int y, const lmSceneTileFilth& record)
{
    if (lmSceneSegment* s = TileSegment(x, y, kFilthLayer))
        s->SetTileFilthData(x, y, record);
}

// Takes a separate value for each side. The segment does the write and the counting; a tile
// without a segment counts as 0.
unsigned lmScene::SetTileFilth(int x, int y, bool overwriteSpikes, bool replaceKind, uint8_t top, uint8_t bottom,
                               uint8_t left, uint8_t right)
{
    lmSceneSegment* s = TileSegment(x, y, kFilthLayer);
    if (!s)
        return 0;
    bool changed = false;
    // The write has to come before UpdateFilthEnds, which reads the stored records back to find
    // the joins.
    const unsigned count = s->SetTileFilth(x, y, overwriteSpikes, replaceKind, top, bottom, left, right, &changed);
    // Also for unreported changes: the neighbours' ends follow every value.
    if (changed)
        UpdateFilthEnds(x, y);
    return count;
}

// Takes one kind for the tile and a flag for each side, and otherwise runs the same sequence as
// the overload above.
unsigned lmScene::SetTileFilth(int x, int y, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top,
                               bool bottom, bool left, bool right)
{
    lmSceneSegment* s = TileSegment(x, y, kFilthLayer);
    if (!s)
        return 0;
    bool changed = false;
    const unsigned count = s->SetTileFilth(x, y, kind, overwriteSpikes, replaceKind, top, bottom, left, right, &changed);
    if (changed)
        UpdateFilthEnds(x, y);
    return count;
}

// Projects onto all four sides of the tiles.
unsigned lmScene::ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                                   float range, float spread, bool overwriteSpikes, bool replaceKind)
{
    return ProjectTileFilth(x, y, width, height, kind, direction, range, spread, overwriteSpikes, replaceKind, true,
                            true, true, true);
}

// Spreads sample points over the rectangle and, from each one, visits the loaded tiles in reach. A
// side of a solid tile is hit when its midpoint is in range, passes the cone test and is the first
// thing a ray from the sample meets. A tile may be written once for each sample that reaches it,
// and the result is the sum of the counts from all those writes.
unsigned lmScene::ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                                   float range, float spread, bool overwriteSpikes, bool replaceKind, bool top,
                                   bool bottom, bool left, bool right)
{
    // Runs ahead of the early returns, so a call that ends up placing nothing has still passed
    // through it.
    BeginFilthChange();
    if (!streaming || layerCount <= kFilthLayer)
        return 0;
    // No sample can be placed, nor a cone aimed, from a value that is not a
    // number; an infinite range is fine (the loaded tiles bound the walk).
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        !std::isfinite(direction) || !std::isfinite(spread) || std::isnan(range))
        return 0;
    int sx0, sy0, sx1, sy1;
    if (!streaming->GetLoadedBounds(&sx0, &sy0, &sx1, &sy1))
        return 0;
    // Turns the inclusive segment bounds into inclusive tile bounds. If a segment were 16 tiles
    // wide, segments 2 to 3 would become tiles 32 to 63.
    const long long side = lmWorldGrid::kSegmentTiles;
    const long long tx0 = sx0 * side, ty0 = sy0 * side;
    const long long tx1 = sx1 * side + side - 1, ty1 = sy1 * side + side - 1;

    const float rectLeft = x - width / 2, rectRight = x + width / 2;
    const float rectTop = y - height / 2, rectBottom = y + height / 2;
    // These are intervals, not samples: a width of 96 gives 4 intervals and so 5 samples, 24 units
    // apart, with both edges included.
    const int nx = LmSaturatingInt(double(std::fabs(rectRight - rectLeft)) / 24.0);
    const int ny = LmSaturatingInt(double(std::fabs(rectBottom - rectTop)) / 24.0);
    // Reach in whole tiles, rounded with half a tile added and never below 1: a range of 96 gives
    // 120 / 48 = 2 tiles.
    const long long reach = std::max(1, LmSaturatingInt(double(range) + 24.0) / kTileSize);
    const float rangeSquared = range * range;

    lmVector2 dir(0.0f, 1.0f);
    dir.RotateDegrees(direction);
    lmVector2 edgeOfCone(0.0f, 1.0f);
    edgeOfCone.RotateDegrees(direction + spread / 2);
    // The cosine of half the spread, as both vectors have unit length. A spread of 90 gives about
    // 0.71; a spread of 360 gives -1, which lets every direction through.
    const float c = LmDot(dir, edgeOfCone);

    // Samples whose reach misses every loaded tile change nothing: only
    // the span that can reach one is walked.
    const double reachUnits = double(reach + 1) * kTileSize;
    long long i0, i1, j0, j1;
    SampleSpan(rectLeft, rectRight, nx, double(tx0) * kTileSize - reachUnits, double(tx1 + 1) * kTileSize + reachUnits,
               &i0, &i1);
    SampleSpan(rectTop, rectBottom, ny, double(ty0) * kTileSize - reachUnits, double(ty1 + 1) * kTileSize + reachUnits,
               &j0, &j1);

    const bool wanted[4] = {top, bottom, left, right};
    unsigned total = 0;
    for (long long i = i0; i <= i1; ++i) {
        const float px = SampleAt(rectLeft, rectRight, nx, i);
        // Floor division keeps negative positions in the right tile: -10 belongs to tile -1, where
        // plain division would give 0.
        const long long cx = LmFloorDiv(LmSaturatingInt(px), kTileSize);
        // Offsets are cut to the loaded tiles, which is what bounds the loops for a huge range.
        // With cx = 10, a reach of 30 and loaded tiles 32 to 63, kx runs from 22 to 30 only.
        const long long kx0 = std::max(-reach, tx0 - cx), kx1 = std::min(reach, tx1 - cx);
        // This column of samples reaches no loaded tile, so the inner sample loop can be skipped.
        // An empty ky range needs no such test, as its loop simply does not run.
        if (kx0 > kx1)
            continue;
        for (long long j = j0; j <= j1; ++j) {
            const float py = SampleAt(rectTop, rectBottom, ny, j);
            const lmVector2 p(px, py);
            const long long cy = LmFloorDiv(LmSaturatingInt(py), kTileSize);
            const long long ky0 = std::max(-reach, ty0 - cy), ky1 = std::min(reach, ty1 - cy);
            for (long long kx = kx0; kx <= kx1; ++kx) {
                const int tx = int(cx + kx);
                for (long long ky = ky0; ky <= ky1; ++ky) {
                    const int ty = int(cy + ky);
                    lmSceneSegment* segment = TileSegment(tx, ty, kFilthLayer);
                    if (!segment)
                        continue;
                    const lmSceneTileData tile = segment->GetTileData(tx, ty, kFilthLayer);
                    if (!tile.IsSolid())
                        continue;
                    const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
                    const lmVector2 corner(float(tx) * kTileSize, float(ty) * kTileSize);
                    bool hit[4] = {false, false, false, false};
                    for (int s = 0; s < 4; ++s) {
                        // Shape corners are in tile units, so half their sum is scaled by 48 and
                        // moved to the tile: corners (0, 0) and (1, 0) give a midpoint 24 units
                        // right of the tile's origin. On a slope the midpoint follows the slanted
                        // edge.
                        const lmVector2 mid =
                            (shape->corners[kSideCorners[s][0]] + shape->corners[kSideCorners[s][1]]) *
                                (0.5f * kTileSize) +
                            corner;
                        const lmVector2 d = mid - p;
                        const float lengthSquared = d.GetLengthSquared();
                        if (lengthSquared > rangeSquared)
                            continue;
                        const float length = std::sqrt(lengthSquared);
                        lmVector2 n = d;
                        n.Normalise();
                        // A midpoint outside the cone still passes if it lies within 48 units of
                        // the point equally far along the axis. This widens the cone close to the
                        // sample: up to 24 units away any direction passes, while at 100 units and
                        // zero spread the limit is about 28 degrees.
                        if (LmDot(dir, n) < c) {
                            const lmVector2 off = d - dir * length;
                            if (off.GetLengthSquared() > 2304.0f)
                                continue;
                        }
                        // A line meets side s at most once, at the midpoint:
                        // a ray ending a tile past it sees what the full-range
                        // ray sees there, without walking empty tiles beyond.
                        const float reachOfRay = std::min(range + 1.0f, length + float(kTileSize));
                        const lmVector2 end = p + n * reachOfRay;
                        const lmSceneTileCollisionResult r = GetTileRayCast(p.x, p.y, end.x, end.y);
                        // The ray must report this very tile and edge, so a nearer surface shadows
                        // the side. The comparison relies on edge numbers following the order of
                        // kSideCorners.
                        hit[s] = r.is_solid && r.x == tx && r.y == ty && r.edge == s;
                    }
                    bool changed = false;
                    // Sides the caller did not ask for are cast like the rest and masked out only
                    // here.
                    const unsigned count =
                        segment->SetTileFilth(tx, ty, kind, overwriteSpikes, replaceKind, hit[0] && wanted[0],
                                              hit[1] && wanted[1], hit[2] && wanted[2], hit[3] && wanted[3], &changed);
                    if (changed)
                        UpdateFilthEnds(tx, ty);
                    total += count;
                }
            }
        }
    }
    return total;
}

// Gives the overload with a value for each side a name of its own; the arguments pass through
// unchanged.
unsigned lmScene::_1_SetTileFilth(int x, int y, bool overwriteSpikes, bool replaceKind, uint8_t top, uint8_t bottom,
                                  uint8_t left, uint8_t right)
{
    return SetTileFilth(x, y, overwriteSpikes, replaceKind, top, bottom, left, right);
}

unsigned lmScene::_2_SetTileFilth(int x, int y, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top,
                                  bool bottom, bool left, bool right)
{
    return SetTileFilth(x, y, kind, overwriteSpikes, replaceKind, top, bottom, left, right);
}

// Forwards to the overload with side flags; the one without them is behind the _2_ name below.
unsigned lmScene::_1_ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                                      float range, float spread, bool overwriteSpikes, bool replaceKind, bool top,
                                      bool bottom, bool left, bool right)
{
    return ProjectTileFilth(x, y, width, height, kind, direction, range, spread, overwriteSpikes, replaceKind, top,
                            bottom, left, right);
}

unsigned lmScene::_2_ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                                      float range, float spread, bool overwriteSpikes, bool replaceKind)
{
    return ProjectTileFilth(x, y, width, height, kind, direction, range, spread, overwriteSpikes, replaceKind);
}

// ---- the filth-change list -----------------------------------------------------

void lmScene::AddFilthChange(int id, float x, float y)
{
    // When the list is full, new changes are dropped and the earlier entries stay as they are.
    if (filthChangeCount >= kFilthChangeCapacity)
        return;
    // Ids and positions are parallel arrays under one count, so both must be written at the same
    // index before the count moves on.
    filthChangeIds[filthChangeCount] = id;
    filthChangePositions[filthChangeCount] = lmVector2(x, y);
    ++filthChangeCount;
}

// An index outside the list gives 0. AddFilthChange accepts any id, so 0 alone does not prove the
// index was bad; callers should stay below the count.
int32_t lmScene::GetFilthChangeIndex(int i) const
{
    if (i < 0 || unsigned(i) >= filthChangeCount)
        return 0;
    return filthChangeIds[i];
}

// An index outside the list gives the origin, which a recorded change could hold as well.
lmVector2 lmScene::GetFilthChangePosition(int i) const
{
    if (i < 0 || unsigned(i) >= filthChangeCount)
        return lmVector2(0.0f, 0.0f);
    return filthChangePositions[i];
}
