// Save-state records of collision shapes and of the scene's collision region
// (directory kind 2).
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"

#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "script/lmCheckpointReads.h"

#include <algorithm>

// The field order is the format: Tidemod_LoadState must read the same sequence, top before left.
void lmCollisionShape::Tidemod_SaveState(lmCheckpoint& c)
{
    c.writeObject(region);
    c.write(collisionType);
    c.write(rectangle.top);
    c.write(rectangle.left);
    c.write(rectangle.bottom);
    c.write(rectangle.right);
    c.write(uint32_t(freeze));
    WriteQueuedReference(c, "lm_entity", entity);
    // The region opens an object of its own, so this comes after the shape's last field. Many
    // shapes share a region, but BeginDynamicObject lets its record be written once.
    if (region)
        region->Tidemod_SaveState(c);
}

bool lmCollisionShape::Tidemod_LoadState(lmCheckpoint& c)
{
    uint32_t frozen;
    if (!LmReadKindObject(c, kCheckpointCollisionRegion, region) || !c.read(collisionType) ||
        !c.read(rectangle.top) || !c.read(rectangle.left) || !c.read(rectangle.bottom) || !c.read(rectangle.right) ||
        !c.read(frozen) || !LmReadEngineObject(c, "lm_entity", entity))
        return false;
    // The round trip through unsigned keeps the sign: -1 is stored as 0xFFFFFFFF and comes back as
    // -1.
    freeze = int32_t(frozen);
    return true;
}

lmCollisionRegion::lmCollisionRegion(lmCheckpoint&) : scene(nullptr) {}

void lmCollisionRegion::Tidemod_SaveState(lmCheckpoint& c)
{
    if (!c.BeginDynamicObject(kCheckpointCollisionRegion, this))
        return;
    c.write(int32_t(slots.size()));
    for (lmCollisionShape* shape : slots)
        WriteQueuedReference(c, "lm_collision_shape", shape);
}

bool lmCollisionRegion::Tidemod_LoadState(lmCheckpoint& c)
{
    uint32_t n;
    // Bounds the allocation below by the bytes left, at four per slot. The product is 64-bit
    // because 0x40000000 slots times 4 would wrap to 0 in 32 bits. A negative count reads as a
    // huge one and fails too.
    if (!c.read(n) || uint64_t(n) * 4 > c.Remaining())
        return false;
    // Cut or grown to the count; the slots are read afresh.
    slots.assign(n, nullptr);
    for (lmCollisionShape*& slot : slots)
        if (!LmReadEngineObject(c, "lm_collision_shape", slot))
            return false;
    return true;
}

// Needs all the state's objects loaded, as it follows pointers both ways.
bool lmCollisionRegion::CheckLoaded(lmCheckpoint& c) const
{
    for (const lmCollisionShape* shape : slots) {
        if (shape && shape->region != this)
            return c.Refuse("Save state refused: a collision region's slot holds a shape of another region or "
                            "of none");
    }
    // A shape outside the slots would be missed by Reset and keep its region pointer after the
    // region is gone. The entry's type is tested before the cast.
    for (const lmCheckpointEntry& e : c.GetEntries()) {
        if (!e.object || !LmEntryIsEngineObject(c, e, "lm_collision_shape"))
            continue;
        const auto* shape = static_cast<const lmCollisionShape*>(e.object);
        if (shape->region == this && std::find(slots.begin(), slots.end(), shape) == slots.end())
            return c.Refuse("Save state refused: a collision shape names a region that holds it in no slot");
    }
    return true;
}
