#pragma once
// The live level that the main script creates and drives (script type
// "lm_scene"): cameras, entities and their uids, the tile grids of every
// layer reached through the streaming state, tile queries, collision shapes
// and the result lists that scripts read back by index.
//
// A scene made with a level name streams that level: its segments come and
// go around the cameras, and it owns a replay. A scene without one has no
// streaming state and no replay: its tile, entity, prop and replay operations
// read empty, write nothing and count zero.
//
// The scene runs no frame of its own; the script calls update(),
// process_pending(), the prepare operations and drawing in its own order.
// One scene must not be used from two threads at once.
#include "core/lmRectangle.h"
#include "core/lmRefCounted.h"
#include "core/lmVector2.h"
#include "graphics/lmCamera.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileData.h"
#include "scene/lmSceneTileFilth.h"
#include "streaming/lmSceneLevelStats.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class asIScriptObject;
class lmAudio;
class lmAudioScene;
class lmBinaryObject;
class lmCheckpoint;
class lmForkState;
class lmCollisionRegion;
class lmCollisionShape;
class lmDataCache;
class lmEntity;
class lmFluid;
class lmGraphic;
class lmHttpRequest;
class lmImmutableRefBuffer;
class lmParticleEmitter;
class lmParticleEmitterPrototype;
class lmParticleEngine;
class lmRenderScene;
class lmRenderer;
class lmSceneProp;
class lmSceneReplay;
class lmSceneSegment;
class lmSceneStreaming;
class lmSceneTileCollisions;
class lmScript;
class lmSprite;
class lmSpriteBuffer;
class lmSpriteManager;
struct lmSpriteFrame;

class lmScene : public lmRefCounted {
public:
    static constexpr unsigned kPreparedCapacity = 4096;
    static constexpr unsigned kCollisionCapacity = 4096;
    static constexpr unsigned kFilthChangeCapacity = 128;
    static constexpr unsigned kFilthLayer = 19;
    // Each camera has a window of segments loaded round it, and every
    // update marks the wind grid round each camera from tile look-ups that
    // search every camera's window: a camera costs more than its own share.
    static constexpr int kMaxCameras = 16;

    lmScene(lmRenderer* renderer, lmSpriteManager* spriteManager, unsigned layers, unsigned subLayers,
            lmScript* script, lmAudio* audio, const std::string& levelName, asIScriptObject* levelPersist);
    // An empty scene for a save state to fill (lmSceneSaveState.cpp): no
    // cameras, level, streaming, collision region, replay or sub-objects.
    explicit lmScene(lmCheckpoint& checkpoint);
    ~lmScene() override;
    lmScene(const lmScene&) = delete;
    lmScene& operator=(const lmScene&) = delete;

    void EnumRefs(lmEnumContext* ctx) override;

