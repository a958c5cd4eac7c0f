// The prop hit test: which props a rectangle meets on screen. Both sides are
// taken to camera 0's view: the query rectangle by the camera's position and
// zoom, each prop by the camera's transform scaled for the prop's sub-layer
// (so a prop far behind meets the rectangle where it is drawn), with the
// prop's sprite bounds rotated and scaled around its position.
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include "core/lmMatrix2x2.h"
#include "graphics/lmCamera.h"
#include "scene/lmScene.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"

#include <algorithm>

namespace {

// Spans [a0, a1] and [b0, b1] meet when an end of one lies inside the other,
// counting the lower end of the inside span in and its upper end out.
bool SpansMeet(float a0, float a1, float b0, float b1)
{
    return (a0 <= b0 && b0 < a1) || (a0 < b1 && b1 <= a1) || (b0 <= a0 && a0 < b1) || (b0 < a1 && a1 <= b1);
}

} // namespace

void lmSceneSegment::GetPropCollision(const lmRectangle<float>& rect)
{
    if (!scene || props.empty())
        return;
    const lmCamera camera = scene->GetCamera(0);
    const lmTransform view = camera.GetTransform(1.0f, 1.0f);
    const float q0x = (rect.left - camera.x) * camera.zoom, q1x = (rect.right - camera.x) * camera.zoom;
    const float q0y = (rect.top - camera.y) * camera.zoom, q1y = (rect.bottom - camera.y) * camera.zoom;
    for (lmSceneProp* prop : props) {
        const float s = scene->GetSubLayerScale(prop->layerGroup, prop->layerSub);
        const float d = scene->GetSubLayerDrawScale(prop->layerGroup, prop->layerSub);
        lmTransform t = view;
        t.position.x *= s;
        t.position.y *= s;
        t.matrix.xx *= s;
        t.matrix.yy *= s;
        const lmRectangle<short> r = scene->SPRITE_GetPropRect(prop->propSet, prop->propGroup, prop->propIndex);
        const lmMatrix2x2 m(prop->rotation, prop->scaleX, prop->scaleY);
        const lmVector2 corners[4] = {m * lmVector2(r.left, r.top), m * lmVector2(r.right, r.top),
                                      m * lmVector2(r.right, r.bottom), m * lmVector2(r.left, r.bottom)};
        float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
        for (const lmVector2& c : corners) {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        const lmVector2 p = t * lmVector2(prop->x, prop->y);
        const float k = d * s * camera.zoom;
        if (SpansMeet(p.x + minX * k, p.x + maxX * k, q0x, q1x) && SpansMeet(p.y + minY * k, p.y + maxY * k, q0y, q1y))
            scene->AddCollisionElement(prop);
    }
}

void lmSceneStreaming::GetPropCollision(const lmRectangle<float>& rect)
{
    for (lmSceneSegment* s : map.Order(true, true))
        s->GetPropCollision(rect);
    // The backdrop props of the 6 x 6 regions around camera 0's: two before
    // its region and three after on each axis.
    const lmCamera camera = scene->GetCamera(0);
    const int cx = lmWorldGrid::RegionOf(camera.x), cy = lmWorldGrid::RegionOf(camera.y);
    for (int rx = cx - 2; rx <= cx + 3; ++rx) {
        for (int ry = cy - 2; ry <= cy + 3; ++ry) {
            lmSceneRegion* region = GetRegion(short(rx), short(ry), false);
            if (lmSceneSegment* backdrop = region ? region->GetBackdropSegment() : nullptr)
                backdrop->GetPropCollision(rect);
        }
    }
}
