// The scene's save-state record: its own fields, the ids of what it holds
// (script values queued to be written as records of their own, and the
// collision region, streaming state and replay it owns, which follow as
// directory objects of their own), then the level's location kind, without
// which a restored scene would reload its level and key its save games as a
// shipped level. The reader takes the kind only when the record holds it: a
// record that ends after its emitter tables names a shipped level.
#include "scene/lmScene.h"

#include <string>

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "core/lmImmutableRefBuffer.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmEntity.h"
#include "scene/lmSceneTileCollisions.h"
#include "script/lmCheckpointReads.h"
#include "script/lmScript.h"
#include "streaming/lmSceneLevelLocations.h"
#include "streaming/lmSceneStreaming.h"

namespace {

constexpr unsigned kTileSprites = 64 * 64;
constexpr unsigned kFilthSprites = 16;
constexpr unsigned kPropSets = 64;
// x, y, zoom and rotation of a camera.
constexpr uint64_t kCameraBytes = 16;

void WriteWords(lmCheckpoint& c, const uint32_t* words, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        c.write(words[i]);
}

bool ReadWords(lmCheckpoint& c, uint32_t* words, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!c.read(words[i]))
            return false;
    return true;
}

void WriteEntities(lmCheckpoint& c, const std::vector<lmEntity*>& list)
{
    c.write(uint32_t(list.size()));
    for (lmEntity* e : list)
        WriteQueuedReference(c, "lm_entity", e);
}

// Entity lists hold entities, never null.
bool ReadEntities(lmCheckpoint& c, std::vector<lmEntity*>& list)
{
    uint32_t n;
    if (!c.read(n))
        return false;
    if (uint64_t(n) * 4 > c.Remaining())
        return c.Short();
    list.reserve(list.size() + n);
    for (uint32_t i = 0; i < n; ++i) {
        lmEntity* e = nullptr;
        if (!LmReadEngineObject(c, "lm_entity", e))
            return false;
        if (!e)
            return c.Refuse("Save state refused: a scene lists a null entity");
        list.push_back(e);
    }
    return true;
}

void ReplaceBuffer(lmImmutableRefBuffer*& slot, lmImmutableRefBuffer* buffer)
{
    if (slot)
        slot->Release();
    slot = buffer;
}

// Kinds a level can be loaded as: the four folders and a path.
bool IsLocationKind(int32_t kind)
{
    return (kind >= 0 && kind <= 3) || kind == 5;
}

// A path from a state names a file of one of the level folders, as the
// names of the other kinds do: a state never chooses where a later
// save_level writes.
bool IsLevelFolderPath(const std::string& path)
{
    for (int kind = 0; kind <= 3; ++kind) {
        const std::string folder = lmSceneLevelLocations::Folder(kind);
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            lmSceneLevelLocations::IsNameAllowed(kind, path.substr(folder.size())))
            return true;
    }
    return false;
}

} // namespace

lmScene::lmScene(lmCheckpoint& checkpoint)
    : renderer(lmScript::s_renderer), spriteManager(lmScript::s_spriteManager),
      script(checkpoint.GetScriptHost()), audio(lmScript::s_audio), layerCount(0), subLayerCount(0)
{
    nextEntityUid = 0;
    nextPropUid = 0;
    tileCollisions = new lmSceneTileCollisions(this);
    prepared = new asIScriptObject*[kPreparedCapacity]();
    collisionList = new lmRefCounted*[kCollisionCapacity]();
    filthChangeIds = new int32_t[kFilthChangeCapacity]();
    filthChangePositions = new lmVector2[kFilthChangeCapacity]();
    tileSprites = new uint32_t[kTileSprites]();
    filthSprites = new uint32_t[kFilthSprites]();
    propSets = new uint32_t[kPropSets]();
}

