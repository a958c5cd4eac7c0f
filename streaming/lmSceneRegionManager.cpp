/*
 * Holds a level as two maps, base regions and the changes to them, and moves data between stored
 * blobs and expanded regions. Segment coordinates are floor-divided into region coordinates,
 * packed into a key and looked up, with a region made on request. A diff entry is expanded by the
 * first access that needs its contents, turned back into a blob by SaveCheckpoint and stripped of
 * its expanded region by LoadCheckpoint, so changes made between the two calls are dropped.
 * ApplyDiff merges the diffs into the base blobs but leaves the diff entries in place. Both maps
 * own their regions through raw pointers, freed by the unload methods.
 */
#include "streaming/lmSceneRegionManager.h"

#include "core/HackCout.h"
#include "core/LmUserDirectory.h"
#include "core/lmImmutableRefBuffer.h"
#include "scene/lmScene.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"

#include <cstdlib>

// A side of 0 becomes 1, since the segment lookups divide by it.
lmSceneRegionManager::lmSceneRegionManager(lmScene* owner, uint32_t perSide)
    : scene(owner), segmentsPerSide(perSide ? perSide : 1)
{
    CreateDirectories();
}

lmSceneRegionManager::~lmSceneRegionManager()
{
    UnloadAll();
    UnloadDiff();
}

void lmSceneRegionManager::CreateDirectories()
{
    LmCreatePath("content");
    LmCreatePath("content/levels2");
}

// The region is not filed in either map: the caller must store it in one, or nothing will delete
// it.
lmSceneRegion* lmSceneRegionManager::NewRegion(int16_t x, int16_t y) const
{
    auto* region = new lmSceneRegion(scene, segmentsPerSide);
    region->SetX(x);
    region->SetY(y);
    return region;
}

unsigned lmSceneRegionManager::LayerCount() const
{
    return scene ? scene->GetLayerCount() : 256;
}

// ---- base regions ---------------------------------------------------------------------

lmSceneRegion* lmSceneRegionManager::GetRegion(int16_t x, int16_t y, bool create)
{
    const uint32_t key = GetRegionIndex(x, y);
    const auto it = regions.find(key);
    if (it != regions.end())
        return it->second;
    if (!create)
        return nullptr;
    lmSceneRegion* region = NewRegion(x, y);
    regions.emplace(key, region);
    return region;
}

lmSceneRegion* lmSceneRegionManager::GetRegionAtSegment(int sx, int sy, bool create)
{
    const int n = int(segmentsPerSide);
    // Rounding down matters for negative coordinates: with n = 16, segment -1 belongs to region
    // -1, while plain C++ division would put it in region 0.
    return GetRegion(int16_t(lmWorldGrid::FloorDiv(sx, n)), int16_t(lmWorldGrid::FloorDiv(sy, n)), create);
}

void lmSceneRegionManager::UpdateSegment(uint8_t* blob, int sx, int sy)
{
    GetRegionAtSegment(sx, sy, true)->UpdateSegment(blob, sx, sy);
}

uint8_t* lmSceneRegionManager::GetRegionCompressed(int16_t x, int16_t y)
{
    lmSceneRegion* region = GetRegion(x, y, false);
    return region ? region->GetCompressedBinary() : nullptr;
}

void lmSceneRegionManager::UnloadAll()
{
    for (auto& entry : regions)
        delete entry.second;
    regions.clear();
}

void lmSceneRegionManager::UnloadRegion(int16_t x, int16_t y)
{
    const auto it = regions.find(GetRegionIndex(x, y));
    if (it == regions.end())
        return;
    lmSceneRegion* region = it->second;
    const lmImmutableRefBuffer* base = region->GetBackdropBlob();
    // The backdrop is saved against the region's stored backdrop blob, or against nothing when
    // there is none. This has to come before the delete, as both the segment and the base data
    // belong to the region.
    uint8_t* diff =
        region->GetBackdropSegment()->SaveToBinary(0, 0, base ? base->GetData() : nullptr, base ? base->GetSize() : 0);
    GetRegionDiff(x, y, true)->UpdateBackdropSegment(diff);
    delete region;
    // The iterator is still valid here because GetRegionDiff changes only the diffs map.
    regions.erase(it);
}

// ---- diff regions ----------------------------------------------------------------------

lmSceneRegion* lmSceneRegionManager::Expanded(uint32_t key, lmSceneRegionMetadata& entry)
{
    // An expanded region wins over the blob, which may be an older snapshot. An entry with neither
    // gives null.
    if (entry.expanded || !entry.compressed)
        return entry.expanded;
    int16_t x, y;
    GetRegionCoordinates(key, &x, &y);
    entry.expanded = NewRegion(x, y);
    // The result is not checked: a refused blob leaves an empty region in the entry, and later
    // calls return that region without reading the blob again.
    LoadRegionFromBinary(entry.expanded, entry.compressed->GetData(), entry.compressed->GetSize());
    return entry.expanded;
}

