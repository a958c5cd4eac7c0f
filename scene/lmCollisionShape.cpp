/*
 * Implements a hit box that holds a counted reference to its entity and an uncounted pointer to
 * its region. Moving it replaces the rectangle that the region's scan later tests through
 * Overlaps.
 */
#include "scene/lmCollisionShape.h"

#include "scene/lmCollisionRegion.h"
#include "scene/lmEntity.h"

#include <angelscript.h>

namespace {

// Touching ends do not meet: 0 to 10 against 10 to 20 fails all four tests. An empty query at 0
// meets 0 to 10, but one at 10 does not.
bool AxisOverlaps(float q0, float q1, float s0, float s1)
{
    return (s0 <= q0 && q0 < s1) || (q1 <= s1 && s0 < q1) || (q0 <= s0 && s0 < q1) || (s1 <= q1 && q0 < s1);
}

} // namespace

lmCollisionShape::~lmCollisionShape()
{
    ReleaseAllReferences();
}

void lmCollisionShape::EnumRefs(lmEnumContext* ctx)
{
    EnumObject(ctx, entity);
    // The walk has dropped the reference, so the pointer must not be released again.
    if (IsReleaseContext(ctx))
        entity = nullptr;
}

lmCollisionShape* lmCollisionShape::AllocateAabb(lmRectangle<float> r)
{
    auto* shape = new lmCollisionShape();
    shape->rectangle = r;
    return shape;
}

void lmCollisionShape::Initialise(lmEntity* e, unsigned type)
{
    SetEntity(e);
    collisionType = type;
}

void lmCollisionShape::UpdateRectangle(const lmRectangle<float>& r, float x, float y)
{
    if (freeze != 0)
        return;
    rectangle = lmRectangle<float>(r.top + y, r.left + x, r.bottom + y, r.right + x);
}

void lmCollisionShape::Remove()
{
    if (!region)
        return;
    lmCollisionRegion* r = region;
    region = nullptr;
    // The region may hold the last reference: the shape may be gone after this.
    r->RemoveShape(this);
}

// The new entity is referenced before the old one is released, so setting the same entity again
// cannot destroy it.
void lmCollisionShape::SetEntity(lmEntity* e)
{
    if (e)
        e->AddRef();
    lmEntity* old = entity;
    entity = e;
    if (old)
        old->Release();
}

asIScriptObject* lmCollisionShape::GetEntity()
{
    asIScriptObject* o = entity ? entity->GetScriptObject() : nullptr;
    if (o)
        o->AddRef();
    return o;
}

bool lmCollisionShape::Overlaps(const lmRectangle<float>& q, const lmRectangle<float>& s)
{
    return AxisOverlaps(q.left, q.right, s.left, s.right) && AxisOverlaps(q.top, q.bottom, s.top, s.bottom);
}
