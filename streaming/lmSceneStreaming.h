#pragma once
// The level streaming of one scene: the segment map with its windows around
// the cameras, the regions, the segments waiting to be unloaded, the filing
// of streamed entities and props, the entity lists the scripts step and
// draw, and the level's running filth totals.
//
// update() loads the segments that enter the windows and queues those that
// leave; process_pending() writes the queued ones' differences from their
// stored blobs into the diff regions and destroys them. A position loaded
// again before that gets its queued segment back as it stands, unsaved
// changes and all, and it is not streamed in a second time.
//
// Level storage: saves and checkpoints write the queued segments' diffs
// before anything else; reloads (and every load) destroy them unwritten,
// as their changes belong to the state being left. Entities still queued to
// be filed are written with the segment that will hold them, and those
// queued for removal are not written at all.
#include "core/lmRectangle.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSegmentMap.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class asIScriptObject;
class lmCamera;
class lmCheckpoint;
class lmForkState;
class lmDataCache;
class lmEntity;
class lmScene;
class lmSceneProp;
class lmSceneRegion;
class lmSceneRegionManager;
class lmSceneSegment;
struct lmEnumContext;

class lmSceneStreaming {
public:
    static constexpr int kMaxWindow = 256;

    lmSceneStreaming(lmScene* scene, unsigned tilesPerSegment, unsigned layerCount);
    // An empty streaming state for a save state to fill: no scene or region
    // manager, every count 0 (lmSceneStreamingSaveState.cpp).
    explicit lmSceneStreaming(lmCheckpoint& checkpoint);
    // Destroys every loaded and queued segment without writing anything.
    ~lmSceneStreaming();
    lmSceneStreaming(const lmSceneStreaming&) = delete;
    lmSceneStreaming& operator=(const lmSceneStreaming&) = delete;

    // ---- per frame -------------------------------------------------------------
    void Update(const std::vector<std::pair<int, int>>& centres);
    void ProcessPending();
    // Callers keep width in 1..256 and step in 0..256 (the scene refuses
    // anything else).
    void SetStreamSizes(int width, int step);
    int GetStepWindow() const { return int(stepWindow); }

    // ---- segments ----------------------------------------------------------------
    // The loaded segment at (x, y), loading it when needed; created tells
    // whether this call made it. Null only when its region does not exist and
    // create is false.
    lmSceneSegment* LoadSegment(int x, int y, bool create, bool* created = nullptr);
    void UnloadSegment(lmSceneSegment* segment);
    lmSceneSegment* GetSegment(int x, int y) { return map.GetSegment(x, y); }
    lmSceneSegment* GetSegmentAtTile(int x, int y, unsigned layer);
    // The smallest box of segment coordinates holding every loaded segment;
    // false when none is loaded.
    bool GetLoadedBounds(int* x0, int* y0, int* x1, int* y1) const;
    lmSceneRegion* GetRegion(short x, short y, bool create);
    lmSceneSegment* GetBackdropSegmentAt(float x, float y);
    void EnumRefs(lmScene* scene, lmEnumContext* ctx);
    // Called by the segment map.
    unsigned NewPassStamp() { return ++passStamp; }
    void Retire(lmSceneSegment* segment);
    void InvalidateLookups() { lastSegment = nullptr; }

    // ---- entities and props ----------------------------------------------------------
    void AddEntityToSegment(lmEntity* entity);
    // The loaded segment AddEntityToSegment files the entity in now, or
    // null; misses counts the candidates tried before it that are not loaded.
    lmSceneSegment* FilingSegment(lmEntity* entity, int* misses = nullptr);
    // The scene's entities queued to be filed, by the loaded segment each
    // will be filed in: saves write them with that segment.
    using Arrivals = std::unordered_map<lmSceneSegment*, std::vector<lmEntity*>>;
    Arrivals QueuedArrivals();
    void RemoveEntity(lmEntity* entity);
    void AddPropToSegment(lmSceneProp* prop);
    void RemoveProp(lmSceneProp* prop);
    void AddBackdropProp(lmSceneProp* prop);
    void RemoveBackdropProp(lmSceneProp* prop);
    // With a reference for the caller, or null.
    lmSceneProp* GetPropByUid(unsigned uid);
    // The prop hit test of every loaded segment, then of the backdrop
    // segments of the 6 x 6 regions around camera 0's region.
    void GetPropCollision(const lmRectangle<float>& rect);

    // ---- prepared lists ------------------------------------------------------------
    int PrepareAll();
    int PrepareStep();
    int PrepareDraw(const lmCamera& camera);
    int PrepareStreamOut();

