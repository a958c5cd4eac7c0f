// Moving level state between the loaded segments, the diff regions, the base
// regions and disk: saves merge everything into the base, checkpoints write
// the loaded segments' diffs and snapshot the diff regions, and reloads drop
// the loaded segments so that they stream in again from what is stored.
#include "streaming/lmSceneStreaming.h"

#include "core/lmImmutableRefBuffer.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"

#include <vector>

using lmWorldGrid::FloorDiv;
using lmWorldGrid::FloorMod;

namespace {

// Null when no queued entity will be filed in the segment. The pointer leads into arrivals, so the
// map must outlive its use.
const std::vector<lmEntity*>* ArrivingIn(const lmSceneStreaming::Arrivals& arrivals, lmSceneSegment* s)
{
    const auto it = arrivals.find(s);
    return it == arrivals.end() ? nullptr : &it->second;
}

// A copy of the map's order, so that Reload can destroy segments as it goes while DestroySegment
// clears their window cells.
std::vector<lmSceneSegment*> Loaded(lmSegmentMap& map)
{
    std::vector<lmSceneSegment*> out;
    for (lmSceneSegment* s : map.Order(false, true))
        out.push_back(s);
    return out;
}

} // namespace

void lmSceneStreaming::DestroySegment(lmSceneSegment* s)
{
    map.ClearSegment(s);
    if (lmSceneRegion* region = regionManager->GetRegionAtSegment(s->x, s->y, false)) {
        lmSceneSegment*& cell = region->LoadedSegment(region->GetSegmentIndex(s->x, s->y));
        // The cell is cleared only while it names this segment; another segment recorded there
        // stays.
        if (cell == s)
            cell = nullptr;
    }
    // The last tile look-up may have cached this segment, and the pointer would dangle after the
    // delete.
    InvalidateLookups();
    delete s;
}

void lmSceneStreaming::UpdateSegmentDiff(lmSceneSegment* s, const std::vector<lmEntity*>* arriving)
{
    // Signed, as segment coordinates can be negative: with 16 segments a side, x = -1 is local
    // cell 15 of region -1, and x = 17 is cell 1 of region 1.
    const int n = int(segmentsPerRegion);
    const int16_t rx = int16_t(FloorDiv(s->x, n)), ry = int16_t(FloorDiv(s->y, n));
    const uint8_t lx = uint8_t(FloorMod(s->x, n)), ly = uint8_t(FloorMod(s->y, n));
    const lmSceneRegion* base = regionManager->GetRegion(rx, ry, false);
    const lmImmutableRefBuffer* stored = base ? base->GetSegmentBlob(lx, ly) : nullptr;
    uint8_t* diff =
        s->SaveToBinary(lx, ly, stored ? stored->GetData() : nullptr, stored ? stored->GetSize() : 0, arriving);
    // Nothing to store and nothing stored before: no diff region is made.
    if (!diff && !regionManager->HasRegionDiff(rx, ry))
        return;
    // A null diff gets here when the region already has diffs; passing it on drops the cell's
    // earlier one, which would otherwise bring back changes since undone.
    regionManager->GetRegionDiff(rx, ry, true)->UpdateSegment(diff, s->x, s->y);
}

void lmSceneStreaming::WritePendingDiffs()
{
    // The queue is left as it is: the segments are written here but stay queued, to be destroyed
    // later.
    for (lmSceneSegment* s : pendingUnload)
        UpdateSegmentDiff(s);
}

void lmSceneStreaming::ResetTotals()
{
    runningFilthTotal = 0;
    runningFilthBlockTotal = 0;
    spareCounter = 0;
}

void lmSceneStreaming::Save()
{
    // The order matters: queued segments must be in the diff regions before ApplyDiff merges those
    // into the base, and the loaded segments go last so that their present state replaces what was
    // merged for their cells.
    WritePendingDiffs();
    regionManager->UpdateDirtyBackdrops();
    regionManager->ApplyDiff(this, tilesPerSegment, layerCount);
    SaveState();
}

void lmSceneStreaming::SaveState()
{
    const int n = int(segmentsPerRegion);
    const Arrivals arrivals = QueuedArrivals();
    for (lmSceneSegment* s : map.Order(false, true)) {
        const uint8_t lx = uint8_t(FloorMod(s->x, n)), ly = uint8_t(FloorMod(s->y, n));
        // With no stored blob to compare against, the segment is written in full, as the base
        // needs, not as a difference.
        regionManager->UpdateSegment(s->SaveToBinary(lx, ly, nullptr, 0, ArrivingIn(arrivals, s)), s->x, s->y);
    }
}

void lmSceneStreaming::SaveStateDiff()
{
    WritePendingDiffs();
    const Arrivals arrivals = QueuedArrivals();
    for (lmSceneSegment* s : map.Order(false, true))
        UpdateSegmentDiff(s, ArrivingIn(arrivals, s));
}

void lmSceneStreaming::SaveCheckpoint(bool writeSaveGame, const std::string& name, asIScriptObject* levelObject,
                                      lmDataCache* cache)
{
    // The diffs come first, or the snapshot and the save game would miss the latest changes of the
    // loaded segments.
    SaveStateDiff();
    regionManager->SaveCheckpoint();
    if (writeSaveGame)
        regionManager->SaveDiffToFile(name, levelObject, cache);
    ResetTotals();
}

void lmSceneStreaming::LoadCheckpoint()
{
    // Reload writes no segment diffs, so the diff regions restored here stay as the checkpoint had
    // them.
    regionManager->LoadCheckpoint();
    Reload();
}

bool lmSceneStreaming::LoadSaveGame(const std::string& name, asIScriptObject* levelObject, lmDataCache* cache)
{
    // The segments and old diffs are gone before the file is read, so a false result does not
    // bring the former state back.
    Reload();
    regionManager->UnloadDiff();
    return regionManager->LoadDiffFromFile(name, levelObject, cache);
}

void lmSceneStreaming::Reload()
{
    for (lmSceneSegment* s : Loaded(map)) {
        s->StreamOut();
        DestroySegment(s);
    }
    map.Clear();
    // Segments still queued for unloading belong to the state being left:
    // their diffs would land on the one being returned to.
    std::vector<lmSceneSegment*> queued;
    // The member is emptied before the first delete, so the queue never holds a destroyed segment.
    queued.swap(pendingUnload);
    for (lmSceneSegment* s : queued) {
        s->StreamOut();
        DestroySegment(s);
    }
    regionManager->ReloadBackdrops();
    ResetTotals();
}

void lmSceneStreaming::UnloadDiff()
{
    regionManager->UnloadDiff();
}

lmSceneLevelStats lmSceneStreaming::GetLevelStats(uint32_t level)
{
    return regionManager->GetLevelStats(level);
}

std::string lmSceneStreaming::GetCurrentHash() const
{
    return regionManager->GetCurrentHash();
}

std::string lmSceneStreaming::GetOriginalHash() const
{
    return regionManager->GetOriginalHash();
}

bool lmSceneStreaming::LoadLevel(asIScriptObject* levelObject)
{
    return regionManager->LoadFromFile(levelObject);
}

bool lmSceneStreaming::CompileLevel(asIScriptObject* levelObject)
{
    // Nothing is merged here: changes in loaded segments or diff regions must first be moved into
    // the base by Save().
    return regionManager->SaveToFile(levelObject);
}
