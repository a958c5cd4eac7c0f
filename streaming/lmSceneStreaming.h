#pragma once
// The level streaming of one scene: the segment map with its windows around
// the cameras, the regions, the segments waiting to be unloaded, the filing
// of streamed entities and props, the entity lists the scripts step and
// draw, and the level's running filth totals.
//
// update() loads the segments that enter the windows and queues those that
// leave; process_pending() unloads the queued ones. A position loaded again
// before that gets its queued segment back as it stands, unsaved changes and
// all, and it is not streamed in a second time. Without level files a
// segment that is unloaded loses its changes.
#include "core/lmRectangle.h"
#include "streaming/lmSegmentMap.h"

#include <cstdint>
#include <utility>
#include <vector>

class lmCamera;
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
    lmSceneRegion* GetRegion(short x, short y, bool create);
    lmSceneSegment* GetBackdropSegmentAt(float x, float y);
    void EnumRefs(lmScene* scene, lmEnumContext* ctx);
    // Called by the segment map.
    unsigned NewPassStamp() { return ++passStamp; }
    void Retire(lmSceneSegment* segment);
    void InvalidateLookups() { lastSegment = nullptr; }

    // ---- entities and props ----------------------------------------------------------
    void AddEntityToSegment(lmEntity* entity);
    void RemoveEntity(lmEntity* entity);
    void AddPropToSegment(lmSceneProp* prop);
    void RemoveProp(lmSceneProp* prop);
    void AddBackdropProp(lmSceneProp* prop);
    void RemoveBackdropProp(lmSceneProp* prop);
    // With a reference for the caller, or null.
    lmSceneProp* GetPropByUid(unsigned uid);

    // ---- prepared lists ------------------------------------------------------------
    int PrepareAll();
    int PrepareStep();
    int PrepareDraw(const lmCamera& camera);
    int PrepareStreamOut();

    // ---- totals --------------------------------------------------------------------
    void UpdateRunningFilthTotal(int delta) { runningFilthTotal += delta; }
    void UpdateRunningFilthBlockTotal(int delta) { runningFilthBlockTotal += delta; }
    int GetRunningFilthTotal() const { return runningFilthTotal; }
    int GetRunningFilthBlockTotal() const { return runningFilthBlockTotal; }

    lmSegmentMap& GetMap() { return map; }
    lmSceneRegionManager* GetRegionManager() const { return regionManager; }
    const std::vector<lmSceneSegment*>& GetPendingUnload() const { return pendingUnload; }

private:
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
    // The segment of the last tile look-up: neighbouring tiles mostly share
    // one. Forgotten whenever the windows change.
    lmSceneSegment* lastSegment = nullptr;
    int lastX = 0;
    int lastY = 0;
};
