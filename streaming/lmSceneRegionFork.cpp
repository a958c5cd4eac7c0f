// Forks of the region manager and its regions. The stored blobs never
// change once made, so the copies share them; the regions and their
// backdrop segments are copied.
#include "core/lmClassFork.h"
#include "core/lmImmutableRefBuffer.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"

namespace {

// Takes the copy's own reference, because each manager and region releases its references
// separately. A null blob passes through as null, so empty slots need no check by the caller.
lmImmutableRefBuffer* Shared(lmImmutableRefBuffer* blob)
{
    if (blob)
        blob->AddRef();
    return blob;
}

lmScene* SceneOf(lmForkState& state, lmScene* scene)
{
    lmScene* copy = scene ? scene->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy)
        copy->Release();  // a back pointer: the kept list holds it
    return copy;
}

lmSceneRegion* OwnedRegion(lmForkState& state, lmSceneRegion* region)
{
    lmSceneRegion* copy = region ? region->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy)
        state.Owned(copy);
    return copy;
}

} // namespace

lmSceneRegionManager* lmSceneRegionManager::Tidemod_Fork(lmForkState& state, lmSceneRegionManager* target)
{
    lmClassFork<lmSceneRegionManager> fork(state, this, target, [&] { return new lmSceneRegionManager(state); });
    // When Fill answers false the copy goes back as it is. Running the lines below twice on one
    // copy would take the blob references again, with only one release to match them.
    if (!fork.Fill())
        return fork.Copy();
    lmSceneRegionManager* copy = fork.Copy();
    copy->currentHash = currentHash;
    copy->originalHash = originalHash;
    copy->segmentsPerSide = segmentsPerSide;
    copy->backdropWindow = backdropWindow;
    copy->scene = SceneOf(state, scene);
    for (const auto& entry : diffs) {
        // Indexing creates the entry with both pointers null, and either may stay null. An entry
        // held only as a blob is still only a blob in the copy, which expands it by itself on
        // first use.
        lmSceneRegionMetadata& diff = copy->diffs[entry.first];
        diff.compressed = Shared(entry.second.compressed);
        diff.expanded = OwnedRegion(state, entry.second.expanded);
    }
    for (const auto& entry : regions)
        copy->regions[entry.first] = OwnedRegion(state, entry.second);
    return copy;
}

lmSceneRegion* lmSceneRegion::Tidemod_Fork(lmForkState& state, lmSceneRegion* target)
{
    lmClassFork<lmSceneRegion> fork(state, this, target, [&] { return new lmSceneRegion(state); });
    if (!fork.Fill())
        return fork.Copy();
    lmSceneRegion* copy = fork.Copy();
    copy->x = x;
    copy->y = y;
    copy->segmentsPerSide = segmentsPerSide;
    copy->cellCount = cellCount;
    copy->dirty = dirty;
    copy->scene = SceneOf(state, scene);
    copy->backdropBlob = Shared(backdropBlob);
    copy->backdrop = backdrop ? backdrop->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy->backdrop)
        state.Owned(copy->backdrop);
    copy->blobs.reserve(blobs.size());
    // Null slots are pushed too, so that a blob keeps its index, which stands for its cell.
    for (lmImmutableRefBuffer* blob : blobs)
        copy->blobs.push_back(Shared(blob));
    // The streaming state's copy owns these: its windows hold them too.
    copy->loaded.reserve(loaded.size());
    // Unlike the backdrop, these forks are not handed to state.Owned here. Empty cells stay null
    // to keep the indices in step with the source.
    for (lmSceneSegment* segment : loaded)
        copy->loaded.push_back(segment ? segment->Tidemod_Fork(state, nullptr) : nullptr);
    return copy;
}
