/*
 * Supplies the callbacks for the parts of a scene that are saved as objects of their own, and the
 * factories for three script types. Such a part is allocated, filled from its record, then checked
 * in the first finalizer; after a failed load its discarder runs instead of an owner's cleanup if
 * nothing took it. The checks and discarders share one piece of state, the claimed flag of the
 * checkpoint's current entry. Scenes, entities and collision shapes take another path: they are
 * announced to the script collector as they are made.
 */
#include "savestate/lmSceneSaveStateKinds.h"

#include "core/lmCheckpointKinds.h"
#include "core/lmEnumContext.h"
#include "replay/lmSceneReplay.h"
#include "savestate/lmSaveStateCost.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <angelscript.h>

#include <string>

namespace {

// Looks at the current entry only, so the answer is about the object the checkpoint is handling at
// that moment. No current entry counts as unclaimed.
bool Claimed(lmCheckpoint& checkpoint)
{
    const lmCheckpointEntry* entry = checkpoint.GetCurrentEntry();
    return entry && entry->claimed;
}

// A structure that no record of its owner's kind took: each belongs to one
// scene (a collision region, a replay, a streaming state) or to one part of
// a scene's streaming.
bool HeldByItsOwner(lmCheckpoint& checkpoint)
{
    if (Claimed(checkpoint))
        return true;
    const lmCheckpointEntry* entry = checkpoint.GetCurrentEntry();
    const char* what = "level structure";
    // The kind only picks the wording: an unclaimed segment gives "Save state refused: a segment
    // that nothing holds". A missing entry or another kind keeps the general name.
    switch (entry ? entry->kind : 0) {
    case kCheckpointCollisionRegion: what = "collision region"; break;
    case kCheckpointReplay: what = "replay"; break;
    case kCheckpointSegment: what = "segment"; break;
    case kCheckpointRegion: what = "region"; break;
    case kCheckpointRegionManager: what = "region manager"; break;
    case kCheckpointStreaming: what = "streaming state"; break;
    default: break;
    }
    return checkpoint.Refuse(std::string("Save state refused: a ") + what + " that nothing holds");
}

// Unlike the script type factories below, this tells the collector nothing, so an unclaimed
// structure has to be deleted by its kind's discarder.
template <typename T>
void* Allocate(lmCheckpoint& checkpoint)
{
    return LmMakeForState<T>(checkpoint, "the level's structures");
}

template <typename T>
bool Inflate(void* object, lmCheckpoint& checkpoint)
{
    return static_cast<T*>(object)->Tidemod_LoadState(checkpoint);
}

// First finalizer for kinds with no check of their own. Testing here and not in Inflate means the
// owner's record need not have been read before the structure's.
bool Owned(void*, lmCheckpoint& checkpoint)
{
    return HeldByItsOwner(checkpoint);
}

bool CollisionRegionLoaded(void* object, lmCheckpoint& checkpoint)
{
    // The claim is tested first, so CheckLoaded runs only on a region that has an owner.
    return HeldByItsOwner(checkpoint) && static_cast<lmCollisionRegion*>(object)->CheckLoaded(checkpoint);
}

bool StreamingLoaded(void* object, lmCheckpoint& checkpoint)
{
    return HeldByItsOwner(checkpoint) && static_cast<lmSceneStreaming*>(object)->CheckLoaded(checkpoint);
}

// After a failed load: a claimed structure goes with its owner.
void DiscardCollisionRegion(void* object, lmCheckpoint& checkpoint)
{
    if (Claimed(checkpoint))
        return;
    auto* region = static_cast<lmCollisionRegion*>(object);
    lmEnumContext add;
    add.add = true;
    // The walk over the region's references, with add set, has to come before the delete, while
    // the region still exists.
    region->EnumRefs(nullptr, &add);
    delete region;
}

void DiscardReplay(void* object, lmCheckpoint& checkpoint)
{
    // The cast back to the real type is needed for the delete to run the destructor.
    if (!Claimed(checkpoint))
        delete static_cast<lmSceneReplay*>(object);
}

template <typename T>
void DiscardStructure(void* object, lmCheckpoint& checkpoint)
{
    // Deleting a claimed structure here would free it a second time when its owner goes.
    if (Claimed(checkpoint))
        return;
    auto* structure = static_cast<T*>(object);
    // Needs the live object, so it comes before the delete.
    structure->Tidemod_Discard();
    delete structure;
}

template <typename T>
void* MadeForCheckpointCollected(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    T* object = LmMakeForState<T>(checkpoint, type->GetName());
    // AngelScript's collector can only break reference cycles among objects it has been told of. A
    // null result is passed on without an announcement.
    if (object)
        type->GetEngine()->NotifyGarbageCollectorOfNewObject(object, type);
    return object;
}

} // namespace

// The fields are kind, allocator, inflator, first finalizer, second finalizer and discarder.
// Objects travel between them as untyped pointers, so each callback in a case must be for the same
// class; no kind here uses the second finalizer.
lmSaveStateKind LmSceneSaveStateKind(uint32_t kind)
{
    switch (kind) {
    case kCheckpointCollisionRegion:
        return {kind, Allocate<lmCollisionRegion>, Inflate<lmCollisionRegion>, CollisionRegionLoaded, nullptr,
                DiscardCollisionRegion};
    case kCheckpointReplay:
        return {kind, Allocate<lmSceneReplay>, Inflate<lmSceneReplay>, Owned, nullptr, DiscardReplay};
    case kCheckpointSegment:
        return {kind, Allocate<lmSceneSegment>, Inflate<lmSceneSegment>, Owned, nullptr,
                DiscardStructure<lmSceneSegment>};
    case kCheckpointRegion:
        return {kind, Allocate<lmSceneRegion>, Inflate<lmSceneRegion>, Owned, nullptr,
                DiscardStructure<lmSceneRegion>};
    case kCheckpointRegionManager:
        return {kind, Allocate<lmSceneRegionManager>, Inflate<lmSceneRegionManager>, Owned, nullptr,
                DiscardStructure<lmSceneRegionManager>};
    case kCheckpointStreaming:
        return {kind, Allocate<lmSceneStreaming>, Inflate<lmSceneStreaming>, StreamingLoaded, nullptr,
                DiscardStructure<lmSceneStreaming>};
    default:
        // An unknown kind yields an entry with no callbacks and no error, so a new kind needs its
        // own case above.
        return {kind, nullptr, nullptr, nullptr, nullptr, nullptr};
    }
}

void* LmNewSceneForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    return MadeForCheckpointCollected<lmScene>(checkpoint, type);
}

void* LmNewEntityForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    return MadeForCheckpointCollected<lmEntity>(checkpoint, type);
}

// The shape is a script type and goes to the collector, whereas lmCollisionRegion is a directory
// kind made by Allocate.
void* LmNewCollisionShapeForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    return MadeForCheckpointCollected<lmCollisionShape>(checkpoint, type);
}