    // ---- totals --------------------------------------------------------------------
    // The totals add modulo 2^32: a save state may set them to any 32-bit
    // value, and a sum that passes an end of the int range wraps round to
    // the other rather than overflowing.
    void UpdateRunningFilthTotal(int delta) { runningFilthTotal = WrappingSum(runningFilthTotal, delta); }
    void UpdateRunningFilthBlockTotal(int delta)
    {
        runningFilthBlockTotal = WrappingSum(runningFilthBlockTotal, delta);
    }
    int GetRunningFilthTotal() const { return runningFilthTotal; }
    int GetRunningFilthBlockTotal() const { return runningFilthBlockTotal; }

    // ---- level storage (lmSceneStreamingLevel.cpp) -------------------------------
    // The segment's differences from the stored blob of its cell, into its
    // diff region (an earlier diff of the cell goes when there are none).
    // arriving: the queued entities that will be filed in it.
    void UpdateSegmentDiff(lmSceneSegment* segment, const std::vector<lmEntity*>* arriving = nullptr);
    // Backdrops, diff regions and loaded segments merged into the base.
    void Save();
    // The loaded segments written in full into the base regions.
    void SaveState();
    // Every loaded segment's diff into the diff regions.
    void SaveStateDiff();
    // A checkpoint: the diffs, snapshots of the diff regions, and when asked
    // the save game name. The running totals return to 0.
    void SaveCheckpoint(bool writeSaveGame, const std::string& name, asIScriptObject* levelObject,
                        lmDataCache* cache);
    void LoadCheckpoint();
    bool LoadSaveGame(const std::string& name, asIScriptObject* levelObject, lmDataCache* cache);
    // Loaded and queued segments destroyed unwritten, the windows cleared,
    // the backdrops rebuilt from their blobs, the running totals 0.
    void Reload();
    void UnloadDiff();
    lmSceneLevelStats GetLevelStats(uint32_t level);
    std::string GetCurrentHash() const;
    std::string GetOriginalHash() const;
    bool LoadLevel(asIScriptObject* levelObject);
    // Writes the base regions as the level file; false when nothing was
    // written (lmSceneRegionManager::SaveToFile).
    bool CompileLevel(asIScriptObject* levelObject);
    uint32_t GetSpareCounter() const { return spareCounter; }

    // ---- save states (lmSceneStreamingSaveState.cpp, lmSceneStreamingLoadCheck.cpp)
    // The record (directory kind 8), then the region manager's and every
    // loaded segment's. Segments queued for unloading are written after the
    // windows (their ids after the windows' cells, only when there are any),
    // so that their changes, and the entities filed in them, come back.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Once the whole state is read: what this state owns agrees with what
    // points at it (the scene, the regions' cells, the segments of the
    // entities its segments list), its fixed sizes are the level's, and the
    // scene takes its layer count.
    bool CheckLoaded(lmCheckpoint& checkpoint);
    // A state of a failed load that no scene took: what its segments point
    // at becomes theirs, their scene is forgotten, and it can be deleted.
    void Tidemod_Discard();
    // Forks (lmSceneStreamingFork.cpp): the windows hold the forks of their
    // segments, and the segments waiting to be unloaded are forked with
    // them, changes and all. Its scene's copy owns the copy.
    lmSceneStreaming* Tidemod_Fork(lmForkState& state, lmSceneStreaming* destination);

    lmSegmentMap& GetMap() { return map; }
    lmSceneRegionManager* GetRegionManager() const { return regionManager; }
    const std::vector<lmSceneSegment*>& GetPendingUnload() const { return pendingUnload; }

private:
    static int32_t WrappingSum(int32_t total, int32_t delta)
    {
        return int32_t(uint32_t(total) + uint32_t(delta));
    }
    // Destroys one segment that is leaving: its emitters and uncommitted
    // filth changes dropped, its windows' cells and region cell cleared.
    void DestroySegment(lmSceneSegment* segment);
    void WritePendingDiffs();
    void ResetTotals();

    lmScene* scene;
    lmSegmentMap map;
    unsigned tilesPerSegment;
    unsigned layerCount;
    unsigned segmentsPerRegion = 16;
    unsigned passStamp = 0;
    std::vector<lmSceneSegment*> pendingUnload;
    lmSceneRegionManager* regionManager;
    unsigned stepWindow = 8;
    int32_t runningFilthTotal = 0;
    int32_t runningFilthBlockTotal = 0;
    // Reset with the totals and kept by save states; nothing else reads it.
    uint32_t spareCounter = 0;
    // The segment of the last tile look-up: neighbouring tiles mostly share
    // one. Forgotten whenever the windows change.
    lmSceneSegment* lastSegment = nullptr;
    int lastX = 0;
    int lastY = 0;
};
