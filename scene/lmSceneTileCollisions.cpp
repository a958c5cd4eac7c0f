#include "scene/lmSceneTileCollisions.h"

#include "core/HackCout.h"
#include "core/LmMath.h"
#include "scene/lmScene.h"
#include "scene/lmSceneTileType.h"
#include "scene/lmWorldGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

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
    x = Clamp(x);
    yStart = Clamp(yStart);
    yEnd = Clamp(yEnd);
    lmSceneTileRayResult r = Empty(x, yStart, x, yEnd);
    const float size = float(tileSize);
    const int col = TileOf(x);
    for (int row = TileOf(yStart), last = TileOf(yEnd); row <= last; ++row) {
        const lmSceneTileData tile = scene->GetTileData(col, row, layer);
        const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
        if (!tile.IsSolid() || !(tile.GetEdgeTop() & 8u) || shape->angle == 64 || shape->angle == -64)
            continue;
        const lmVector2 origin(size * float(col), size * float(row));
        const float y = (origin + shape->corners[0] * size).GetYAtXAlongLine(origin + shape->corners[1] * size, x);
        const bool flatTop = std::abs(shape->angle) > 64;
        if (yEnd > y && (!flatTop || yStart <= y)) {
            r.hit = true;
            r.angle = flatTop ? 0.0f : float(shape->angle);
            r.position = y;
            r.tileX = int(x);
            r.tileY = int(y);
            return r;
        }
    }
    return r;
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastRoof(float x, float yStart, float yEnd, unsigned layer)
{
    x = Clamp(x);
    yStart = Clamp(yStart);
    yEnd = Clamp(yEnd);
    lmSceneTileRayResult r = Empty(x, yStart, x, yEnd);
    const float size = float(tileSize);
    const int col = TileOf(x);
    for (int row = TileOf(yStart), last = TileOf(yEnd); row >= last; --row) {
        const lmSceneTileData tile = scene->GetTileData(col, row, layer);
        const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
        if (!tile.IsSolid() || !(tile.GetEdgeBottom() & 8u) || shape->angle == 116 || shape->angle == -116)
            continue;
        const lmVector2 origin(size * float(col), size * float(row));
        const float y = (origin + shape->corners[3] * size).GetYAtXAlongLine(origin + shape->corners[2] * size, x);
        const bool flatBottom = shape->angle >= -115 && shape->angle <= 115;
        if (yEnd < y && (!flatBottom || yStart >= y)) {
            r.hit = true;
            r.angle = flatBottom ? 180.0f : float(shape->angle);
            r.position = y;
            r.tileX = int(x);
            r.tileY = int(y);
            return r;
        }
    }
    return r;
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastLeft(float xStart, float y, float xEnd, unsigned layer)
{
    xStart = Clamp(xStart);
    y = Clamp(y);
    xEnd = Clamp(xEnd);
    lmSceneTileRayResult r = Empty(xStart, y, xEnd, y);
    const float size = float(tileSize);
    const int row = TileOf(y);
    for (int col = TileOf(xStart), last = TileOf(xEnd); col >= last; --col) {
        const lmSceneTileData tile = scene->GetTileData(col, row, layer);
        const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
        const int a = shape->angle;
        if (!tile.IsSolid() || !(tile.GetEdgeRight() & 8u) || a == 45 || a == 135 || a == 26 || a == 154)
            continue;
        const lmVector2 origin(size * float(col), size * float(row));
        const float x = (origin + shape->corners[1] * size).GetXAtYAlongLine(origin + shape->corners[2] * size, y);
        if (xEnd < x && xStart > x) {
            r.hit = true;
            r.angle = a >= 45 && a <= 135 ? float(a) : 90.0f;
            r.position = x;
            r.tileX = int(x);
            r.tileY = int(y);
            return r;
        }
    }
    return r;
}

lmSceneTileRayResult lmSceneTileCollisions::RayCastRight(float xStart, float y, float xEnd, unsigned layer)
{
    xStart = Clamp(xStart);
    y = Clamp(y);
    xEnd = Clamp(xEnd);
    lmSceneTileRayResult r = Empty(xStart, y, xEnd, y);
    const float size = float(tileSize);
    const int row = TileOf(y);
    for (int col = TileOf(xStart), last = TileOf(xEnd); col <= last; ++col) {
        const lmSceneTileData tile = scene->GetTileData(col, row, layer);
        const lmSceneTileType* shape = lmSceneTileType::GetTileLookup(tile.GetLookupIndex());
        const int a = shape->angle;
        if (!tile.IsSolid() || !(tile.GetEdgeLeft() & 8u) || a == -45 || a == -135 || a == -26 || a == -154)
            continue;
        const lmVector2 origin(size * float(col), size * float(row));
        const float x = (origin + shape->corners[0] * size).GetXAtYAlongLine(origin + shape->corners[3] * size, y);
        if (xEnd > x && xStart < x) {
            r.hit = true;
            r.angle = a >= -135 && a <= -45 ? float(a) : -90.0f;
            r.position = x;
            r.tileX = int(x);
            r.tileY = int(y);
            return r;
        }
    }
    return r;
}
