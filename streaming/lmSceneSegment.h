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
#include "core/lmRectangle.h"
#include "core/lmVector2.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileFilth.h"

#include <cstdint>
#include <map>
#include <vector>

class lmBinaryObject;
class lmCheckpoint;
class lmForkState;
class lmEntity;
class lmImmutableSceneSegment;
class lmParticleEmitter;
class lmScene;
class lmSceneProp;
class lmSceneRegionManager;
class lmSceneStreaming;
struct lmEnumContext;

class lmSceneSegment {
public:
    static constexpr float kBoxMargin = 16.0f;
    // A region's backdrop segment: this many tiles a side, one layer, and
    // props alone.
    static constexpr unsigned kBackdropSide = 2;

    lmSceneSegment(lmScene* scene, int x, int y, unsigned side, unsigned layerCount);
    // An empty segment for a save state to fill: no scene, every number 0,
    // no store (lmSceneSegmentSaveState.cpp).
    explicit lmSceneSegment(lmCheckpoint& checkpoint);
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
    // upkeep: the write's edge upkeep follows at once and settles the cells
    // around (lmScene::SetTile), so the store leaves their marks alone.
    int SetTileLocal(int x, int y, unsigned layer, const lmSceneTileData& tile, bool upkeep = false);
    int SetTile(int x, int y, unsigned layer, const lmSceneTileData& tile, bool upkeep = false);
    // A store from a write's edge upkeep, which changes only a record's edge
    // values and end angles (bytes 1 to 10) at a local cell inside the
    // segment and layer: the bookkeeping of SetTile that such a change can
    // move (the filth-block sides and counted filth on layer 19), no more.
    void SetTileEdgesLocal(int x, int y, unsigned layer, const lmSceneTileData& tile);
    // Which of the 3 x 3 cells around world tile (x, y) are settled (see
    // lmImmutableSceneSegment): bit (dx + 1) + 3 (dy + 1); cells outside
    // the segment never are. SettleAround marks those that can be, once an
    // edge upkeep has worked out their ends.
    unsigned SettledAround(int x, int y, unsigned layer);
    void SettleAround(int x, int y, unsigned layer);
    // The record at world tile (x, y) into tile, and SettledAround: what a
    // write with upkeep needs to know before it stores.
    unsigned TileAndSettled(int x, int y, unsigned layer, lmSceneTileData* tile);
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
    // The filth record of a cell of the collision layer; all zero without a
    // filth array or outside the segment.
    lmSceneTileFilth GetTileFilthLocal(int x, int y);
    // Overwrites a cell's filth record (the filth array is made when
    // needed); the change in counted filth goes to the running total.
    void SetTileFilthDataLocal(int x, int y, const lmSceneTileFilth& record);
    void SetTileFilthData(int x, int y, const lmSceneTileFilth& record);
    // World tile coordinates, clamped into the segment.
    lmSceneTileFilth GetTileFilth(int x, int y);
    // The key of one tile side in the filth maps.
    static uint32_t GetFilthId(uint8_t col, uint8_t row, uint8_t side)
    {
        return uint32_t(side) << 16 | uint32_t(row) << 8 | col;
    }
    // Records a side change for the next commit; 1 when it was reported to
    // the scene's filth-change list (once per update window and side).
    int RecordFilthChange(int col, int row, uint8_t side, int angle, unsigned half, uint8_t oldKind,
                          uint8_t newKind, bool burst);
    int UpdateTileFilth(int col, int row, uint8_t side, int angle, unsigned half, uint8_t oldKind,
                        uint8_t newKind, bool burst);
    // The filth setters: the number of reported side changes. changed, when
    // given, tells whether any side value changed at all.
    unsigned SetTileFilthLocal(int col, int row, bool overwriteSpikes, bool replaceKind, uint8_t top,
                               uint8_t bottom, uint8_t left, uint8_t right, bool* changed = nullptr);
    unsigned SetTileFilthLocal(int col, int row, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top,
                               bool bottom, bool left, bool right, bool* changed = nullptr);
    unsigned SetTileFilth(int x, int y, bool overwriteSpikes, bool replaceKind, uint8_t top, uint8_t bottom,
                          uint8_t left, uint8_t right, bool* changed = nullptr);
    unsigned SetTileFilth(int x, int y, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top, bool bottom,
                          bool left, bool right, bool* changed = nullptr);
    // Re-commits the four sides of a cell after its layer-19 tile was set or
    // loaded: a solid filth-block tile carries filth of its own set on every
    // side with an edge, and recorded side values win.
    void UpdateFilthBlockLocal(int col, int row, const lmSceneTileData& tile);
    void UpdateFilthBlock(int x, int y, const lmSceneTileData& tile);
    // Turns one committed side change into particle emitters: the side's
    // continuous emitter is replaced, bursts play when asked. 0 when the
    // kinds are equal, else 1.
    int UpdateTileFilthCommit(int col, int row, uint8_t side, int angle, unsigned half, uint8_t oldKind,
                              uint8_t newKind, bool burst);
    // The live continuous emitter of each filth-covered side, one reference
    // each, by side key.
    const std::map<uint32_t, lmParticleEmitter*>& FilthEmitters() const { return filthEmitters; }

