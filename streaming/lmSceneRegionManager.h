#pragma once
// The level held in memory, the only owner of stored segment blobs: the base
// regions (the level as its file has it, always expanded) and the diff
// regions (the changes since the level was loaded or since the last
// checkpoint, each as a region blob, expanded, or both), keyed by
// (x << 16) | (y & 0xFFFF) of their signed 16-bit coordinates and ordered by
// that key as an unsigned number, which is the order of regions in level
// files (x = -1 comes after every x >= 0). It also keeps the level hash and
// reads and writes level files, level diffs and save games.
#include "streaming/lmSceneLevelHash.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSceneRegionMetadata.h"

#include <cstdint>
#include <map>
#include <string>

class asIScriptObject;
class lmCheckpoint;
class lmForkState;
class lmDataCache;
class lmScene;
class lmSceneRegion;
class lmSceneStreaming;
struct lmEnumContext;

class lmSceneRegionManager {
public:
    // A level file's head without the base hash of a level diff.
    static constexpr uint32_t s_headerSize = 16;

    lmSceneRegionManager(lmScene* scene, uint32_t segmentsPerSide);
    // An empty manager for a save state to fill: no scene, zero hashes and
    // sizes, no regions (lmSceneRegionSaveState.cpp).
    explicit lmSceneRegionManager(lmCheckpoint& checkpoint);
    ~lmSceneRegionManager();
    lmSceneRegionManager(const lmSceneRegionManager&) = delete;
    lmSceneRegionManager& operator=(const lmSceneRegionManager&) = delete;

    // Creates "content" and "content/levels2" in the working directory when
    // they are missing.
    static void CreateDirectories();

    static uint32_t GetRegionIndex(int16_t x, int16_t y) { return uint32_t(uint16_t(x)) << 16 | uint16_t(y); }
    static void GetRegionCoordinates(uint32_t key, int16_t* x, int16_t* y)
    {
        *x = int16_t(uint16_t(key >> 16));
        *y = int16_t(uint16_t(key & 0xFFFF));
    }

    // ---- base regions ----------------------------------------------------------------
    // The base region at (x, y); created empty when create is set, else null.
    lmSceneRegion* GetRegion(int16_t x, int16_t y, bool create);
    lmSceneRegion* GetRegionAtSegment(int sx, int sy, bool create);
    // Stores a full blob (taken over) in the cell of segment (sx, sy).
    void UpdateSegment(uint8_t* blob, int sx, int sy);
    // The region blob of a base region, for the caller; null for none.
    uint8_t* GetRegionCompressed(int16_t x, int16_t y);
    void UnloadAll();
    // Keeps the region's backdrop changes as a diff and drops the region;
    // the caller has unloaded its live segments.
    void UnloadRegion(int16_t x, int16_t y);
    const std::map<uint32_t, lmSceneRegion*>& Regions() const { return regions; }

    // ---- diff regions ------------------------------------------------------------------
    // The expanded diff region at (x, y), expanded from its blob on first use;
    // without one, a new empty one when create is set, else null.
    lmSceneRegion* GetRegionDiff(int16_t x, int16_t y, bool create);
    lmSceneRegion* GetRegionDiffAtSegment(int sx, int sy, bool create);
    // Stores a diff blob (taken over, or null) in the cell of segment (sx, sy).
    void UpdateSegmentDiff(uint8_t* blob, int sx, int sy);
    // Makes a region blob (a malloc buffer, taken over) the stored blob of
    // the diff entry at (x, y); an expanded region there is left alone.
    void UpdateRegionDiff(uint8_t* blob, int16_t x, int16_t y);
    bool HasRegionDiff(int16_t x, int16_t y) const { return diffs.count(GetRegionIndex(x, y)) != 0; }
    void UnloadDiff();
    // Snapshots every expanded diff region as its entry's blob; returns false
    // (the old snapshot kept) when a region fails to compress.
    bool SaveCheckpoint();
    // Drops the expanded diff regions: they come back from the snapshots.
    void LoadCheckpoint();
    const std::map<uint32_t, lmSceneRegionMetadata>& Diffs() const { return diffs; }

