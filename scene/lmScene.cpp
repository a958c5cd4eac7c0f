// The scene object: construction, members, the reference walk, the frame
// update and the small accessors that forward to the render scene and the
// streaming state.
#include "scene/lmScene.h"

#include "audio/lmAudioScene.h"
#include "core/HackCout.h"
#include "core/input/lmInput.h"
#include "core/lmImmutableRefBuffer.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmEntity.h"
#include "scene/lmSceneTileCollisions.h"
#include "scene/lmWorldGrid.h"
#include "streaming/lmSceneStreaming.h"

#include <angelscript.h>

#include <algorithm>

// The trailing () on the array allocations zeroes them, so an unset table entry reads 0. A scene
// given no level name leaves streaming, wind and replay null, which is why the methods below test
// for them.
lmScene::lmScene(lmRenderer* renderer_, lmSpriteManager* spriteManager_, unsigned layers, unsigned subLayers,
                 lmScript* script_, lmAudio* audio_, const std::string& name, asIScriptObject* levelPersist)
    : levelName(name), renderer(renderer_), spriteManager(spriteManager_), script(script_), audio(audio_),
      layerCount(layers), subLayerCount(subLayers)
{
    collisionRegion = new lmCollisionRegion(this);
    tileCollisions = new lmSceneTileCollisions(this);
    renderScene = new lmRenderScene(renderer, spriteManager, layers, subLayers);
    audioScene = new lmAudioScene(audio);

    prepared = new asIScriptObject*[kPreparedCapacity]();
    collisionList = new lmRefCounted*[kCollisionCapacity]();
    filthChangeIds = new int32_t[kFilthChangeCapacity]();
    filthChangePositions = new lmVector2[kFilthChangeCapacity]();

    currentCamera = 0;
    if (cameras.empty())
        cameras.emplace_back();
    cameras.resize(1);
    renderScene->SetCamera(cameras[0]);

    tileSprites = new uint32_t[64 * 64]();
    filthSprites = new uint32_t[16]();
    propSets = new uint32_t[64]();

    if (!levelName.empty()) {
        // ReloadLevel comes last because the level is loaded into the scene's streaming state, so
        // that has to exist by then.
        streaming = new lmSceneStreaming(this, lmWorldGrid::kSegmentTiles, layerCount);
        wind = new lmFluid(48, 32);
        replay = new lmSceneReplay();
        ReloadLevel(levelPersist);
    }
}

// The order matters: references are let go while the objects and arrays that the walk passes
// through still exist, and only then is the owned storage deleted.
lmScene::~lmScene()
{
    ReleaseAllReferences();
    // EnumRefs does not visit the two blobs or the screenshot, so their references are released by
    // hand.
    if (checkpointBlob)
        checkpointBlob->Release();
    if (backupBlob)
        backupBlob->Release();
    if (screenshot)
        screenshot->Release();
    delete streaming;
    streaming = nullptr;
    delete replay;
    replay = nullptr;
    delete collisionRegion;
    delete tileCollisions;
    delete[] prepared;
    delete[] collisionList;
    delete[] filthChangeIds;
    delete[] filthChangePositions;
    delete[] tileSprites;
    delete[] filthSprites;
    delete[] propSets;
}

// Visits each counted reference once per place that holds it: an entity in both the global list
// and the uid map is visited twice. In a release walk each visit also takes one place off the
// entity's count, so the counts reach zero together with the lists.
void lmScene::EnumRefs(lmEnumContext* ctx)
{
    const bool release = IsReleaseContext(ctx);
    // Scripts may keep entities after the scene is gone: those that name it
    // stop doing so before the walk lets them go.
    auto entity = [&](lmEntity* e) {
        if (release && e) {
            if (e->scene == this)
                e->scene = nullptr;
            // Done before EnumObject, since releasing the reference may destroy the entity and its
            // counts with it.
            Unhold(e);
        }
        EnumObject(ctx, e);
    };
    EnumObject(ctx, particleEngine);
    EnumObject(ctx, renderScene);
    EnumObject(ctx, wind);
    EnumObject(ctx, audioScene);
    for (lmEntity* e : globalEntities)
        entity(e);
    for (lmEntity* e : pendingEntities)
        entity(e);
    for (auto& entry : uidMap)
        entity(entry.second);
    for (unsigned i = 0; i < preparedCount; ++i)
        EnumObject(ctx, prepared[i]);
    for (unsigned i = 0; i < collisionCount; ++i)
        EnumObject(ctx, collisionList[i]);
    for (auto& table : filthPrototypes) {
        for (lmParticleEmitterPrototype* prototype : table)
            EnumObject(ctx, prototype);
    }
    // The walk has given these references up, so the members must forget them, or a later walk
    // would release them again. The prototype tables keep their size and only their entries become
    // null; for the raw arrays, resetting the count is enough.
    if (release) {
        for (auto& table : filthPrototypes)
            std::fill(table.begin(), table.end(), nullptr);
        particleEngine = nullptr;
        renderScene = nullptr;
        wind = nullptr;
        audioScene = nullptr;
        globalEntities.clear();
        pendingEntities.clear();
        uidMap.clear();
        preparedCount = 0;
        collisionCount = 0;
    }
    // These two are owned outright and deleted by the destructor, so they are not enumerated
    // themselves but asked to enumerate what they hold.
    if (streaming)
        streaming->EnumRefs(this, ctx);
    if (collisionRegion)
        collisionRegion->EnumRefs(this, ctx);
}

