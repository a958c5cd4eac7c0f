#pragma once
// The live level that the main script creates and drives (script type
// "lm_scene"): cameras, entities and their uids, the tile grids of every
// layer reached through the streaming state, tile queries, collision shapes
// and the result lists that scripts read back by index.
//
// A scene made with a level name streams that level: its segments come and
// go around the cameras. A scene without one has no streaming state: its
// tile, entity and prop operations read empty, write nothing and count zero.
//
// The scene runs no frame of its own; the script calls update(),
// process_pending(), the prepare operations and drawing in its own order.
// One scene must not be used from two threads at once.
#include "core/lmRectangle.h"
#include "core/lmRefCounted.h"
#include "core/lmVector2.h"
#include "graphics/lmCamera.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class asIScriptObject;
class lmAudio;
class lmAudioScene;
class lmCollisionRegion;
class lmCollisionShape;
class lmEntity;
class lmFluid;
class lmGraphic;
class lmImmutableRefBuffer;
class lmParticleEngine;
class lmRenderScene;
class lmRenderer;
class lmSceneProp;
class lmSceneSegment;
class lmSceneStreaming;
class lmSceneTileCollisions;
class lmScript;
class lmSpriteBuffer;
class lmSpriteManager;

class lmScene : public lmRefCounted {
public:
    static constexpr unsigned kPreparedCapacity = 4096;
    static constexpr unsigned kCollisionCapacity = 4096;
    static constexpr unsigned kFilthChangeCapacity = 128;
    static constexpr unsigned kFilthLayer = 19;

    lmScene(lmRenderer* renderer, lmSpriteManager* spriteManager, unsigned layers, unsigned subLayers,
            lmScript* script, lmAudio* audio, const std::string& levelName, asIScriptObject* levelPersist);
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
    // The list keeps at least one camera (a count below 1 is refused with one
    // debug line).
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
    void SetScreenshotData(unsigned char* data, unsigned size)
    {
        screenshot = data;
        screenshotSize = size;
    }
    unsigned char* GetScreenshotData() const { return screenshot; }
    unsigned GetScreenshotSize() const { return screenshotSize; }
    // Entry set * 64 + tile of the tile sprite table; set and tile below 64.
    void SetTileSprite(unsigned set, unsigned tile, unsigned spriteId);
    unsigned GetTileSprite(unsigned set, unsigned tile) const;
    void AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned subLayer);
    float GetMouseX() const;
    float GetMouseY() const;
    // The reload steps that exist without level files: default collision
    // layer 19, identity layer order, no collision shapes.
    void ReloadLevel(asIScriptObject* levelPersist);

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

    // ---- sound, particles and wind -------------------------------------------
    // Each hands out one reference; the wind grid is null without a level.
    lmAudioScene* GetAudioScene();
    lmFluid* GetFluidWind();
    // Binds the particle engine (one reference; null unbinds) that level
    // loads reset.
    void SetParticleEngine(lmParticleEngine* engine);
    lmParticleEngine* GetParticleEngine() const { return particleEngine; }
    lmFluid* GetWind() const { return wind; }

    // ---- state other parts reach --------------------------------------------
    lmSceneStreaming* GetStreaming() const { return streaming; }
    const std::string& GetLevelName() const { return levelName; }
    unsigned GetLayerCount() const { return layerCount; }
    unsigned GetSubLayerCount() const { return subLayerCount; }
    lmScript* GetScript() const { return script; }
    const std::vector<lmEntity*>& GetGlobalEntities() const { return globalEntities; }
    const std::vector<lmEntity*>& GetPendingEntities() const { return pendingEntities; }
    const std::map<uint32_t, lmEntity*>& GetUidMap() const { return uidMap; }

    std::string levelName;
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
    void LogBadLayer(unsigned layer);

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
    unsigned char* screenshot = nullptr;
    unsigned screenshotSize = 0;
    bool badLayerLogged = false;
};