    // ---- the stored form: segment blobs ----------------------------------------
    static constexpr uint32_t s_headerSize = 25;
    // The segment as a full blob (base null) or as its differences from the
    // blob base; x and y go into the head (its cell in its region). A malloc
    // buffer for the caller, whose first 4 bytes hold its length, or null
    // when there is nothing to store. The four counts are recomputed.
    // Entities are written as the segment will hold them once the scene's
    // queue is processed: those queued for removal are left out, and those
    // arriving (queued to be filed here) are written with the rest.
    uint8_t* SaveToBinary(uint8_t x, uint8_t y, const uint8_t* base, uint32_t baseLength,
                          const std::vector<lmEntity*>* arriving = nullptr);
    // Applies a blob of either form. A blob that fails CheckBinary changes
    // nothing: false and one debug line.
    bool LoadFromBinary(const uint8_t* blob, uint32_t length);
    // Whether length bytes at blob hold a blob whose parts fit inside it and
    // inside a segment of this many layers and this side (a backdrop's side
    // takes no entity records); fault names what does not.
    static bool CheckBinary(const uint8_t* blob, uint32_t length, unsigned layerCount, unsigned side,
                            const char** fault);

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

    // ---- save states (lmSceneSegmentSaveState.cpp) ----------------------------------
    // The record (directory kind 5) with the store's tiles, filth and filth
    // bookkeeping. Uncommitted filth changes are written with their fields
    // after their keys (none: the record's fields exactly), so that a store
    // saved between a change and its commit reads back and commits them.
    // Props, entities and emitters are read as plain pointers: the scene's
    // walk takes their references once the whole state is read.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // A segment of a failed load that no scene's walk reached: takes what it
    // points at and forgets its scene, so that deleting it releases only
    // what it holds.
    void Tidemod_Discard();
    // Forks (lmSceneSegmentFork.cpp): the copy shares the tile and filth
    // store until either side edits it, and holds the forks of the props,
    // entities and filth emitters. A window, the queue of segments to unload
    // or a region (its backdrop) owns the copy.
    lmSceneSegment* Tidemod_Fork(lmForkState& state, lmSceneSegment* destination);

    // ---- per frame and streaming ----------------------------------------------
    bool InBox(const lmVector2& p) const;
    // Moves entities and props that left the box to the loaded segment that
    // holds them, then ages the store's filth bookkeeping.
    void Update(lmSceneStreaming* streaming);
    // Once, on a newly loaded segment: the entities go back to the scene's
    // pending queue, and invisible solid tiles of the collision layer are
    // cleared through the scene.
    void StreamIn();
    // Marks the filth emitters dead and drops the store's uncommitted filth
    // bookkeeping before an unload.
    lmImmutableSceneSegment* StreamOut();
    int PrepareAll();
    int PrepareStep();
    int PrepareDraw();
    // Has the scene draw each prop filed here.
    void DrawProps();
    // Adds to the scene's collision list every prop filed here whose bounds
    // on screen under camera 0 meet rect (world units).
    void GetPropCollision(const lmRectangle<float>& rect);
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
    // Part writers: each returns the entries it wrote, 0 when the part is
    // absent (and has left no bits). The forms with a base write the
    // differences from the base part at the reader's position, which they
    // consume whole.
    int SaveTilesToBinary(lmBinaryObject* out);
    int SaveTilesToBinary(lmBinaryObject* out, lmBinaryObject* base);
    int SaveSootToBinary(lmBinaryObject* out);
    int SaveSootToBinary(lmBinaryObject* out, lmBinaryObject* base, lmBinaryObject* baseCollisionTiles);
    int SavePropToBinary(lmBinaryObject* out, lmSceneProp* prop);
    int SavePropsToBinary(lmBinaryObject* out);
    int SavePropsToBinary(lmBinaryObject* out, lmBinaryObject* base, int baseVersion);
    int SaveEntitiesToBinary(lmBinaryObject* out, const std::vector<lmEntity*>* arriving);
    int SaveEntitiesToBinary(lmBinaryObject* out, lmBinaryObject* base, int baseVersion,
                             const std::vector<lmEntity*>* arriving);
    // Part readers, on a blob that passed CheckBinary.
    void LoadTilesFromBinary(lmBinaryObject* in);
    void LoadSootFromBinary(lmBinaryObject* in);
    void LoadPropsFromBinary(lmBinaryObject* in, int version);
    void LoadEntitiesFromBinary(lmBinaryObject* in, lmBinaryObject* classNames, int version);

    // The four counts while a blob is written, summed wide and stored in 16
    // bits at the end.
    struct Counts {
        int filth = 0;
        int enemy = 0;
        int tileEdge = 0;
        int filthBlock = 0;
    };
    Counts counts;
    std::vector<lmSceneProp*> props;
    std::vector<lmEntity*> entities;
    lmImmutableSceneSegment* store = nullptr;
    std::map<uint32_t, lmParticleEmitter*> filthEmitters;
};
