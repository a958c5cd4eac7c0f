#pragma once
// One loaded segment of the level, 16 by 16 tiles (768 by 768 world units):
// its copy-on-write tile and filth store, the props and streamed entities
// filed in it, and the counters its stored blob carries. Owned by the
// streaming state (through the segment map); a region's backdrop segment, with
// one layer and side 2, is owned by its region and holds only backdrop props.
//
// Local cell (x, y) is world tile (side * segment x + x, side * segment y +
// y). An object whose position stays inside the segment box, the segment's
// square widened by 16 units on every side, stays in the segment.
#include "core/lmVector2.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileData.h"

#include <cstdint>
#include <vector>

class lmEntity;
class lmImmutableSceneSegment;
class lmScene;
class lmSceneProp;
class lmSceneRegionManager;
class lmSceneStreaming;
struct lmEnumContext;

class lmSceneSegment {
public:
    static constexpr float kBoxMargin = 16.0f;

    lmSceneSegment(lmScene* scene, int x, int y, unsigned side, unsigned layerCount);
    // Releases the store and the props; every entity leaves for the scene's
    // pending queue (stream state 3).
    ~lmSceneSegment();
    lmSceneSegment(const lmSceneSegment&) = delete;
    lmSceneSegment& operator=(const lmSceneSegment&) = delete;

    // ---- the store -----------------------------------------------------------
    // The store for reading, created empty on first use; never copies.
    lmImmutableSceneSegment* GetSegment();
    lmImmutableSceneSegment* InternalGet() { return GetSegment(); }
    // The store for writing: cloned first when it is shared.
    lmImmutableSceneSegment* EditSegment();
    void AllocateFilth();
    bool HasLayer(unsigned layer);
    bool IsEmpty();
    // Local coordinates are clamped into the segment. A layer at or beyond the
    // layer count holds nothing: reads give the empty tile, writes return 0
    // and change nothing.
    int SetTileLocal(int x, int y, unsigned layer, const lmSceneTileData& tile);
    int SetTile(int x, int y, unsigned layer, const lmSceneTileData& tile);
    lmSceneTileData GetTileDataLocal(unsigned x, unsigned y, unsigned layer);
    lmSceneTileData GetTileData(int x, int y, unsigned layer);
    lmSceneTile GetTile(int x, int y, unsigned layer);
    // The layer's side x side records (row-major), or null: for callers that
    // read many cells of one segment.
    const lmSceneTileData* LayerTiles(unsigned layer);
    lmSceneTile GetTileLocal(int x, int y, unsigned layer);
    // Counted filth sides of a cell (0..4): sides of a solid layer-19 tile
    // that are solid surfaces and carry filth of a kind 1 to 8.
    int CountTileFilth(int col, int row);

    // ---- contents ------------------------------------------------------------
    void AddEntity(lmEntity* entity);
    void RemoveEntity(lmEntity* entity);
    lmEntity* GetEntityByUid(unsigned uid) const;
    void AddProp(lmSceneProp* prop);
    void RemoveProp(lmSceneProp* prop);
    lmSceneProp* GetPropByUid(unsigned uid) const;
    void CullNonPersistent(lmSceneStreaming* streaming);
    int GetX() const { return x; }
    int GetY() const { return y; }
    unsigned GetLayerCount() const { return layerCount; }
    unsigned GetSize(unsigned) const { return side; }
    const std::vector<lmEntity*>& Entities() const { return entities; }
    const std::vector<lmSceneProp*>& Props() const { return props; }

    // ---- per frame and streaming ----------------------------------------------
    bool InBox(const lmVector2& p) const;
    // Moves entities and props that left the box to the loaded segment that
    // holds them, then ages the store's filth bookkeeping.
    void Update(lmSceneStreaming* streaming);
    // Once, on a newly loaded segment: the entities go back to the scene's
    // pending queue, and invisible solid tiles of the collision layer are
    // cleared through the scene.
    void StreamIn();
    // Drops the store's uncommitted filth bookkeeping before an unload.
    lmImmutableSceneSegment* StreamOut();
    int PrepareAll();
    int PrepareStep();
    int PrepareDraw();
    void EnumRefs(lmScene* scene, lmEnumContext* ctx);
    // For a backdrop segment: props that left the region's square move to the
    // backdrop segment of the region that holds them now.
    void UpdateBackdropProps(lmSceneRegionManager* manager);

    uint32_t scratchPosition = 0;
    lmScene* scene;
    int x;
    int y;
    unsigned layerCount;
    unsigned side;
    uint16_t filthCount = 0;
    uint16_t enemyCount = 0;
    uint16_t tileEdgeCount = 0;
    uint16_t filthBlockCount = 0;
    uint32_t visitStamp = 0;
    uint32_t windowCount = 1;

private:
    std::vector<lmSceneProp*> props;
    std::vector<lmEntity*> entities;
    lmImmutableSceneSegment* store = nullptr;
};