void lmScene::Tidemod_SaveState(lmCheckpoint& c)
{
    BeginPrepare();
    BeginCollision();
    BeginFilthChange();

    c.write(levelName);
    c.write(reserved);
    c.write(nextEntityUid);
    c.write(nextPropUid);
    c.write(propTimer);
    c.write(currentCamera);
    c.write(int32_t(cameras.size()));
    for (const lmCamera& camera : cameras) {
        c.write(camera.x);
        c.write(camera.y);
        c.write(camera.zoom);
        c.write(camera.rotation);
    }
    c.write(backupBlob);
    c.write(checkpointBlob);
    c.write(uint32_t(preparedCount));
    c.write(starSprite);
    c.write(scalePropsOverride);
    c.write(defaultCollisionLayer);
    WriteWords(c, tileSprites, kTileSprites);
    WriteWords(c, filthSprites, kFilthSprites);
    WriteWords(c, propSets, kPropSets);
    WriteEntities(c, globalEntities);
    WriteEntities(c, pendingEntities);
    c.write(uint32_t(uidMap.size()));
    for (const auto& entry : uidMap) {
        c.write(entry.first);
        WriteQueuedReference(c, "lm_entity", entry.second);
    }
    c.writeObject(replay);
    WriteQueuedReference(c, "lm_audio_scene", audioScene);
    WriteQueuedReference(c, "lm_particle_engine", particleEngine);
    WriteQueuedReference(c, "lm_fluid", wind);
    WriteQueuedReference(c, "lm_render_scene", renderScene);
    // The buffers belong to the sprite manager: named only while it lives.
    const bool live = LiveSprites() != nullptr;
    c.write(live && tileSpriteBuffer ? tileSpriteBuffer->GetName() : std::string());
    c.write(live && propSpriteBuffer ? propSpriteBuffer->GetName() : std::string());
    c.write(propLookup);
    c.writeObject(collisionRegion);
    c.writeObject(streaming);
    for (const auto& table : filthPrototypes) {
        c.write(uint32_t(table.size()));
        for (lmParticleEmitterPrototype* prototype : table)
            WriteQueuedReference(c, "lm_global_emitter", prototype);
    }
    c.write(locationKind);

    if (collisionRegion)
        collisionRegion->Tidemod_SaveState(c);
    if (streaming)
        streaming->Tidemod_SaveState(c);
    if (replay)
        replay->Tidemod_SaveState(c);
}