    // ---- frame, cameras, layers -------------------------------------------
    // Moves the streaming windows to the cameras' segments, then refreshes
    // the wind grid around the cameras.
    void Update();
    // Sets the wind grid's window to the 48 by 32 tiles round each camera in
    // turn and marks their cells solid where the default collision layer has
    // a solid full square; the last camera's window stays.
    void UpdateFluidTiles();
    // Window sides in segments; a load window outside 1..256 or a step window
    // outside 0..256 is refused with one debug line and the old sizes stay.
    void SetStreamSizes(int loadWindow, int stepWindow);
    void SetLayerScale(unsigned layer, float scale);
    void SetLayerFog(unsigned layer, unsigned colour);
    void SetLayerVisible(unsigned layer, bool visible);
    float GetSubLayerScale(unsigned layer, unsigned sub);
    float GetSubLayerDrawScale(unsigned layer, unsigned sub);
    void SetSubLayerScale(unsigned layer, unsigned sub, float scale);
    void SetSubLayerFog(unsigned layer, unsigned sub, unsigned colour);
    void SetSubLayerVisible(unsigned layer, unsigned sub, bool visible);
    float GetStarScaleTop();
    float GetStarScaleMiddle();
    float GetStarScaleBottom();
    float GetStarGradientMiddle();
    void SetStarScaleTop(float v);
    void SetStarScaleMiddle(float v);
    void SetStarScaleBottom(float v);
    void SetStarGradientMiddle(float v);
    // Camera i, or a default camera for an index outside the list.
    lmCamera GetCamera(int i) const;
    void SetCamera(int i, const lmCamera& camera);
    // The list keeps 1 to kMaxCameras cameras (another count is refused with
    // one debug line).
    void SetCameraCount(int count);
    int GetCameraCount() const { return int(cameras.size()); }
    int GetCurrentCamera() const { return currentCamera; }
    lmRenderScene* GetRenderScene();
    // A null scene is refused with one debug line: drawing needs one.
    void SetRenderScene(lmRenderScene* scene);
    float GetPropTimer() { return propTimer; }
    void SetPropTimer(float t) { propTimer = t; }
    void SetScalePropsOverride(int v) { scalePropsOverride = v; }
    unsigned GetDefaultCollisionLayer() { return defaultCollisionLayer; }
    void SetDefaultCollisionLayer(unsigned layer) { defaultCollisionLayer = layer; }
    int GetRunningFilthTotal();
    int GetRunningFilthBlockTotal();
    void UpdateRunningFilthTotal(int delta);
    void UpdateRunningFilthBlockTotal(int delta);
    // The level's thumbnail (PNG bytes), shared with the renderer: the scene
    // holds a reference; null when the level has none.
    void SetScreenshot(lmImmutableRefBuffer* png);
    lmImmutableRefBuffer* GetScreenshot() const { return screenshot; }
    // A copy of size bytes becomes the screenshot (null or 0: none).
    void SetScreenshotData(const unsigned char* data, unsigned size);
    const unsigned char* GetScreenshotData() const;
    unsigned GetScreenshotSize() const;
    // Shows the level's screenshot in a thumbnail slot of the sprite manager.
    void LoadScreenshotIntoSlot(uint32_t slot);
    // Entry set * 64 + tile of the tile sprite table; set and tile below 64.
    void SetTileSprite(unsigned set, unsigned tile, unsigned spriteId);
    unsigned GetTileSprite(unsigned set, unsigned tile) const;
    // The render layer's copy of the quad, or null when it was refused.
    lmGraphic* AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned subLayer);
    float GetMouseX() const;
    float GetMouseY() const;

    // ---- the level (lmSceneLevel.cpp) ------------------------------------------
    // Load entry points: the level name and its location kind (0 shipped,
    // 1 downloaded, 2 the user's own, 3 additional, 5 the name is a path),
    // then the level read from its file with the level object's persisted
    // data. A level that cannot be read leaves an empty level. A scene made
    // without a level name has no level: these do nothing there (one debug
    // line) and LoadSaveGame gives false. A null level object is skipped on
    // loads and written as an empty record on saves.
    void LoadLevel(const std::string& name, asIScriptObject* levelObject);
    void LoadLevelDownload(const std::string& name, asIScriptObject* levelObject);
    void LoadLevelUser(const std::string& name, asIScriptObject* levelObject);
    void LoadLevelDlc(const std::string& name, asIScriptObject* levelObject);
    void LoadLevelFullPath(const std::string& name, asIScriptObject* levelObject);
    // The same level read again, name and kind as they are.
    void ReloadLevel(asIScriptObject* levelObject);
    // Everything merged into the base regions, then written to the level's
    // file with the renderer's current thumbnail.
    void SaveLevel(asIScriptObject* levelObject);
    // Backups and checkpoints keep the level object's data in memory; a
    // backup keeps the level as the merged base regions, a checkpoint as
    // snapshots of the diff regions (and, when asked, a save game).
    void SaveBackup(asIScriptObject* levelObject);
    void LoadBackup(asIScriptObject* levelObject);
    void SaveCheckpoint(bool writeSaveGame, const std::string& name, asIScriptObject* levelObject,
                        lmDataCache* cache);
    void LoadCheckpoint(asIScriptObject* levelObject);
    // True when the save game was found and read; otherwise the level is at
    // its base state.
    bool LoadSaveGame(const std::string& name, asIScriptObject* levelObject, lmDataCache* cache);
    // The base regions as they stand, written to the level's file.
    void CompileLevel(asIScriptObject* levelObject);
    // The loaded segments written into the base regions.
    void SaveState();
    lmSceneLevelStats GetLevelStats(unsigned level);
    std::string GetCurrentHash();
    std::string GetOriginalHash();
    // The metadata block of level files (the two uid counters); a block that
    // is not one leaves the counters as they are.
    void SaveMetadataBinary(lmBinaryObject* stream, uint32_t byteCount);
    void LoadMetadataBinary(lmBinaryObject* stream);
    // The stand-alone metadata file "content_src/levels/<level name>/metadata".
    void LoadMetadata();
    void SaveMetadata();

    // ---- entities and the prepared list ------------------------------------
    void AddEntity(lmEntity* entity);
    bool RemoveEntity(lmEntity* entity);
    void ProcessPending();
    int PrepareAll();
    int PrepareStep();
    int PrepareDraw(int camera);
    asIScriptObject* GetPreparedElement(int i);
    asIScriptObject* GetEntityByUid(unsigned uid);
    lmSceneProp* GetPropByUid(unsigned uid);
    void BeginPrepare();
    void AddPreparedElement(lmEntity* entity);
    void AddEntityStreaming(lmEntity* entity, bool persist);
    int PrepareStepInitialise();
    int PrepareStepStreamOut();
    unsigned GetPreparedCount() const { return preparedCount; }

    // ---- tiles -------------------------------------------------------------
    void SetTile(int x, int y, unsigned layer, lmSceneTile tile, bool update);
    void SetTile(int x, int y, unsigned layer, bool solid, short shape, unsigned char spriteSet,
                 unsigned char spriteTile, unsigned char spritePalette);
    void SetTile(int x, int y, unsigned layer, bool solid, short shape, unsigned char spriteSet,
                 unsigned char spriteTile, unsigned char spritePalette, unsigned char top, unsigned char bottom,
                 unsigned char left, unsigned char right, bool update);
    lmSceneTile GetTile(int x, int y, unsigned layer);
    // The record only: the empty tile where no segment is loaded.
    lmSceneTileData GetTileData(int x, int y, unsigned layer);
    // The raw record, without edge upkeep.
    void SetTileData(int x, int y, unsigned layer, lmSceneTileData data);
    // The script bindings: argument widening only.
    void _1_SetTile(int x, int y, unsigned layer, lmSceneTile tile);
    void _2_SetTile(int x, int y, unsigned layer, bool solid, int16_t shape, uint8_t set, uint8_t tile,
                    uint8_t palette);
    void _3_SetTile(int x, int y, unsigned layer, lmSceneTile tile, bool update);
    void _4_SetTile(int x, int y, unsigned layer, bool solid, int16_t shape, uint8_t set, uint8_t tile,
                    uint8_t palette, uint8_t top, uint8_t bottom, uint8_t left, uint8_t right, bool update);
    // Edge and end upkeep around one written cell.
    void UpdateTileEdges(int x, int y, unsigned layer, bool draw);
    void UpdateTileEdgeTop(int x, int y, unsigned layer, bool draw);
    void UpdateTileEdgeBottom(int x, int y, unsigned layer, bool draw);
    void UpdateTileEdgeLeft(int x, int y, unsigned layer, bool draw);
    void UpdateTileEdgeRight(int x, int y, unsigned layer, bool draw);
    void UpdateTileEndsTop(int x, int y, unsigned layer);
    void UpdateTileEndsBottom(int x, int y, unsigned layer);
    void UpdateTileEndsLeft(int x, int y, unsigned layer);
    void UpdateTileEndsRight(int x, int y, unsigned layer);
    // The filth-block tile of each of the first five tile sets.
    static bool IsFilthBlock(unsigned spriteSet, unsigned spriteTile);

    // ---- filth (lmSceneFilth.cpp, lmSceneFilthEnds.cpp, lmSceneFilthParticles.cpp)
    // Filth lies on the four sides of the solid tiles of layer 19, whatever
    // the collision layer. Sides are numbered 0 top, 1 bottom, 2 left, 3 right.
    // The record of world tile (x, y); empty where nothing is loaded.
    lmSceneTileFilth GetTileFilth(int x, int y);
    // Raw overwrite of all 12 bytes (running total kept right, no tracking).
    void SetTileFilthData(int x, int y, const lmSceneTileFilth& record);
    // The setters return the number of side changes reported to the
    // filth-change list; whenever a side value changed, the ends of the
    // 3 x 3 tiles around the tile are recomputed.
    unsigned SetTileFilth(int x, int y, bool overwriteSpikes, bool replaceKind, uint8_t top, uint8_t bottom,
                          uint8_t left, uint8_t right);
    unsigned SetTileFilth(int x, int y, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top,
                          bool bottom, bool left, bool right);
    // Sets kind on every tile side visible from a grid of points over the
    // rectangle centred on (x, y), within range and the cone of spread
    // degrees round direction (0 points down). The filth-change list is
    // emptied first.
    unsigned ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                              float range, float spread, bool overwriteSpikes, bool replaceKind);
    unsigned ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                              float range, float spread, bool overwriteSpikes, bool replaceKind, bool top,
                              bool bottom, bool left, bool right);
    unsigned _1_SetTileFilth(int x, int y, bool overwriteSpikes, bool replaceKind, uint8_t top, uint8_t bottom,
                             uint8_t left, uint8_t right);
    unsigned _2_SetTileFilth(int x, int y, uint8_t kind, bool overwriteSpikes, bool replaceKind, bool top,
                             bool bottom, bool left, bool right);
    unsigned _1_ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                                 float range, float spread, bool overwriteSpikes, bool replaceKind, bool top,
                                 bool bottom, bool left, bool right);
    unsigned _2_ProjectTileFilth(float x, float y, float width, float height, uint8_t kind, float direction,
                                 float range, float spread, bool overwriteSpikes, bool replaceKind);
    // The filth-change list: +k a side gained value k, -k it lost k; the
    // position is the tile's top-left corner. Holds kFilthChangeCapacity
    // entries and drops the rest; emptied when a projection starts.
    void BeginFilthChange() { filthChangeCount = 0; }
    void AddFilthChange(int id, float x, float y);
    int32_t GetFilthChangeCount() const { return int32_t(filthChangeCount); }
    int32_t GetFilthChangeIndex(int i) const;
    lmVector2 GetFilthChangePosition(int i) const;
    // Recompute the end angles and caps of one side (nothing when its value
    // is 0), or of all sides of the 3 x 3 tiles around (x, y).
    void UpdateFilthEnds(int x, int y);
    void UpdateFilthEndsTop(int x, int y);
    void UpdateFilthEndsBottom(int x, int y);
    void UpdateFilthEndsLeft(int x, int y);
    void UpdateFilthEndsRight(int x, int y);
    // Filth particle prototypes by (kind, side class: 0 ground, 1 roof,
    // 2 wall), filled by SetParticleEngine. Each holds a reference; an
    // entry outside the table is neither written nor read.
    void SetFilthEmitter(uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype);
    void SetFilthBurstCreate(uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype);
    void SetFilthBurstDestroy(uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype);
    // A new live emitter (caller's reference) at (0, 0), size 1 x 1, or null.
    lmParticleEmitter* GetNewFilthEmitter(uint8_t sideClass, uint8_t kind);
    lmParticleEmitter* GetNewFilthEmitterCreate(uint8_t sideClass, uint8_t kind);
    lmParticleEmitter* GetNewFilthEmitterDestroy(uint8_t sideClass, uint8_t kind);
    // The prototype of (kind, side class) of table 0 continuous, 1 create,
    // 2 destroy; null outside the table. No reference is handed over.
    lmParticleEmitterPrototype* GetFilthPrototype(unsigned table, unsigned kind, unsigned sideClass) const;

    // ---- tile queries ------------------------------------------------------
    lmSceneTileCollisionResult GetTileRayCast(float x1, float y1, float x2, float y2);
    lmSceneTileCollisionResult GetTileRayCastEx(float x1, float y1, float x2, float y2, unsigned layer);
    lmSceneTileCollisionResult GetTileRayCastEdges(float x1, float y1, float x2, float y2, int sideMask);
    lmSceneTileCollisionResult GetTileRayCastEdgesEx(float x1, float y1, float x2, float y2, unsigned layer,
                                                     int sideMask);
    lmSceneTileCollisionResult GetCollisionGround(float x1, float y1, float x2, float y2);
    lmSceneTileCollisionResult GetCollisionGroundEx(float x1, float y1, float x2, float y2, unsigned layer);
    lmSceneTileCollisionResult GetCollisionRoof(float x1, float y1, float x2, float y2);
    lmSceneTileCollisionResult GetCollisionRoofEx(float x1, float y1, float x2, float y2, unsigned layer);
    lmSceneTileCollisionResult GetCollisionLeft(float x1, float y1, float x2, float y2);
    lmSceneTileCollisionResult GetCollisionLeftEx(float x1, float y1, float x2, float y2, unsigned layer);
    lmSceneTileCollisionResult GetCollisionRight(float x1, float y1, float x2, float y2);
    lmSceneTileCollisionResult GetCollisionRightEx(float x1, float y1, float x2, float y2, unsigned layer);
    float GetWallProbeFactor() const { return wallProbeFactor; }

    // ---- collision shapes, the collision list and props ---------------------
    lmCollisionShape* COLLISION_AddRect(lmEntity* entity, const lmRectangle<float>& r, float x, float y,
                                        unsigned type);
    int32_t COLLISION_RemoveRect(lmEntity* entity, unsigned type);
    int32_t COLLISION_FindRectByType(const lmRectangle<float>& r, unsigned type);
    asIScriptObject* GetCollisionIndex(int i);
    // Empties the collision list, fills it with the props whose bounds on
    // screen under camera 0 meet r, and returns their number.
    int32_t GetPropCollision(const lmRectangle<float>& r);
    lmSceneProp* GetPropCollisionIndex(int i);
    void ClearCollisionLists();
    void BeginCollision();
    void AddCollisionElement(lmRefCounted* element);
    unsigned GetCollisionCount() const { return collisionCount; }
    // Returns the prop's uid (given one from the scene's counter when it has
    // none).
    unsigned AddProp(lmSceneProp* prop);
    void RemoveProp(lmSceneProp* prop);
    lmCollisionRegion* GetCollisionRegion() const { return collisionRegion; }

    // ---- the replay (lmSceneReplays.cpp) --------------------------------------
    // Each forwards to the replay; without a level they do nothing and read
    // zeros or empty.
    unsigned ReplayGetUid(unsigned uid);
    void ReplaySetState(unsigned player, const lmSceneReplayIntentState& state);
    lmSceneReplayIntentState ReplayGetState(unsigned player);
    void ReplayAddFrame(unsigned index, const lmSceneReplayEntityFrame& frame);
    lmSceneReplayEntityFrame ReplayGetFrame(unsigned index);
    void ReplayStartRecording(uint32_t players, const std::string& levelName, int format);
    void ReplayFinishRecording();
    void ReplayStartPlayback();
    void ReplayNextFrame();
    unsigned ReplayGetCharacter(unsigned player);
    void ReplaySetCharacter(unsigned player, unsigned id);
    unsigned ReplayGetNumPlayers();
    std::string ReplayGetLevelName();
    std::string ReplayGetUserName();
    // 1 for formats other than 0.
    int ReplayFormatVersion();
    void ReplayClearEntities();
    // Reads a replay file (the server's wrapper, then the record): only a
    // regular file of at most lmSceneReplay::kMaxFileSize bytes, so a FIFO
    // or a device cannot block the frame. 1 when loaded, else 0.
    unsigned LoadReplayFromFile(const std::string& path);
    // A finished replay download: 1 when its reply is a replay and loaded.
    unsigned LoadReplayFromRequest(lmHttpRequest* request);
    // A score submission: posts the saved replay as "replay" and the
    // verification ("v0", "v1") keyed with the level's hash.
    void InitialiseScoreRequest(lmHttpRequest* request);
    lmSceneReplay* GetReplay() const { return replay; }

    // ---- sound, particles and wind -------------------------------------------
    // Each hands out one reference; the wind grid is null without a level.
    lmAudioScene* GetAudioScene();
    lmFluid* GetFluidWind();
    // Binds the particle engine (one reference; null unbinds) that level
    // loads reset.
    void SetParticleEngine(lmParticleEngine* engine);
    lmParticleEngine* GetParticleEngine() const { return particleEngine; }
    lmFluid* GetWind() const { return wind; }

    // ---- tile drawing (lmSceneDrawTiles.cpp) ------------------------------------
    // The solid tiles of layers firstLayer..lastLayer (clamped to the last
    // layer) around the current camera: bodies cut from 2 x 2 blocks, edge
    // strips with their caps, and on the filth layer filth and spikes. Below
    // camera 0's zoom of 0.2 only the collision and filth layers' bodies are
    // drawn, and unloaded segments of the level show as squares.
    void DrawTiles(unsigned firstLayer, unsigned lastLayer, bool showEmpty);
    void DrawSegments(unsigned, unsigned) {}
    void DrawTile(unsigned layer, unsigned subLayer, unsigned sprite, unsigned frame, unsigned palette, int x, int y,
                  const lmSceneTileData& tile);
    void DrawEdgeTop(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned firstCapFrame,
                     unsigned secondCapFrame, unsigned stripFrame, int x, int y, const lmSceneTileData& tile);
    void DrawEdgeBottom(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned firstCapFrame,
                        unsigned secondCapFrame, unsigned stripFrame, int x, int y, const lmSceneTileData& tile);
    void DrawEdgeLeft(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned firstCapFrame,
                      unsigned secondCapFrame, unsigned stripFrame, int x, int y, const lmSceneTileData& tile);
    void DrawEdgeRight(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned firstCapFrame,
                       unsigned secondCapFrame, unsigned stripFrame, int x, int y, const lmSceneTileData& tile);
    // One horizontal strip: the frame cut to x in [cropX, cropX + cropW],
    // its ends skewed by endA and endB degrees, placed at tile (tileX, tileY)
    // plus the offset, rotated and stretched along x.
    void DrawTopper(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned frame, float offX,
                    float offY, float cropX, float cropW, float scaleX, float angle, int tileX, int tileY, int endA,
                    int endB);
    // One vertical strip: as DrawTopper with y and x exchanged.
    void DrawSider(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned frame, float offX,
                   float offY, float cropY, float cropH, float scaleY, float angle, int tileX, int tileY, int endA,
                   int endB, int scaleX);
    // One end cap: the whole frame at tile corner (tileX, tileY).
    void DrawTopperEnd(unsigned layer, unsigned subLayer, unsigned sprite, unsigned palette, unsigned frame, int tileX,
                       int tileY, int scaleX, int angle);
    void DrawSiderEnd(unsigned, unsigned, unsigned, unsigned, int, int, int, int, int) {}
    // The filth of one side of tile (x, y), read from its filth record.
    void DrawFilthTop(unsigned layer, unsigned subLayer, unsigned sprite, unsigned firstCapFrame,
                      unsigned secondCapFrame, unsigned variation, int x, int y, const lmSceneTileData& tile);
    void DrawFilthBottom(unsigned layer, unsigned subLayer, unsigned sprite, unsigned firstCapFrame,
                         unsigned secondCapFrame, unsigned variation, int x, int y, const lmSceneTileData& tile);
    void DrawFilthLeft(unsigned layer, unsigned subLayer, unsigned sprite, unsigned firstCapFrame,
                       unsigned secondCapFrame, unsigned variation, int x, int y, const lmSceneTileData& tile);
    void DrawFilthRight(unsigned layer, unsigned subLayer, unsigned sprite, unsigned firstCapFrame,
                        unsigned secondCapFrame, unsigned variation, int x, int y, const lmSceneTileData& tile);

    // ---- sprite set-up, props and stars (lmSceneDrawProps.cpp) --------------------
    // Tile set i takes the named set's sprites tile1..tile63, then its filth.
    void SPRITE_SetTileSetIndex(const std::string& name, unsigned i);
    // Filth entry i takes the set's "filth" sprite, entry i + 8 its "spikes".
    void SPRITE_SetFilthIndex(const std::string& name, unsigned i);
    void SetFilthSprite(unsigned n, unsigned spriteId);
    unsigned GetFilthSprite(unsigned n) const;
    void SPRITE_SetStarSprite(const std::string& setName, const std::string& spriteName);
    void SPRITE_SetPropSetIndex(const std::string& name, unsigned i);
    // Sprites named "<name>_<n>[_...]" of every bound prop set become props
    // n of group g.
    void SPRITE_SetPropGroupIndex(const std::string& name, unsigned g);
    void SPRITE_SetSpriteBuffer(const std::string& name);
    void SPRITE_SetSpriteBufferProps(const std::string& name);
    // The prop key: set in the top 8 bits, then group and index in 12 each.
    static uint32_t SPRITE_GetPropLookup(unsigned set, unsigned group, unsigned index);
    // The sprite a prop draws (0, the error sprite, when unregistered: the
    // key is then entered with 0).
    uint32_t LookupPropSprite(unsigned set, unsigned group, unsigned index);
    // Frame 0's bounds of the prop's sprite.
    lmRectangle<short> SPRITE_GetPropRect(unsigned set, unsigned group, unsigned index);
    void DrawProps(float dt);
    void DrawBackdropProps();
    void DrawProp(lmSceneProp* prop);
    void DrawStars(unsigned layer, unsigned subLayer);
    // The world rectangle the current camera shows on (layer, sub-layer).
    lmRectangle<float> GetCameraRect(unsigned layer, unsigned subLayer);
    lmSpriteBuffer* GetTileSpriteBuffer() const { return tileSpriteBuffer; }
    lmSpriteBuffer* GetPropSpriteBuffer() const { return propSpriteBuffer; }
    unsigned GetStarSprite() const { return starSprite; }
    unsigned GetPropSet(unsigned i) const { return i < 64 ? propSets[i] : 0; }
    const std::map<uint32_t, uint32_t>& GetPropLookupTable() const { return propLookup; }

    // ---- save states (lmSceneSaveState.cpp) ----------------------------------
    // Saving empties the prepared, collision and filth-change lists first:
    // they are per-query scratch that the record does not carry.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmSceneFork.cpp): the whole live level. The source's per-query
    // lists (prepared, collision and filth-change) are emptied once the
    // fork succeeds; the copy's start empty.
    lmScene* Tidemod_Fork(lmForkState& state, lmScene* destination);
    // A restored level scene takes its tile layer count from its streaming
    // state, whose record carries it.
    void RestoreLayerCount(unsigned layers) { layerCount = layers; }

    // ---- state other parts reach --------------------------------------------
    lmSceneStreaming* GetStreaming() const { return streaming; }
    const std::string& GetLevelName() const { return levelName; }
    unsigned GetLayerCount() const { return layerCount; }
    unsigned GetSubLayerCount() const { return subLayerCount; }
    lmScript* GetScript() const { return script; }
    const std::vector<lmEntity*>& GetGlobalEntities() const { return globalEntities; }
    const std::vector<lmEntity*>& GetPendingEntities() const { return pendingEntities; }
    const std::map<uint32_t, lmEntity*>& GetUidMap() const { return uidMap; }
    // Whether the scene holds the entity itself: in its global list, its
    // pending queue or its uid map (under whatever uid). Filed entities are
    // their segments'. A look-up: the entity keeps, for each scene that
    // holds it, a count of the places, which the scene changes as it lists
    // and unlists it.
    bool Holds(const lmEntity* entity) const;

    std::string levelName;
    int32_t locationKind = 0;
    uint32_t reserved = 0;
    uint32_t nextEntityUid = 11;
    uint32_t nextPropUid = 111;
    float propTimer = 0.0f;
    int32_t currentCamera = 0;
    std::vector<lmCamera> cameras;
    uint32_t defaultCollisionLayer = kFilthLayer;
    uint32_t lastBackdropLayer = 5;
    int32_t scalePropsOverride = 0;
    // The filth-change list that the filth steps fill; allocated here with
    // the other result lists, so reporting a change allocates nothing.
    unsigned filthChangeCount = 0;
    int32_t* filthChangeIds = nullptr;
    lmVector2* filthChangePositions = nullptr;
    // The filth sprite and prop set tables that drawing fills.
    uint32_t* filthSprites = nullptr;  // 16
    uint32_t* propSets = nullptr;      // 64

