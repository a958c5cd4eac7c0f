#pragma once
// The scene's collision shapes: a flat array of slots scanned in order, each
// non-null slot holding one reference. Removed shapes leave null slots that
// new shapes take first. Owned by the scene.
#include "core/lmRectangle.h"

#include <vector>

class lmCheckpoint;
class lmForkState;
class lmCollisionShape;
class lmEntity;
class lmScene;
struct lmEnumContext;

class lmCollisionRegion {
public:
    explicit lmCollisionRegion(lmScene* scene);
    // An empty region of no scene, for a save state to fill; its scene sets
    // itself when it reads the region's id (lmCollisionSaveState.cpp).
    explicit lmCollisionRegion(lmCheckpoint& checkpoint);
    ~lmCollisionRegion();
    lmCollisionRegion(const lmCollisionRegion&) = delete;
    lmCollisionRegion& operator=(const lmCollisionRegion&) = delete;

    // A new shape, filed, returned with its creation reference.
    lmCollisionShape* AddRectangle(lmRectangle<float> r, lmEntity* entity, unsigned type);
    void AddShape(lmCollisionShape* shape);
    // Nulls every slot that holds the shape, one release per slot.
    void RemoveShape(lmCollisionShape* shape);
    // Appends to the scene's collision list the entity of every shape of the
    // type that overlaps the query; shapes without an entity are skipped.
    void CollideAabb(lmRectangle<float> query, unsigned type, lmScene* scene);
    // Releases every shape; each forgets this region first, so a shape that
    // outlives it can still be removed (which then does nothing).
    void Reset();
    void EnumRefs(lmScene* scene, lmEnumContext* ctx);

    const std::vector<lmCollisionShape*>& Slots() const { return slots; }
    lmScene* GetScene() const { return scene; }
    void SetScene(lmScene* owner) { scene = owner; }

    // The record (directory kind 2): the slots, empty ones included.
    // Loading stores the shapes without references: the scene's walk takes
    // them once the whole state is read.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // After a load: every shape in a slot names this region and every shape
    // of the state that names it is in a slot, so that neither outlives the
    // other's pointer.
    bool CheckLoaded(lmCheckpoint& checkpoint) const;
    // Forks (lmEntityFork.cpp): the forks of the shapes in the same slots.
    // Its scene's copy owns the copy.
    lmCollisionRegion* Tidemod_Fork(lmForkState& state, lmCollisionRegion* destination);

private:
    void Store(lmCollisionShape* shape);

    lmScene* scene;
    std::vector<lmCollisionShape*> slots;
};
