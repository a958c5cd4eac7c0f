// The streaming state's save-state record (directory kind 8) with its
// segment map, and the segments queued for unloading.
//
// Those segments are no window's any more but not yet written into their
// diff regions: a state without them would lose their changes, and an entity
// filed in one would point at a segment nothing owns. When there are any,
// their count and ids follow the windows' cells; a state without them keeps
// the record's fields exactly, and the reader knows which it holds by where
// the record ends (the next record of the directory).
#include "streaming/lmSceneStreaming.h"

#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "script/lmCheckpointReads.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"

#include <unordered_set>

#include <string>

namespace {

// Windows are at most this many segments a side (set_stream_sizes).
constexpr uint32_t kMaxSide = uint32_t(lmSceneStreaming::kMaxWindow);
// The fixed sizes of the level grid that every record carries.
constexpr uint32_t kSegmentTiles = 16;
constexpr uint32_t kRegionSegments = 16;
// Tile layers of a level: a layer index is a byte in the level files.
constexpr uint32_t kMaxLayers = 256;

} // namespace

// ---- the segment map ----------------------------------------------------------------

void lmSegmentMap::Tidemod_SaveState(lmCheckpoint& c) const
{
    c.write(uint32_t(streamWidth));
    c.write(uint32_t(windowSide));
    c.write(int32_t(centres.size()));
    for (const auto& centre : centres) {
        c.write(int32_t(centre.first));
        c.write(int32_t(centre.second));
    }
    const size_t cells = size_t(windowSide) * windowSide;
    for (const auto& window : windows) {
        for (size_t i = 0; i < cells; ++i)
            c.writeObject(i < window.size() ? window[i] : nullptr);
    }
}

bool lmSegmentMap::Tidemod_LoadState(lmCheckpoint& c)
{
    uint32_t width, side;
    int32_t count;
    if (!c.read(width) || !c.read(side) || !c.read(count))
        return false;
    if (width < 1 || width > kMaxSide || side < 1 || side > kMaxSide)
        return c.Refuse("Save state refused: segment windows of " + std::to_string(width) + " and " +
                        std::to_string(side) + " segments a side; windows take 1 to " + std::to_string(kMaxSide));
    const uint32_t n = count > 0 ? uint32_t(count) : 0;
    const uint64_t cells = uint64_t(side) * side;
    if (uint64_t(n) * (8 + cells * 4) > c.Remaining())
        return c.Short();
    Centres readCentres(n);
    for (auto& centre : readCentres) {
        int32_t x, y;
        if (!c.read(x) || !c.read(y))
            return false;
        centre = {x, y};
    }
    streamWidth = width;
    windowSide = side;
    centres.swap(readCentres);
    windows.assign(n, std::vector<lmSceneSegment*>(size_t(cells), nullptr));
    std::unordered_set<const lmCheckpointEntry*> mine;
    for (auto& window : windows) {
        for (lmSceneSegment*& cell : window) {
            lmCheckpointEntry* entry = nullptr;
            if (!c.readEntry(entry))
                return false;
            if (!entry)
                continue;
            if (entry->kind != kCheckpointSegment) {
                c.NoteFault("it names object " + std::to_string(entry->id) + ", which is no segment");
                return false;
            }
            // Windows share segments; no other owner may hold them.
            if (!mine.count(entry)) {
                if (!lmCheckpoint::Claim(*entry))
                    return c.Refuse("Save state refused: a segment in a window is held by another record too");
                mine.insert(entry);
            }
            cell = static_cast<lmSceneSegment*>(entry->object);
        }
    }
    return true;
}

// ---- the streaming state ------------------------------------------------------------

lmSceneStreaming::lmSceneStreaming(lmCheckpoint&)
    : scene(nullptr), tilesPerSegment(0), layerCount(0), segmentsPerRegion(0), regionManager(nullptr), stepWindow(0)
{
    // Owned from the start, so that a state given up half-read still finds
    // every segment its windows hold.
    map.owner = this;
}

void lmSceneStreaming::Tidemod_SaveState(lmCheckpoint& c)
{
    if (!c.BeginDynamicObject(kCheckpointStreaming, this))
        return;
    WriteQueuedReference(c, "lm_scene", scene);
    c.writeObject(regionManager);
    c.write(uint32_t(tilesPerSegment));
    c.write(uint32_t(layerCount));
    c.write(uint32_t(segmentsPerRegion));
    c.write(uint32_t(stepWindow));
    c.write(runningFilthTotal);
    c.write(runningFilthBlockTotal);
    c.write(int32_t(spareCounter));
    map.Tidemod_SaveState(c);
    if (!pendingUnload.empty()) {
        c.write(uint32_t(pendingUnload.size()));
        for (lmSceneSegment* s : pendingUnload)
            c.writeObject(s);
    }

    if (regionManager)
        regionManager->Tidemod_SaveState(c);
    for (lmSceneSegment* s : map.Order(true, true))
        s->Tidemod_SaveState(c);
    for (lmSceneSegment* s : pendingUnload)
        s->Tidemod_SaveState(c);
}

bool lmSceneStreaming::Tidemod_LoadState(lmCheckpoint& c)
{
    uint32_t tiles, layers, perRegion, step, spare;
    if (!LmReadEngineObject(c, "lm_scene", scene) ||
        !LmReadOwnedObject(c, kCheckpointRegionManager, regionManager) || !c.read(tiles) || !c.read(layers) ||
        !c.read(perRegion) || !c.read(step) || !c.read(runningFilthTotal) || !c.read(runningFilthBlockTotal) ||
        !c.read(spare))
        return false;
    // The level grid's sizes are fixed; windows as set_stream_sizes allows.
    if (!regionManager)
        return c.Refuse("Save state refused: a streaming state without its region manager");
    if (tiles != kSegmentTiles || perRegion != kRegionSegments)
        return c.Refuse("Save state refused: a streaming state of segments of " + std::to_string(tiles) +
                        " tiles and regions of " + std::to_string(perRegion) + " segments a side; a level's are " +
                        std::to_string(kSegmentTiles) + " and " + std::to_string(kRegionSegments));
    if (layers < 1 || layers > kMaxLayers)
        return c.Refuse("Save state refused: a streaming state of " + std::to_string(layers) +
                        " layers; a level has 1 to " + std::to_string(kMaxLayers));
    if (step > kMaxSide)
        return c.Refuse("Save state refused: a step window of " + std::to_string(step) + " segments; at most " +
                        std::to_string(kMaxSide));
    tilesPerSegment = tiles;
    layerCount = layers;
    segmentsPerRegion = perRegion;
    stepWindow = step;
    spareCounter = spare;
    map.owner = this;
    if (!map.Tidemod_LoadState(c))
        return false;

    // The record's own bytes tell whether the pending list is there.
    if (c.Remaining() == 0)
        return true;
    uint32_t pending;
    if (!c.read(pending) || uint64_t(pending) * 4 > c.Remaining())
        return false;
    pendingUnload.reserve(pending);
    for (uint32_t i = 0; i < pending; ++i) {
        lmSceneSegment* s = nullptr;
        // Owned here alone: not in a window, not twice.
        if (!LmReadOwnedObject(c, kCheckpointSegment, s))
            return false;
        if (!s)
            return c.Refuse("Save state refused: a streaming state queues no segment for unloading");
        pendingUnload.push_back(s);
    }
    return true;
}