bool lmScene::Tidemod_LoadState(lmCheckpoint& c)
{
    int32_t count;
    if (!c.read(levelName) || !c.read(reserved) || !c.read(nextEntityUid) || !c.read(nextPropUid) ||
        !c.read(propTimer) || !c.read(currentCamera) || !c.read(count))
        return false;
    // Drawing and the mouse read the current camera and camera 0: a scene
    // keeps at least one, and its current one among them; and no more than a
    // script may give it, as each costs every update.
    if (count < 1 || count > kMaxCameras)
        return c.Refuse("Save state refused: a scene with " + std::to_string(count) + " cameras; a scene keeps 1 to " +
                        std::to_string(kMaxCameras));
    if (currentCamera < 0 || currentCamera >= count)
        return c.Refuse("Save state refused: a scene whose current camera " + std::to_string(currentCamera) +
                        " is not one of its " + std::to_string(count));
    if (uint64_t(count) * kCameraBytes > c.Remaining())
        return c.Short();
    std::vector<lmCamera> list(static_cast<size_t>(count));
    for (lmCamera& camera : list) {
        if (!c.read(camera.x) || !c.read(camera.y) || !c.read(camera.zoom) || !c.read(camera.rotation))
            return false;
    }
    cameras.swap(list);

    lmImmutableRefBuffer* buffer = nullptr;
    if (!c.read(buffer))
        return false;
    ReplaceBuffer(backupBlob, buffer);
    if (!c.read(buffer))
        return false;
    ReplaceBuffer(checkpointBlob, buffer);
    // The prepared list is emptied before every save: a count would name
    // elements the state does not hold.
    uint32_t preparedRead;
    if (!c.read(preparedRead))
        return false;
    if (preparedRead != 0)
        return c.Refuse("Save state refused: a scene with " + std::to_string(preparedRead) +
                        " prepared elements; saving empties the list");
    if (!c.read(starSprite) || !c.read(scalePropsOverride) || !c.read(defaultCollisionLayer) ||
        !ReadWords(c, tileSprites, kTileSprites) || !ReadWords(c, filthSprites, kFilthSprites) ||
        !ReadWords(c, propSets, kPropSets))
        return false;

    if (!ReadEntities(c, globalEntities) || !ReadEntities(c, pendingEntities))
        return false;
    uint32_t mapped;
    if (!c.read(mapped))
        return false;
    if (uint64_t(mapped) * 8 > c.Remaining())
        return c.Short();
    for (uint32_t i = 0; i < mapped; ++i) {
        uint32_t uid;
        lmEntity* e = nullptr;
        if (!c.read(uid) || !LmReadEngineObject(c, "lm_entity", e))
            return false;
        if (!e)
            return c.Refuse("Save state refused: a scene maps a uid to a null entity");
        uidMap[uid] = e;
    }
    CountHeldEntities();

    if (!LmReadOwnedObject(c, kCheckpointReplay, replay) ||
        !LmReadEngineObject(c, "lm_audio_scene", audioScene) ||
        !LmReadEngineObject(c, "lm_particle_engine", particleEngine) || !LmReadEngineObject(c, "lm_fluid", wind) ||
        !LmReadEngineObject(c, "lm_render_scene", renderScene))
        return false;

    std::string tileBuffer, propBuffer;
    if (!c.readAll(tileBuffer, propBuffer))
        return false;
    lmSpriteManager* sprites = LiveSprites();
    tileSpriteBuffer = sprites && !tileBuffer.empty() ? sprites->GetSpriteBuffer(tileBuffer) : nullptr;
    propSpriteBuffer = sprites && !propBuffer.empty() ? sprites->GetSpriteBuffer(propBuffer) : nullptr;
    if (!c.read(propLookup))
        return false;

    // Every scene has its collision region: shapes are added to it.
    if (!LmReadOwnedObject(c, kCheckpointCollisionRegion, collisionRegion))
        return false;
    if (!collisionRegion)
        return c.Refuse("Save state refused: a scene without its collision region");
    if (!LmReadOwnedObject(c, kCheckpointStreaming, streaming))
        return false;
    collisionRegion->SetScene(this);

    for (auto& table : filthPrototypes) {
        uint32_t n;
        if (!c.read(n) || uint64_t(n) * 4 > c.Remaining())
            return false;
        table.assign(n, nullptr);
        for (lmParticleEmitterPrototype*& slot : table)
            if (!LmReadEngineObject(c, "lm_global_emitter", slot))
                return false;
    }

    // The level is found again by its name and kind. A record that ends
    // here holds no kind: its level is the one its name gives a new scene,
    // a shipped level. A name that its kind would refuse (one that leaves
    // its folder) is not taken from a state.
    int32_t kind = 0;
    if (c.Remaining() > 0 && !c.read(kind))
        return false;
    if (!IsLocationKind(kind))
        return c.Refuse("Save state refused: a scene's level of location kind " + std::to_string(kind) +
                        ", which names no level folder");
    if (!levelName.empty() && !lmSceneLevelLocations::IsNameAllowed(kind, levelName))
        return c.Refuse("Save state refused: a scene's level name " + LmPrintable(levelName) +
                        " is not a level's name in its folder");
    if (kind == 5 && !levelName.empty() && !IsLevelFolderPath(levelName))
        return c.Refuse("Save state refused: a scene's level path " + LmPrintable(levelName) +
                        " lies outside the level folders");
    locationKind = kind;
    return true;
}