// ---- frame ---------------------------------------------------------------------

void lmScene::Update()
{
    // Without a level the wind grid is missing too, so nothing below would have work to do.
    if (!streaming)
        return;
    std::vector<std::pair<int, int>> centres;
    centres.reserve(cameras.size());
    for (const lmCamera& c : cameras)
        centres.emplace_back(lmWorldGrid::SegmentOf(c.x), lmWorldGrid::SegmentOf(c.y));
    // Streaming moves first, so that the tile look-ups for the wind grid see the segments loaded
    // for the new camera positions.
    streaming->Update(centres);
    UpdateFluidTiles();
}

void lmScene::UpdateFluidTiles()
{
    if (!wind)
        return;
    for (const lmCamera& c : cameras) {
        const int tx = lmWorldGrid::TileOf(c.x);
        const int ty = lmWorldGrid::TileOf(c.y);
        // The arguments run top, left, bottom, right, with the far edges exclusive in the loops. A
        // camera at tile (100, 50) covers columns 76 to 123 and rows 34 to 65, which is 1536
        // look-ups per camera.
        wind->SetWindow(ty - 16, tx - 24, ty + 16, tx + 24);
        for (int row = ty - 16; row < ty + 16; ++row) {
            for (int column = tx - 24; column < tx + 24; ++column) {
                const lmSceneTile tile = GetTile(column, row, defaultCollisionLayer);
                // Open cells are written as well as solid ones, so a removed tile stops blocking.
                // A solid tile with a non-zero angle counts as open.
                wind->SetSolid(column, row, tile.IsSolid() && tile.GetAngle() == 0);
            }
        }
    }
}

// ---- sound, particles and wind -----------------------------------------------------

lmAudioScene* lmScene::GetAudioScene()
{
    if (audioScene)
        audioScene->AddRef();
    return audioScene;
}

lmFluid* lmScene::GetFluidWind()
{
    if (wind)
        wind->AddRef();
    return wind;
}

void lmScene::SetStreamSizes(int loadWindow, int stepWindow)
{
    // Checked before the streaming state, so bad sizes are reported even in a scene without a
    // level. The limits in the message are written out and must be changed along with kMaxWindow.
    if (loadWindow < 1 || loadWindow > lmSceneStreaming::kMaxWindow || stepWindow < 0 ||
        stepWindow > lmSceneStreaming::kMaxWindow) {
        lmDbg << "Stream sizes " << loadWindow << ", " << stepWindow
              << " refused: the load window takes 1 to 256 segments, the step window 0 to 256\n";
        return;
    }
    if (streaming)
        streaming->SetStreamSizes(loadWindow, stepWindow);
}

// ---- layers ---------------------------------------------------------------------

void lmScene::SetLayerScale(unsigned layer, float scale)
{
    if (!renderScene)
        return;
    renderScene->SetLayerScale(layer, scale);
    // Layers up to lastBackdropLayer get a draw scale that grows as the layer scale shrinks. With
    // the default of 5, scale 0.5 gives layer 5 a draw scale of 4, while layer 6 gets 1.
    renderScene->SetLayerDrawScale(layer, layer > lastBackdropLayer ? 1.0f : 2.0f / scale);
}

void lmScene::SetLayerFog(unsigned layer, unsigned colour)
{
    if (renderScene)
        renderScene->SetLayerFog(layer, colour);
}

void lmScene::SetLayerVisible(unsigned layer, bool visible)
{
    if (renderScene)
        renderScene->SetLayerVisible(layer, visible);
}

float lmScene::GetSubLayerScale(unsigned layer, unsigned sub)
{
    // With no render scene the scale getters answer 1, which leaves sizes unchanged, while the
    // star getters below answer 0.
    return renderScene ? renderScene->GetSubLayerScale(layer, sub) : 1.0f;
}

float lmScene::GetSubLayerDrawScale(unsigned layer, unsigned sub)
{
    return renderScene ? renderScene->GetSubLayerDrawScale(layer, sub) : 1.0f;
}

void lmScene::SetSubLayerScale(unsigned layer, unsigned sub, float scale)
{
    if (renderScene)
        renderScene->SetSubLayerScale(layer, sub, scale);
}

void lmScene::SetSubLayerFog(unsigned layer, unsigned sub, unsigned colour)
{
    if (renderScene)
        renderScene->SetSubLayerFog(layer, sub, colour);
}

void lmScene::SetSubLayerVisible(unsigned layer, unsigned sub, bool visible)
{
    if (renderScene)
        renderScene->SetSubLayerVisible(layer, sub, visible);
}

