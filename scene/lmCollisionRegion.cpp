/*
 * Keeps a scene's hit boxes in a slot array and answers which entities of a given type a rectangle
 * overlaps. Each filled slot owns one reference, while the shape's pointer back to the region is
 * uncounted. Every path that empties slots therefore clears the back pointers and detaches the
 * slots before it releases, since a release can destroy shapes and run further code.
 */
#include "scene/lmCollisionRegion.h"

#include "core/lmRefCounted.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"

lmCollisionRegion::lmCollisionRegion(lmScene* owner) : scene(owner)
{
    slots.reserve(64);
}

lmCollisionRegion::~lmCollisionRegion()
{
    Reset();
}

// Takes the slot's own reference and the first gap: with slots A, null, C a new shape D lands at
// index 1, ahead of C in later scans.
void lmCollisionRegion::Store(lmCollisionShape* shape)
{
    shape->AddRef();
    shape->region = this;
    for (lmCollisionShape*& slot : slots) {
        if (!slot) {
            slot = shape;
            return;
        }
    }
    slots.push_back(shape);
}

// The slot's reference comes on top of the creation reference, so the caller still has one to
// release.
lmCollisionShape* lmCollisionRegion::AddRectangle(lmRectangle<float> r, lmEntity* entity, unsigned type)
{
    lmCollisionShape* shape = lmCollisionShape::AllocateAabb(r);
    shape->Initialise(entity, type);
    Store(shape);
    return shape;
}

void lmCollisionRegion::AddShape(lmCollisionShape* shape)
{
    if (shape)
        Store(shape);
}

void lmCollisionRegion::RemoveShape(lmCollisionShape* shape)
{
    if (!shape)
        return;
    if (shape->region == this)
        shape->region = nullptr;
    // Nulled before releasing: a release may delete the shape.
    int held = 0;
    for (lmCollisionShape*& slot : slots) {
        if (slot == shape) {
            slot = nullptr;
            ++held;
        }
    }
    while (held-- > 0)
        shape->Release();
}

// Types must be equal; they are not masks. An entity with two overlapping shapes is added once for
// each, in slot order.
void lmCollisionRegion::CollideAabb(lmRectangle<float> query, unsigned type, lmScene* s)
{
    s->BeginCollision();
    for (lmCollisionShape* shape : slots) {
        if (!shape || shape->collisionType != type || !shape->GetEntityObject())
            continue;
        if (lmCollisionShape::Overlaps(query, shape->rectangle))
            s->AddCollisionElement(shape->GetEntityObject());
    }
}

// With the slots swapped out and all back pointers cleared, a release that leads to Remove on
// another of these shapes finds no region and does nothing.
void lmCollisionRegion::Reset()
{
    std::vector<lmCollisionShape*> old;
    old.swap(slots);
    for (lmCollisionShape* shape : old) {
        if (shape && shape->region == this)
            shape->region = nullptr;
    }
    for (lmCollisionShape* shape : old) {
        if (shape)
            shape->Release();
    }
    slots.reserve(64);
}

void lmCollisionRegion::EnumRefs(lmScene*, lmEnumContext* ctx)
{
    if (lmRefCounted::IsReleaseContext(ctx)) {
        // The walk drops the references; the shapes forget this region first.
        std::vector<lmCollisionShape*> old;
        old.swap(slots);
        for (lmCollisionShape* shape : old) {
            if (shape && shape->region == this)
                shape->region = nullptr;
        }
        for (lmCollisionShape* shape : old)
            lmRefCounted::EnumObject(ctx, shape);
        return;
    }
    for (lmCollisionShape* shape : slots)
        lmRefCounted::EnumObject(ctx, shape);
}
