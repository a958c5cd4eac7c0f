// Tile queries (ray casts and box probes) and collision shapes with the
// collision list.
#include "scene/lmScene.h"

#include "core/HackCout.h"
#include "core/LmMath.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmSceneTileCollisions.h"
#include "scene/lmWorldGrid.h"
#include "script/lmScript.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneStreaming.h"

#include <angelscript.h>

#include <algorithm>
#include <cmath>

namespace {

// Answers the scene's spatial queries. Ray casts and box probes go to tileCollisions and come back
// as a lmSceneTileCollisionResult; the box probes sort their corners into a Box, pick a row of
// kBoxProbes and combine several axis probes into one surface. Shape and prop queries instead
// leave their hits in collisionList, one list shared by both, which is read by index afterwards.
// So results must be fetched before the next query or BeginCollision replaces them. Props are also
// added and removed here, routed by their layer group.
struct Box {
    float minX, minY, maxX, maxY;
};

// The box's corners in any order; a box of no width or height gets a little.
Box MakeBox(float x1, float y1, float x2, float y2)
{
    x1 = lmWorldGrid::Clamp(x1);
    y1 = lmWorldGrid::Clamp(y1);
    x2 = lmWorldGrid::Clamp(x2);
    y2 = lmWorldGrid::Clamp(y2);
    Box b{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    // Corners x1 = x2 = 4 become 4 to 4.0001. With no width, the nearest distance in the probes
    // would start at 0, and no hit could pass their strict comparison.
    b.maxX = std::max(b.maxX, b.minX + 0.0001f);
    b.maxY = std::max(b.maxY, b.minY + 0.0001f);
    return b;
}

// The box probes: the axis probe each runs, from which side of the box to
// which, and the box's extent along the other axis that its probes are
// spread over, first to last.
struct BoxProbe {
    lmSceneTileCollisions::Direction direction;
    // Pointers to members, so that one loop serves both directions of an axis: the row says which
    // edges of the box to read.
    float Box::*start;
    float Box::*end;
    float Box::*first;
    float Box::*last;
    bool leftward;  // walls: the probes look towards -x
};

// The rows must stay in the order of the Direction values, because the GetCollision...Ex methods
// index the table with them.
const BoxProbe kBoxProbes[4] = {
    {lmSceneTileCollisions::kGround, &Box::minY, &Box::maxY, &Box::minX, &Box::maxX, false},
    {lmSceneTileCollisions::kRoof, &Box::maxY, &Box::minY, &Box::minX, &Box::maxX, false},
    {lmSceneTileCollisions::kLeft, &Box::maxX, &Box::minX, &Box::maxY, &Box::minY, true},
    {lmSceneTileCollisions::kRight, &Box::minX, &Box::maxX, &Box::minY, &Box::maxY, false},
};

// Ground and roof: seven probes across the box. The surface is the nearest
// probe's hit, carried along its slope to the box's centre.
lmSceneTileCollisionResult ProbeFloor(lmSceneTileCollisions* tiles, const Box& b, const BoxProbe& probe,
                                      unsigned layer)
{
    const float midX = (b.minX + b.maxX) / 2.0f;
    // Any starting value above half the width would do, as no probe lies further from the centre
    // than that. For a box from 0 to 6 the probes stand at 0, 1, 2 and so on, the centre is 3 and
    // this starts at 12.
    float nearest = 2.0f * (b.maxX - b.minX);
    float nearestAngle = 0.0f;
    float surface = 0.0f;
    float sum = 0.0f;
    int count = 0;
    for (int i = 0; i <= 6; ++i) {
        const float t = float(i) / 6.0f;
        const float px = (1.0f - t) * b.*probe.first + t * b.*probe.last;
        const lmSceneTileRayResult r = tiles->RayCastAxis(probe.direction, b.*probe.start, px, b.*probe.end, layer);
        if (!r.hit)
            continue;
        ++count;
        sum += r.angle;
        // Strictly less, so of two hits equally near the centre the first one, with the smaller x,
        // is kept.
        if (std::fabs(px - midX) < nearest) {
            nearest = std::fabs(px - midX);
            nearestAngle = r.angle;
            // The angle is in degrees. With the centre at 3, a hit at px 4, height 10 and 45
            // degrees gives 10 - 1 * 1 = 9 at the centre.
            surface = r.position - (px - midX) * std::tan(r.angle / LM_DEGREES_PER_RADIAN);
        }
    }
    lmSceneTileCollisionResult out;
    if (count) {
        out.is_solid = true;
        out.outside_y = surface;
        // The two fields differ: angle is the mean over the probes that hit, cut to a whole
        // number, while type carries the nearest probe's own angle, rounded. Angles 0, 0 and 50
        // with a flat nearest probe give angle 16 and type 0.
        out.angle = int(sum / float(count));
        out.type = int(LmRoundf(nearestAngle));
    }
    return out;
}

// Left and right: seventeen probes down the box, each reaching less far the
// further it is from the middle; the wall is the innermost hit, less that
// probe's shortfall.
lmSceneTileCollisionResult ProbeWall(lmSceneTileCollisions* tiles, const Box& b, const BoxProbe& probe,
                                     unsigned layer, float wallProbeFactor)
{
    const float midY = (b.minY + b.maxY) / 2.0f;
    // Twice the box's width, as for the ground probe, although the distances
    // compared with it here are vertical.
    float nearest = 2.0f * (b.maxX - b.minX);
    float nearestAngle = 0.0f;
    float sum = 0.0f;
    int count = 0;
    lmSceneTileCollisionResult out;
    // Starts at the far edge, the limit for the min or max below. It is set even when nothing is
    // hit, so callers must go by is_solid.
    out.outside_x = b.*probe.end;
    for (int i = 0; i <= 16; ++i) {
        const float t = float(i) / 16.0f;
        const float py = (1.0f - t) * b.*probe.first + t * b.*probe.last;
        const float dist = std::fabs(py - midY);
        const float reach = dist * wallProbeFactor;
        // Shortens the probe at its far end. In a box 10 wide and 16 high with a factor of 0.5,
        // the probe at the bottom is 8 from the middle and stops 4 short of the edge.
        const float end = probe.leftward ? b.*probe.end + reach : b.*probe.end - reach;
        const lmSceneTileRayResult r = tiles->RayCastAxis(probe.direction, b.*probe.start, py, end, layer);
        if (!r.hit)
            continue;
        ++count;
        sum += r.angle;
        // Adding the shortfall back makes hits at different heights comparable. Looking left in a
        // box from x 0 to 10, a hit at 5 by a probe with reach 4 counts as a wall at 1; the
        // largest such value wins, or the smallest when looking right.
        out.outside_x = probe.leftward ? std::max(out.outside_x, r.position - reach)
                                       : std::min(out.outside_x, r.position + reach);
        // In a narrow, tall box a hit can lie too far out to pass: with width 2 the limit starts
        // at 4, so hits 4 or more from the middle count for angle and outside_x but leave type
        // alone.
        if (dist < nearest) {
            nearest = dist;
            nearestAngle = r.angle;
        }
    }
    if (count) {
        out.is_solid = true;
        out.angle = int(sum / float(count));
        out.type = int(LmRoundf(nearestAngle));
    }
    return out;
}

} // namespace

// ---- ray casts ------------------------------------------------------------------

lmSceneTileCollisionResult lmScene::GetTileRayCastEdgesEx(float x1, float y1, float x2, float y2, unsigned layer,
                                                          int sideMask)
{
    lmSceneTileCollisionResult out;
    const lmSceneTileRayResult r = tileCollisions->RayCast(x1, y1, x2, y2, layer, sideMask);
    if (!r.hit)
        return out;
    // Here position is a fraction along the segment, not a coordinate as in the axis probes. A
    // segment from (0, 0) to (8, 4) with t = 0.25 gives the point (2, 1).
    const float t = r.position;
    out.x = r.tileX;
    out.y = r.tileY;
    out.outside_x = r.segment[2] * t + r.segment[0] * (1.0f - t);
    out.outside_y = r.segment[3] * t + r.segment[1] * (1.0f - t);
    out.edge = r.side;
    // Both fields get the same rounded angle, unlike in the box probes, where they can differ.
    out.type = out.angle = int(LmRoundf(r.angle));
    out.is_solid = true;
    return out;
}

lmSceneTileCollisionResult lmScene::GetTileRayCast(float x1, float y1, float x2, float y2)
{
    // The short forms fill in what they leave out: defaultCollisionLayer without Ex, the side mask
    // 15 without Edges.
    return GetTileRayCastEdgesEx(x1, y1, x2, y2, defaultCollisionLayer, 15);
}

lmSceneTileCollisionResult lmScene::GetTileRayCastEx(float x1, float y1, float x2, float y2, unsigned layer)
{
    return GetTileRayCastEdgesEx(x1, y1, x2, y2, layer, 15);
}

lmSceneTileCollisionResult lmScene::GetTileRayCastEdges(float x1, float y1, float x2, float y2, int sideMask)
{
    return GetTileRayCastEdgesEx(x1, y1, x2, y2, defaultCollisionLayer, sideMask);
}

// ---- box probes -------------------------------------------------------------------

lmSceneTileCollisionResult lmScene::GetCollisionGroundEx(float x1, float y1, float x2, float y2, unsigned layer)
{
    const BoxProbe& probe = kBoxProbes[lmSceneTileCollisions::kGround];
    return ProbeFloor(tileCollisions, MakeBox(x1, y1, x2, y2), probe, layer);
}

lmSceneTileCollisionResult lmScene::GetCollisionRoofEx(float x1, float y1, float x2, float y2, unsigned layer)
{
    const BoxProbe& probe = kBoxProbes[lmSceneTileCollisions::kRoof];
    return ProbeFloor(tileCollisions, MakeBox(x1, y1, x2, y2), probe, layer);
}

lmSceneTileCollisionResult lmScene::GetCollisionLeftEx(float x1, float y1, float x2, float y2, unsigned layer)
{
    const BoxProbe& probe = kBoxProbes[lmSceneTileCollisions::kLeft];
    // Only the two wall probes use the scene's wallProbeFactor; ground and roof probes run the
    // full height of the box.
    return ProbeWall(tileCollisions, MakeBox(x1, y1, x2, y2), probe, layer, wallProbeFactor);
}

lmSceneTileCollisionResult lmScene::GetCollisionRightEx(float x1, float y1, float x2, float y2, unsigned layer)
{
    const BoxProbe& probe = kBoxProbes[lmSceneTileCollisions::kRight];
    return ProbeWall(tileCollisions, MakeBox(x1, y1, x2, y2), probe, layer, wallProbeFactor);
}

lmSceneTileCollisionResult lmScene::GetCollisionGround(float x1, float y1, float x2, float y2)
{
    return GetCollisionGroundEx(x1, y1, x2, y2, defaultCollisionLayer);
}

lmSceneTileCollisionResult lmScene::GetCollisionRoof(float x1, float y1, float x2, float y2)
{
    return GetCollisionRoofEx(x1, y1, x2, y2, defaultCollisionLayer);
}

lmSceneTileCollisionResult lmScene::GetCollisionLeft(float x1, float y1, float x2, float y2)
{
    return GetCollisionLeftEx(x1, y1, x2, y2, defaultCollisionLayer);
}

lmSceneTileCollisionResult lmScene::GetCollisionRight(float x1, float y1, float x2, float y2)
{
    return GetCollisionRightEx(x1, y1, x2, y2, defaultCollisionLayer);
}

// ---- collision shapes and the collision list ---------------------------------------------

lmCollisionShape* lmScene::COLLISION_AddRect(lmEntity* entity, const lmRectangle<float>& r, float x, float y,
                                             unsigned type)
{
    // The arguments go top, left, bottom, right, so y is added first. The shape gets a moved copy;
    // the caller's rectangle is unchanged.
    const lmRectangle<float> moved(r.top + y, r.left + x, r.bottom + y, r.right + x);
    lmCollisionShape* shape = collisionRegion->AddRectangle(moved, entity, type);
    // Shapes sit in reference cycles with script objects (through their
    // entity), so the collector knows each from the start.
    if (script && script->GetEngine() && script->cachedTypes[2])
        script->GetEngine()->NotifyGarbageCollectorOfNewObject(shape, script->cachedTypes[2]);
    return shape;
}

int32_t lmScene::COLLISION_RemoveRect(lmEntity*, unsigned)
{
    return 0;
}

int32_t lmScene::COLLISION_FindRectByType(const lmRectangle<float>& r, unsigned type)
{
    // The region is handed the scene itself, and the answer is the list's count afterwards, which
    // is the bound for GetCollisionIndex.
    collisionRegion->CollideAabb(r, type, this);
    return int32_t(collisionCount);
}

void lmScene::BeginCollision()
{
    // Cleared before releasing: a release may run script code that queries.
    const unsigned n = collisionCount;
    collisionCount = 0;
    for (unsigned i = 0; i < n; ++i) {
        lmRefCounted* e = collisionList[i];
        collisionList[i] = nullptr;
        if (e)
            e->Release();
    }
}

void lmScene::ClearCollisionLists()
{
    BeginCollision();
}

void lmScene::AddCollisionElement(lmRefCounted* element)
{
    // Once the list is full, further elements are dropped without a message, so a count equal to
    // kCollisionCapacity may mean there were more. Duplicates are not filtered.
    if (!element || collisionCount >= kCollisionCapacity)
        return;
    element->AddRef();
    collisionList[collisionCount++] = element;
}

asIScriptObject* lmScene::GetCollisionIndex(int i)
{
    if (i < 0 || unsigned(i) >= collisionCount)
        return nullptr;
    // The list may hold props from GetPropCollision, so the type is checked at run time and a
    // mismatch gives null.
    auto* entity = dynamic_cast<lmEntity*>(collisionList[i]);
    if (!entity) {
        lmDbg << "PROP COLLISION IS NOT CORRECT TYPE!!!!!!!!!!\n";
        return nullptr;
    }
    asIScriptObject* o = entity->GetScriptObject();
    // The caller receives a reference of its own and must release it. An entity without a script
    // object gives null.
    if (o)
        o->AddRef();
    return o;
}

int32_t lmScene::GetPropCollision(const lmRectangle<float>& r)
{
    // Empties the list first, so shape results from an earlier query are gone; without streaming
    // the count is therefore 0.
    BeginCollision();
    if (streaming)
        streaming->GetPropCollision(r);
    return int32_t(collisionCount);
}

lmSceneProp* lmScene::GetPropCollisionIndex(int i)
{
    if (i < 0 || unsigned(i) >= collisionCount)
        return nullptr;
    auto* prop = dynamic_cast<lmSceneProp*>(collisionList[i]);
    if (!prop) {
        lmDbg << "PROP COLLISION IS NOT CORRECT TYPE!!!!!!!!!!\n";
        return nullptr;
    }
    prop->AddRef();
    return prop;
}

// ---- props -----------------------------------------------------------------------------

unsigned lmScene::AddProp(lmSceneProp* prop)
{
    if (!prop)
        return 0;
    if (streaming) {
        // Layer groups up to and including lastBackdropLayer are backdrop; those above it go into
        // segments.
        if (prop->layerGroup > lastBackdropLayer)
            streaming->AddPropToSegment(prop);
        else
            streaming->AddBackdropProp(prop);
    }
    // A prop that already has a uid keeps it, and the counter does not move. Numbering comes after
    // the insertion, so streaming is handed a new prop while its uid is still 0. It also happens
    // without streaming.
    if (prop->uid == 0)
        prop->uid = nextPropUid++;
    return prop->uid;
}

void lmScene::RemoveProp(lmSceneProp* prop)
{
    if (!prop || !streaming)
        return;
    // Must choose the same way as AddProp: if layerGroup crosses lastBackdropLayer while the prop
    // is in the scene, the removal goes to the other store. Take the prop out before such a change
    // and add it again after.
    if (prop->layerGroup > lastBackdropLayer)
        streaming->RemoveProp(prop);
    else
        streaming->RemoveBackdropProp(prop);
}