float lmScene::GetStarScaleTop() { return renderScene ? renderScene->starScaleTop : 0.0f; }
float lmScene::GetStarScaleMiddle() { return renderScene ? renderScene->starScaleMiddle : 0.0f; }
float lmScene::GetStarScaleBottom() { return renderScene ? renderScene->starScaleBottom : 0.0f; }
float lmScene::GetStarGradientMiddle() { return renderScene ? renderScene->starGradientMiddle : 0.0f; }

void lmScene::SetStarScaleTop(float v)
{
    if (renderScene)
        renderScene->starScaleTop = v;
}

void lmScene::SetStarScaleMiddle(float v)
{
    if (renderScene)
        renderScene->starScaleMiddle = v;
}

void lmScene::SetStarScaleBottom(float v)
{
    if (renderScene)
        renderScene->starScaleBottom = v;
}

void lmScene::SetStarGradientMiddle(float v)
{
    if (renderScene)
        renderScene->starGradientMiddle = v;
}

// ---- cameras --------------------------------------------------------------------

lmCamera lmScene::GetCamera(int i) const
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index. The
    // camera is returned by value, so a change takes effect only through SetCamera.
    if (i < 0 || i >= int(cameras.size()))
        return lmCamera();
    return cameras[size_t(i)];
}

void lmScene::SetCamera(int i, const lmCamera& camera)
{
    if (i >= 0 && i < int(cameras.size()))
        cameras[size_t(i)] = camera;
}

void lmScene::SetCameraCount(int count)
{
    if (count < 1 || count > kMaxCameras) {
        lmDbg << "Camera count " << count << " refused: a scene keeps "
              << (count < 1 ? "at least one camera" : "at most " + std::to_string(kMaxCameras) + " cameras") << "\n";
        return;
    }
    // Cameras below the new count keep their values, and added ones start as defaults.
    cameras.resize(size_t(count));
    // Keeps currentCamera a valid index: with camera 3 current, a count of 2 makes camera 0
    // current.
    if (currentCamera >= count)
        currentCamera = 0;
}

// The caller receives a reference of its own and must release it; it stays valid even if
// SetRenderScene then replaces the scene's.
lmRenderScene* lmScene::GetRenderScene()
{
    if (renderScene)
        renderScene->AddRef();
    return renderScene;
}

void lmScene::SetRenderScene(lmRenderScene* scene)
{
    if (!scene) {
        lmDbg << "set_render_scene(null) refused: the scene keeps its render scene\n";
        return;
    }
    // The new reference is taken before the old one is dropped, so passing the render scene
    // already in use cannot destroy it in between.
    scene->AddRef();
    if (renderScene)
        renderScene->Release();
    renderScene = scene;
}

// ---- totals and tables --------------------------------------------------------------

int lmScene::GetRunningFilthTotal()
{
    return streaming ? streaming->GetRunningFilthTotal() : 0;
}

int lmScene::GetRunningFilthBlockTotal()
{
    return streaming ? streaming->GetRunningFilthBlockTotal() : 0;
}

// The delta is signed and is dropped silently when the scene has no streaming state.
void lmScene::UpdateRunningFilthTotal(int delta)
{
    if (streaming)
        streaming->UpdateRunningFilthTotal(delta);
}

void lmScene::UpdateRunningFilthBlockTotal(int delta)
{
    if (streaming)
        streaming->UpdateRunningFilthBlockTotal(delta);
}

void lmScene::SetTileSprite(unsigned set, unsigned tile, unsigned spriteId)
{
    // Both indices need their own test: set 0 with tile 64 would otherwise land on the entry of
    // set 1, tile 0. Set 2, tile 5 is entry 133.
    if (set < 64 && tile < 64)
        tileSprites[set * 64 + tile] = spriteId;
}

unsigned lmScene::GetTileSprite(unsigned set, unsigned tile) const
{
    // An index outside the table reads 0, the same as an entry that was never set.
    return set < 64 && tile < 64 ? tileSprites[set * 64 + tile] : 0;
}

lmGraphic* lmScene::AddGraphicToLayer(lmGraphic* quad, unsigned layer, unsigned subLayer)
{
    return renderScene ? renderScene->AddGraphicToLayer(quad, layer, subLayer) : nullptr;
}

// Turns the mouse position into world units, with camera 0 at the middle of the viewport,
// whichever camera is current. With the camera at x 1000, zoom 2 and a width of 1600, mouse 400
// gives 1000 + 200 - 400 = 800, and mouse 800 gives 1000. The camera list must not be empty, as
// cameras[0] is read without a test.
float lmScene::GetMouseX() const
{
    const lmCamera& c = cameras[0];
    const float width = float(lmRenderer::GetViewportEmuWidth());
    return c.x + lmInput::GetMousePositionX() / c.zoom - (width / c.zoom) * 0.5f;
}

float lmScene::GetMouseY() const
{
    const lmCamera& c = cameras[0];
    const float height = float(lmRenderer::GetViewportEmuHeight());
    // Dividing by the zoom gives the visible height in world units, half of which lies above the
    // camera: zoom 2 and height 900 put mouse 0 at 225 above c.y.
    return c.y + lmInput::GetMousePositionY() / c.zoom - (height / c.zoom) * 0.5f;
}
