#pragma once
// A typed axis-aligned hit box owned by an entity (script type
// "lm_collision_shape"). Shapes are made by the scene's add_collision and live
// in its collision region until removed; the shape keeps its entity alive.
#include "core/lmRectangle.h"
#include "core/lmRefCounted.h"

#include <cstdint>

class asIScriptObject;
class lmCheckpoint;
class lmForkState;
class lmCollisionRegion;
class lmEntity;

class lmCollisionShape : public lmRefCounted {
public:
    lmCollisionShape() = default;
    // The default shape, for a save state to fill (lmCollisionSaveState.cpp).
    explicit lmCollisionShape(lmCheckpoint&) {}
    ~lmCollisionShape() override;
    lmCollisionShape(const lmCollisionShape&) = delete;
    lmCollisionShape& operator=(const lmCollisionShape&) = delete;

    void EnumRefs(lmEnumContext* ctx) override;

    // The record: region, type, rectangle, freeze flag and entity; the region
    // follows as a directory object of its own.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmCollisionShape* Tidemod_Fork(lmForkState& state, lmCollisionShape* destination);

    // A new empty shape with that rectangle.
    static lmCollisionShape* AllocateAabb(lmRectangle<float> r);
    void Initialise(lmEntity* entity, unsigned type);

    // r moved by (x, y); nothing while the shape is frozen.
    void UpdateRectangle(const lmRectangle<float>& r, float x, float y);
    void SetCollisionType(unsigned type) { collisionType = type; }
    unsigned GetCollisionType() { return collisionType; }
    // Takes the shape out of its region; nothing when it has none.
    void Remove();
    void SetEntity(lmEntity* entity);
    lmEntity* GetEntityObject() const { return entity; }
    // The entity's script object with a reference for the caller, or null.
    asIScriptObject* GetEntity();
    lmRectangle<float> GetCollisionRect() { return rectangle; }
    // Touching is not overlapping: see Overlaps.
    bool CollideRect(lmRectangle<float> r) const { return Overlaps(r, rectangle); }

    // Per axis, [q0, q1] meets [s0, s1] when s0 <= q0 < s1, q1 <= s1 and
    // s0 < q1, q0 <= s0 < q1, or s1 <= q1 and q0 < s1.
    static bool Overlaps(const lmRectangle<float>& query, const lmRectangle<float>& shape);

    lmCollisionRegion* region = nullptr;  // no reference counted
    uint32_t collisionType = 0;
    lmRectangle<float> rectangle;
    int32_t freeze = 0;

private:
    lmEntity* entity = nullptr;  // one reference
};
