// Save-state records of the region manager (directory kind 7) and of regions
// (kind 6). Regions belong to their manager and backdrop segments to their
// region; the segments loaded from a region's cells belong to the streaming
// state's windows, so a region only points at them.
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"

#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "core/lmImmutableRefBuffer.h"
#include "script/lmCheckpointReads.h"
#include "streaming/lmSceneSegment.h"

#include <string>

namespace {

// The level grid's fixed sizes: segments per region side and cells.
constexpr uint32_t kRegionSide = 16;
constexpr uint32_t kRegionCells = kRegionSide * kRegionSide;
// The backdrop window is walked every frame, side x side regions; it is 5
// unless a state says otherwise, and no state may make it cost more.
constexpr int16_t kMaxBackdropWindow = 16;

// The hash's two words as their bytes in memory, word 0 first.
void WriteHash(lmCheckpoint& c, const lmSceneLevelHash& hash)
{
    for (uint32_t word : {hash.word0, hash.word1})
        for (int i = 0; i < 4; ++i)
            c.write(uint8_t(word >> (8 * i)));
}

bool ReadHash(lmCheckpoint& c, lmSceneLevelHash& hash)
{
    uint32_t words[2] = {};
    for (uint32_t& word : words) {
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!c.read(b))
                return false;
            word |= uint32_t(b) << (8 * i);
        }
    }
    hash = {words[0], words[1]};
    return true;
}

// Keys come in ascending order, each once: a key met again would leave the
// region it named before with no owner.
bool NextKey(lmCheckpoint& c, bool first, uint32_t& key)
{
    const uint32_t previous = key;
    if (!c.read(key))
        return false;
    return first || key > previous ||
           c.Refuse("Save state refused: a region manager's region keys are not in ascending order, each once");
}

} // namespace

// ---- the region manager -----------------------------------------------------------------

lmSceneRegionManager::lmSceneRegionManager(lmCheckpoint&) : scene(nullptr), segmentsPerSide(0), backdropWindow(0) {}

void lmSceneRegionManager::Tidemod_SaveState(lmCheckpoint& c)
{
    if (!c.BeginDynamicObject(kCheckpointRegionManager, this))
        return;
    WriteQueuedReference(c, "lm_scene", scene);
    WriteHash(c, currentHash);
    WriteHash(c, originalHash);
    c.write(segmentsPerSide);
    c.write(int16_t(backdropWindow));
    c.write(int32_t(diffs.size()));
    for (const auto& entry : diffs) {
        c.write(entry.first);
        c.write(entry.second.compressed);
        c.writeObject(entry.second.expanded);
    }
    c.write(int32_t(regions.size()));
    for (const auto& entry : regions) {
        c.write(entry.first);
        c.writeObject(entry.second);
    }

    for (const auto& entry : diffs) {
        if (entry.second.expanded)
            entry.second.expanded->Tidemod_SaveState(c);
    }
    for (const auto& entry : regions)
        entry.second->Tidemod_SaveState(c);
}

