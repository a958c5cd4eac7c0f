// Forks of the streaming state and its segment map. A segment waiting to be
// unloaded is forked with the rest: it has left the windows but not yet been
// written into its diff region, so a copy without it would lose its changes,
// and an entity filed in it would point at a segment nothing owns.
#include "core/lmClassFork.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

namespace {

lmSceneSegment* OwnedSegment(lmForkState& state, lmSceneSegment* segment)
{
    lmSceneSegment* copy = segment ? segment->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy)
        state.Owned(copy);
    return copy;
}

} // namespace

void lmSegmentMap::Tidemod_Fork(lmForkState& state, lmSegmentMap& copy) const
{
    copy.streamWidth = streamWidth;
    copy.windowSide = windowSide;
    copy.centres = centres;
    copy.windows.assign(windows.size(), std::vector<lmSceneSegment*>());
    for (size_t w = 0; w < windows.size(); ++w) {
        copy.windows[w].reserve(windows[w].size());
        // A segment in several windows is one copy, owned once.
        for (lmSceneSegment* cell : windows[w])
            copy.windows[w].push_back(OwnedSegment(state, cell));
    }
}

lmSceneStreaming* lmSceneStreaming::Tidemod_Fork(lmForkState& state, lmSceneStreaming* target)
{
    lmClassFork<lmSceneStreaming> fork(state, this, target, [&] { return new lmSceneStreaming(state); });
    if (!fork.Fill())
        return fork.Copy();
    lmSceneStreaming* copy = fork.Copy();
    copy->tilesPerSegment = tilesPerSegment;
    copy->layerCount = layerCount;
    copy->segmentsPerRegion = segmentsPerRegion;
    copy->stepWindow = stepWindow;
    copy->runningFilthTotal = runningFilthTotal;
    copy->runningFilthBlockTotal = runningFilthBlockTotal;
    copy->spareCounter = spareCounter;
    if (scene) {
        copy->scene = scene->Tidemod_Fork(state, nullptr);
        if (copy->scene)
            copy->scene->Release();  // a back pointer: the kept list holds it
    }
    copy->regionManager = regionManager ? regionManager->Tidemod_Fork(state, nullptr) : nullptr;
    if (copy->regionManager)
        state.Owned(copy->regionManager);
    copy->map.owner = copy;
    map.Tidemod_Fork(state, copy->map);
    copy->pendingUnload.reserve(pendingUnload.size());
    for (lmSceneSegment* s : pendingUnload)
        if (lmSceneSegment* forked = OwnedSegment(state, s))
            copy->pendingUnload.push_back(forked);
    return copy;
}