    // ---- backdrops ------------------------------------------------------------------------
    void UpdateDirtyBackdrops();
    void ReloadBackdrops();
    void LoadBackdropDiff(int16_t x, int16_t y);
    // Refiles the backdrop props of the 5 x 5 regions around (x, y).
    void Update(int16_t x, int16_t y);

    // ---- merging, statistics, the collector ----------------------------------------------
    // Writes every diff region into the base regions, but for the cells of
    // segments that are live in streaming (their owner writes those).
    void ApplyDiff(lmSceneStreaming* streaming, uint32_t tilesPerSegment, uint32_t layerCount);
    // The argument is not used.
    lmSceneLevelStats GetLevelStats(uint32_t level);
    void EnumRefs(lmScene* scene, lmEnumContext* ctx);

    // ---- region blobs, level files and the hash ----------------------------------------
    // Reads a region blob into an empty region. A blob that does not hold
    // well-formed segment blobs for this level leaves the region empty and
    // dirty: false and one debug line.
    bool LoadRegionFromBinary(lmSceneRegion* region, const uint8_t* blob, uint32_t length);
    // A level file (diff false) or level diff (true) in a calloc buffer for
    // the caller, its length in *size; null and 0 when a region fails to
    // compress, and when what would be written is more than the reader takes
    // (the regions' stated lengths together), which *fault then says (when
    // fault is null, a debug line does). A null level object is written as
    // an empty record.
    uint8_t* SaveToBinary(uint32_t* size, bool diff, asIScriptObject* levelObject, std::string* fault = nullptr);
    // Reads a level file into the base regions or a level diff into the diff
    // entries (see lmSceneLevelFile.cpp); false, with one debug line unless
    // the version is too old, when the buffer is refused.
    bool LoadFromBinary(const uint8_t* data, uint32_t size, bool diff, asIScriptObject* levelObject);
    // Current and original hash as text (16 hex digits).
    std::string GetCurrentHash() const { return currentHash.Text(); }
    std::string GetOriginalHash() const { return originalHash.Text(); }
    // The current hash becomes (new0, new1) when it is (old0, old1).
    void ReplaceHash(uint32_t new0, uint32_t new1, uint32_t old0, uint32_t old1);

    // ---- save states (lmSceneRegionSaveState.cpp) -------------------------------------
    // The record (directory kind 7), then the records of the expanded diff
    // regions and of the base regions, in key order. Loading claims every
    // region it names: the manager owns them.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // A manager of a failed load that no scene took (lmSceneStreaming::Tidemod_Discard).
    void Tidemod_Discard();
    // Forks (lmSceneRegionFork.cpp): the same blobs, the forks of the
    // regions. Its streaming state's copy owns the copy.
    lmSceneRegionManager* Tidemod_Fork(lmForkState& state, lmSceneRegionManager* destination);

    // ---- files (lmSceneLevelFiles.cpp) ---------------------------------------------------
    bool LoadFromFile(asIScriptObject* levelObject);
    // False when the level file was not written (failures are logged, and
    // the file there is left as it was).
    bool SaveToFile(asIScriptObject* levelObject);
    bool LoadDiffFromFile(const std::string& name, asIScriptObject* levelObject, lmDataCache* cache);
    // False when nothing was stored (failures are logged).
    bool SaveDiffToFile(const std::string& name, asIScriptObject* levelObject, lmDataCache* cache);

    lmScene* scene;
    lmSceneLevelHash currentHash;
    lmSceneLevelHash originalHash;
    uint32_t segmentsPerSide;
    uint16_t backdropWindow = 5;

private:
    lmSceneRegion* NewRegion(int16_t x, int16_t y) const;
    // The entry's expanded region, expanding its blob when needed; null when
    // it has neither.
    lmSceneRegion* Expanded(uint32_t key, lmSceneRegionMetadata& entry);
    unsigned LayerCount() const;

    std::map<uint32_t, lmSceneRegionMetadata> diffs;
    std::map<uint32_t, lmSceneRegion*> regions;
};