private:
    // The loaded segment holding tile (x, y) of a layer that exists, or null.
    lmSceneSegment* TileSegment(int x, int y, unsigned layer);
    void UpdateTileEdge(int x, int y, unsigned layer, bool draw, unsigned side);
    void UpdateTileEnds(int x, int y, unsigned layer, unsigned side);
    // UpdateTileEdges after a write that replaced record before, when the
    // cells of settled (3 x 3 bits, as lmSceneSegment::SettledAround) were
    // settled before the write: the end rules run only where their result
    // can differ from what those cells hold.
    void UpkeepTileEdges(int x, int y, unsigned layer, bool draw, const lmSceneTileData* before, unsigned settled);
    void UpdateFilthEndsSide(int x, int y, unsigned side);
    void SetFilthPrototype(unsigned table, uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype);
    lmParticleEmitter* NewFilthEmitter(unsigned table, uint8_t sideClass, uint8_t kind);
    void LogBadLayer(unsigned layer);
    void LoadLevelOfKind(int kind, const std::string& name, asIScriptObject* levelObject);
    // Every load and reload: entities still queued to be filed belong to the
    // state being left, like the segments they came from. Each is queued for
    // removal instead (stream state 3, out of the scene and the uid map).
    void DropQueuedEntities();
    // An entity that names this scene but that it no longer holds (one no
    // segment took, or one whose uid another took in the map) stops naming
    // it: nothing would clear that name when the scene goes, and scripts may
    // keep the entity.
    void LetGo(lmEntity* entity);
    // The counts behind Holds, which each entity keeps for the scenes that
    // hold it: one for each place of the global list, the pending queue and
    // the uid map. Hold and Unhold follow every change of the three; a load
    // and a fork, which fill them whole, count them afresh.
    void Hold(lmEntity* entity);
    void Unhold(lmEntity* entity);
    void CountHeldEntities();
    // Serialises the level object's persisted data into a new buffer.
    lmImmutableRefBuffer* SaveObjectBuffer(asIScriptObject* levelObject);
    void LoadObjectBuffer(const lmImmutableRefBuffer* buffer, asIScriptObject* levelObject);
    bool NeedsLevel(const char* operation);
    // Body, edges and filth of one solid tile of the pass.
    void DrawOneTile(unsigned layer, int x, int y, const lmSceneTileData& tile, bool zoomedOut, bool showEmpty);
    // The four DrawFilth sides (0 top, 1 bottom, 2 left, 3 right).
    void DrawFilthSide(unsigned layer, unsigned subLayer, unsigned sprite, unsigned firstCapFrame,
                       unsigned secondCapFrame, unsigned variation, int x, int y, const lmSceneTileData& tile,
                       unsigned side);
    // The sprite manager when it is still alive, else null.
    lmSpriteManager* LiveSprites() const;
    // Adds a built quad to (layer, sub-layer) and, once accepted, has the
    // tile sprite buffer hold the page it samples.
    void AddTileQuad(lmGraphic& quad, const lmSprite* sprite, const lmSpriteFrame* frame, unsigned layer,
                     unsigned subLayer);

    lmRenderer* renderer;
    lmSpriteManager* spriteManager;
    lmParticleEngine* particleEngine = nullptr;
    lmScript* script;
    lmAudio* audio;
    unsigned layerCount;
    unsigned subLayerCount;
    std::vector<lmEntity*> globalEntities;
    lmImmutableRefBuffer* backupBlob = nullptr;
    lmImmutableRefBuffer* checkpointBlob = nullptr;
    lmSceneStreaming* streaming = nullptr;
    lmSceneReplay* replay = nullptr;
    std::vector<lmEntity*> pendingEntities;
    std::map<uint32_t, lmEntity*> uidMap;
    lmRenderScene* renderScene = nullptr;
    lmFluid* wind = nullptr;
    unsigned preparedCount = 0;
    asIScriptObject** prepared = nullptr;
    unsigned collisionCount = 0;
    lmRefCounted** collisionList = nullptr;
    lmSceneTileCollisions* tileCollisions = nullptr;
    lmCollisionRegion* collisionRegion = nullptr;
    lmAudioScene* audioScene = nullptr;
    float wallProbeFactor = 0.6f;
    uint32_t* tileSprites = nullptr;  // 64 x 64
    uint32_t starSprite = 0;
    std::map<uint32_t, uint32_t> propLookup;
    // Owned by the sprite manager; checked for life before each use.
    lmSpriteBuffer* tileSpriteBuffer = nullptr;
    lmSpriteBuffer* propSpriteBuffer = nullptr;
    lmImmutableRefBuffer* screenshot = nullptr;
    bool badLayerLogged = false;
    // Continuous, create-burst and destroy-burst filth prototypes, 48 each
    // once an engine was bound.
    std::vector<lmParticleEmitterPrototype*> filthPrototypes[3];
};