lmSceneRegion* lmSceneRegionManager::GetRegionDiff(int16_t x, int16_t y, bool create)
{
    const uint32_t key = GetRegionIndex(x, y);
    const auto it = diffs.find(key);
    if (it != diffs.end()) {
        if (lmSceneRegion* region = Expanded(key, it->second))
            return region;
    }
    if (!create)
        return nullptr;
    // Reached when the key is missing and also when its entry has neither blob nor region, as
    // after LoadCheckpoint on an entry without a snapshot. Indexing covers both cases.
    lmSceneRegionMetadata& entry = diffs[key];
    entry.expanded = NewRegion(x, y);
    return entry.expanded;
}

lmSceneRegion* lmSceneRegionManager::GetRegionDiffAtSegment(int sx, int sy, bool create)
{
    const int n = int(segmentsPerSide);
    return GetRegionDiff(int16_t(lmWorldGrid::FloorDiv(sx, n)), int16_t(lmWorldGrid::FloorDiv(sy, n)), create);
}

void lmSceneRegionManager::UpdateSegmentDiff(uint8_t* blob, int sx, int sy)
{
    GetRegionDiffAtSegment(sx, sy, true)->UpdateSegment(blob, sx, sy);
}

// Creates the entry if needed, even for a null blob. If an expanded region exists, Expanded keeps
// returning it, and the new blob is read only after LoadCheckpoint has dropped that region.
void lmSceneRegionManager::UpdateRegionDiff(uint8_t* blob, int16_t x, int16_t y)
{
    lmSceneRegionMetadata& entry = diffs[GetRegionIndex(x, y)];
    if (entry.compressed)
        entry.compressed->Release();
    entry.compressed = nullptr;
    if (blob) {
        uint32_t size = 0;
        // A region blob starts with its own total length, lowest byte first: bytes 10 02 00 00
        // (hex) give 0x210, or 528. Shifting byte by byte makes the result independent of the
        // machine's byte order.
        for (int i = 0; i < 4; ++i)
            size |= uint32_t(blob[i]) << (8 * i);
        entry.compressed = lmImmutableRefBuffer::WrapBuffer(blob, size);
    }
}

void lmSceneRegionManager::UnloadDiff()
{
    for (auto& entry : diffs) {
        if (entry.second.compressed)
            entry.second.compressed->Release();
        delete entry.second.expanded;
    }
    diffs.clear();
}

bool lmSceneRegionManager::SaveCheckpoint()
{
    bool ok = true;
    for (auto& entry : diffs) {
        lmSceneRegionMetadata& diff = entry.second;
        // An entry without an expanded region has had no changes since its blob was stored, so the
        // blob is still current.
        if (!diff.expanded)
            continue;
        bool failed = false;
        // The flag is needed because a null blob is also a valid result. Null without failure
        // clears the snapshot; a failure keeps the old one, and the loop goes on with the other
        // regions.
        uint8_t* blob = diff.expanded->GetCompressedBinary(&failed);
        if (failed) {
            ok = false;
            continue;
        }
        if (diff.compressed)
            diff.compressed->Release();
        diff.compressed = nullptr;
        if (blob) {
            uint32_t size = 0;
            for (int i = 0; i < 4; ++i)
                size |= uint32_t(blob[i]) << (8 * i);
            diff.compressed = lmImmutableRefBuffer::WrapBuffer(blob, size);
        }
    }
    return ok;
}

// Pointers obtained earlier from GetRegionDiff dangle after this. Entries that had no snapshot
// stay in the map with both pointers null, so HasRegionDiff still reports them.
void lmSceneRegionManager::LoadCheckpoint()
{
    for (auto& entry : diffs) {
        delete entry.second.expanded;
        entry.second.expanded = nullptr;
    }
}

// ---- backdrops ------------------------------------------------------------------------------

void lmSceneRegionManager::UpdateDirtyBackdrops()
{
    for (auto& entry : regions) {
        lmSceneRegion* region = entry.second;
        // Saved with no base data, unlike in UnloadRegion, because the result replaces the
        // region's stored backdrop blob and is not a diff. This runs for every base region,
        // whatever its dirty flag says.
        region->UpdateBackdropSegment(region->GetBackdropSegment()->SaveToBinary(0, 0, nullptr, 0));
    }
}

void lmSceneRegionManager::ReloadBackdrops()
{
    for (auto& entry : regions)
        entry.second->LoadBackdropSegment();
}