bool lmSceneRegionManager::Tidemod_LoadState(lmCheckpoint& c)
{
    int16_t window;
    int32_t count;
    if (!LmReadEngineObject(c, "lm_scene", scene) || !ReadHash(c, currentHash) || !ReadHash(c, originalHash) ||
        !c.read(segmentsPerSide) || !c.read(window) || !c.read(count))
        return false;
    if (segmentsPerSide != kRegionSide)
        return c.Refuse("Save state refused: a region manager of " + std::to_string(segmentsPerSide) +
                        " segments a side; a level's regions are " + std::to_string(kRegionSide));
    if (window < 0 || window > kMaxBackdropWindow)
        return c.Refuse("Save state refused: a backdrop window of " + std::to_string(window) + " regions; at most " +
                        std::to_string(kMaxBackdropWindow));
    backdropWindow = uint16_t(window);

    // Key, empty buffer and id: 12 bytes at least per diff region.
    uint32_t n = count > 0 ? uint32_t(count) : 0;
    if (uint64_t(n) * 12 > c.Remaining())
        return false;
    uint32_t key = 0;
    for (uint32_t i = 0; i < n; ++i) {
        lmImmutableRefBuffer* blob = nullptr;
        lmSceneRegion* expanded = nullptr;
        if (!NextKey(c, i == 0, key) || !c.read(blob))
            return false;
        if (!LmReadOwnedObject(c, kCheckpointRegion, expanded)) {
            if (blob)
                blob->Release();
            return false;
        }
        diffs[key] = {blob, expanded};
    }

    if (!c.read(count))
        return false;
    n = count > 0 ? uint32_t(count) : 0;
    if (uint64_t(n) * 8 > c.Remaining())
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        lmSceneRegion* region = nullptr;
        // A base region is always there once keyed.
        if (!NextKey(c, i == 0, key) || !LmReadOwnedObject(c, kCheckpointRegion, region))
            return false;
        if (!region)
            return c.Refuse("Save state refused: a base region key names no region");
        regions[key] = region;
    }
    return true;
}

void lmSceneRegionManager::Tidemod_Discard()
{
    for (auto& entry : regions)
        entry.second->Tidemod_Discard();
    for (auto& entry : diffs) {
        if (entry.second.expanded)
            entry.second.expanded->Tidemod_Discard();
    }
}

// ---- regions ------------------------------------------------------------------------------

lmSceneRegion::lmSceneRegion(lmCheckpoint&) : scene(nullptr), segmentsPerSide(0), cellCount(0), backdrop(nullptr) {}

void lmSceneRegion::Tidemod_SaveState(lmCheckpoint& c)
{
    if (!c.BeginDynamicObject(kCheckpointRegion, this))
        return;
    WriteQueuedReference(c, "lm_scene", scene);
    c.write(x);
    c.write(y);
    c.write(segmentsPerSide);
    c.write(cellCount);
    c.write(dirty);
    c.writeObject(backdrop);
    c.write(backdropBlob);
    for (const lmImmutableRefBuffer* blob : blobs)
        c.write(blob);
    for (const lmSceneSegment* s : loaded)
        c.writeObject(s);

    if (backdrop)
        backdrop->Tidemod_SaveState(c);
    for (lmSceneSegment* s : loaded) {
        if (s)
            s->Tidemod_SaveState(c);
    }
}

bool lmSceneRegion::Tidemod_LoadState(lmCheckpoint& c)
{
    uint32_t side, cells;
    if (!LmReadEngineObject(c, "lm_scene", scene) || !c.read(x) || !c.read(y) || !c.read(side) || !c.read(cells) ||
        !c.read(dirty))
        return false;
    if (side != kRegionSide || cells != kRegionCells)
        return c.Refuse("Save state refused: a region of " + std::to_string(side) + " segments a side and " +
                        std::to_string(cells) + " cells; a level's regions are " + std::to_string(kRegionSide) +
                        " and " + std::to_string(kRegionCells));
    // Every region has its backdrop segment.
    if (!LmReadOwnedObject(c, kCheckpointSegment, backdrop))
        return false;
    if (!backdrop)
        return c.Refuse("Save state refused: a region without its backdrop segment");
    if (!c.read(backdropBlob))
        return false;
    segmentsPerSide = side;
    cellCount = cells;
    blobs.assign(cells, nullptr);
    loaded.assign(cells, nullptr);
    for (lmImmutableRefBuffer*& blob : blobs)
        if (!c.read(blob))
            return false;
    for (lmSceneSegment*& s : loaded)
        if (!LmReadKindObject(c, kCheckpointSegment, s))
            return false;
    return true;
}

void lmSceneRegion::Tidemod_Discard()
{
    if (backdrop)
        backdrop->Tidemod_Discard();
}
