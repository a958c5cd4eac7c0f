#pragma once
// The scene's tile ray caster: a grid walk along a segment that reports the
// first solid surface it meets, and axis probes that scan one line of tiles.
// Only tile sides whose edge value has bit 3 (a solid surface) are hit; cells
// of unloaded segments read as empty. Coordinates are kept finite and in the
// level's range first (lmWorldGrid), so no input makes a walk run away.
#include "scene/lmSceneTileRayResult.h"

class lmScene;

class lmSceneTileCollisions {
public:
    explicit lmSceneTileCollisions(lmScene* scene) : scene(scene) {}

    // Sides in the result: 0 top, 1 bottom, 2 left, 3 right; sideMask selects
    // them by bit. A walk that leaves the box of tiles around the segment
    // logs "Breaking out of raycast" and reports no hit.
    lmSceneTileRayResult RayCast(float x1, float y1, float x2, float y2, unsigned layer, int sideMask);
    // The axis probes, by the way they look.
    enum Direction : unsigned { kGround = 0, kRoof = 1, kLeft = 2, kRight = 3 };
    // Scan down (up) one column for the first top (bottom) surface between
    // the two heights.
    lmSceneTileRayResult RayCastGround(float x, float yStart, float yEnd, unsigned layer);
    lmSceneTileRayResult RayCastRoof(float x, float yStart, float yEnd, unsigned layer);
    // Scan left (right) along one row for the first right (left) wall.
    lmSceneTileRayResult RayCastLeft(float xStart, float y, float xEnd, unsigned layer);
    lmSceneTileRayResult RayCastRight(float xStart, float y, float xEnd, unsigned layer);
    // All four: the scan from start to end along the column (ground, roof)
    // or row (left, right) through across.
    lmSceneTileRayResult RayCastAxis(Direction direction, float start, float across, float end, unsigned layer);

    lmScene* scene;
    unsigned tileSize = 48;
};