void lmSceneRegionManager::LoadBackdropDiff(int16_t x, int16_t y)
{
    lmSceneRegion* region = GetRegion(x, y, false);
    if (!region)
        return;
    const uint32_t key = GetRegionIndex(x, y);
    const auto it = diffs.find(key);
    if (it == diffs.end())
        return;
    lmSceneRegion* diff = Expanded(key, it->second);
    // The change is read on top of what the live backdrop segment holds, so the base backdrop must
    // be loaded before this call.
    if (const lmImmutableRefBuffer* blob = diff ? diff->GetBackdropBlob() : nullptr)
        region->GetBackdropSegment()->LoadFromBinary(blob->GetData(), blob->GetSize());
}

void lmSceneRegionManager::Update(int16_t x, int16_t y)
{
    const int w = backdropWindow;
    const int h = w / 2;
    // With a window of 5, h is 2 and the rows run from y - 2 to y + 2. An even window reaches one
    // region less on the far side: 4 gives y - 2 to y + 1. A window of 0 visits nothing.
    for (int r = y - h; r < y - h + w; ++r) {
        for (int c = x - h; c < x - h + w; ++c) {
            if (lmSceneRegion* region = GetRegion(int16_t(c), int16_t(r), false))
                region->UpdateBackdropProps(this);
        }
    }
}

// ---- merging, statistics, the collector -------------------------------------------------

void lmSceneRegionManager::ApplyDiff(lmSceneStreaming* streaming, uint32_t tilesPerSegment, uint32_t layerCount)
{
    const int n = int(segmentsPerSide);
    for (auto& entry : diffs) {
        lmSceneRegion* diff = Expanded(entry.first, entry.second);
        if (!diff)
            continue;
        int16_t x, y;
        GetRegionCoordinates(entry.first, &x, &y);
        // Created when missing, so that changes to a region the level did not have get a place.
        // The insertion goes into the regions map and does not disturb the loop over diffs.
        lmSceneRegion* base = GetRegion(x, y, true);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const lmImmutableRefBuffer* change = diff->GetSegmentBlob(i, j);
                if (!change)
                    continue;
                // The reverse of the lookup in GetRegionAtSegment: with n = 16, cell 15 of region
                // -1 is segment 15 - 16 = -1.
                const int sx = i + n * x, sy = j + n * y;
                // A live segment carries the diff's changes already.
                if (streaming && streaming->GetSegment(sx, sy))
                    continue;
                lmSceneSegment merged(scene, sx, sy, tilesPerSegment, layerCount);
                if (const lmImmutableRefBuffer* stored = base->GetSegmentBlob(i, j))
                    merged.LoadFromBinary(stored->GetData(), stored->GetSize());
                // The change is read after the stored blob so that it lands on top of it. Without
                // a stored blob it is read into the newly made segment.
                merged.LoadFromBinary(change->GetData(), change->GetSize());
                base->UpdateSegment(merged.SaveToBinary(uint8_t(i), uint8_t(j), nullptr, 0), i, j);
            }
        }
        if (const lmImmutableRefBuffer* change = diff->GetBackdropBlob()) {
            lmSceneSegment merged(scene, x, y, lmSceneSegment::kBackdropSide, 1);
            if (const lmImmutableRefBuffer* stored = base->GetBackdropBlob())
                merged.LoadFromBinary(stored->GetData(), stored->GetSize());
            merged.LoadFromBinary(change->GetData(), change->GetSize());
            // Only the stored blob is replaced; the base region's live backdrop segment is not
            // touched here.
            base->UpdateBackdropSegment(merged.SaveToBinary(0, 0, nullptr, 0));
        }
    }
}

lmSceneLevelStats lmSceneRegionManager::GetLevelStats(uint32_t level)
{
    lmSceneLevelStats stats;
    for (auto& entry : regions) {
        entry.second->AddLevelStatsTotal(level, &stats);
        // Looking up the diff may expand its blob, so gathering statistics can allocate regions.
        // The coordinates come from the base regions, so a diff region is counted only where a
        // base region exists.
        if (lmSceneRegion* diff = GetRegionDiff(entry.second->x, entry.second->y, false))
            diff->AddLevelStats(level, &stats);
    }
    return stats;
}

void lmSceneRegionManager::EnumRefs(lmScene* s, lmEnumContext* ctx)
{
    // A region of a save state given up half-read may lack its backdrop.
    auto walk = [&](lmSceneRegion* region) {
        if (lmSceneSegment* backdrop = region ? region->GetBackdropSegment() : nullptr)
            backdrop->EnumRefs(s, ctx);
    };
    for (auto& entry : regions)
        walk(entry.second);
    // Entries held only as a blob have a null region here, which walk skips.
    for (auto& entry : diffs)
        walk(entry.second.expanded);
}

void lmSceneRegionManager::ReplaceHash(uint32_t new0, uint32_t new1, uint32_t old0, uint32_t old1)
{
    // Both words must match, otherwise nothing changes. The original hash is left alone in either
    // case.
    if (currentHash.word0 == old0 && currentHash.word1 == old1)
        currentHash = {new0, new1};
}
