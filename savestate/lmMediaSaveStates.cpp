// The save-state constructors of the audio, drawing and HTTP objects, and
// the record of the entity-sprite value. The constructors bind each object
// to the script host's services, as the script factories do; they are
// defined here, at the script-interface level, because the subsystems that
// declare them sit below the script host. Each object joins the registry
// its ordinary constructor joins: a render scene the renderer's (which
// detaches it when it goes), a sound its device's live sources (which the
// device silences and cuts loose when it goes).
#include "savestate/lmMediaSaveStates.h"

#include "audio/lmAudio.h"
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderScene.h"
#include "graphics/lmRenderer.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "online/lmHttpRequest.h"
#include "savestate/lmSaveStateCost.h"
#include "savestate/lmSaveStateHolding.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <string>
#include <unordered_set>
#include <vector>

// Silent: no voice, volume 0, not positional.
lmAudioSource::lmAudioSource(lmCheckpoint&) : owner(lmScript::s_audio), volume(0.0f), positional(false)
{
    if (owner)
        owner->AddLiveSource(this);
}

lmAudioScene::lmAudioScene(lmCheckpoint&)
    : owner(lmScript::s_audio), effectsTimeScale(0.0f), musicTimeScale(0.0f), ambienceTimeScale(0.0f)
{
}

// No grid until the record gives one. The camera keeps scales of 1, which
// the record does not carry: a camera scaled by 0 would draw nothing.
lmRenderScene::lmRenderScene(lmCheckpoint&)
    : renderer(lmScript::s_renderer), spriteManager(lmScript::s_spriteManager),
      camera(0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f), drawIndexCount(0), layerCount(0), subLayerCount(0)
{
    if (renderer)
        renderer->RegisterScene(this);
}

lmTextField::lmTextField(lmCheckpoint&)
    : fontManager(lmScript::s_fontManager), fontName(), fontSize(0), lineHeight(0), colour(0)
{
}

lmGameSpriteCache::lmGameSpriteCache(lmCheckpoint&) : spriteManager(lmScript::s_spriteManager) {}

lmHttpRequest::lmHttpRequest(lmCheckpoint&) : owner(lmScript::s_http) {}

namespace {

// The look-ups one load bound, under a key of their own: pairs of the
// object each is kept in and its cache.
const char kBoundLookups = 0;

// A look-up that stays once the load has let go of what it made must find
// its cache staying too. Reference counts cannot tell: they still hold the
// load's creation references and those of objects nothing reaches, which go
// at the end of the load (or at the next collection) with what they hold.
bool LookupCachesStay(lmCheckpoint& c, const std::vector<void*>& bound)
{
    const std::unordered_set<const void*> held = LmHeldFromRoot(c);
    for (size_t i = 0; i + 1 < bound.size(); i += 2) {
        if (held.count(bound[i]) && !held.count(bound[i + 1]))
            return c.Refuse("Save state refused: a sprite look-up's cache is held by nothing its root reaches");
    }
    return true;
}

// The cache the value is bound to, the name of its buffer and the name of
// its cache entry.
void SaveEntitySprites(lmCheckpoint& c, void* object)
{
    const auto& value = *static_cast<const lmEntitySprites*>(object);
    WriteQueuedReference(c, "lm_game_sprite_cache", value.GetGameSpriteCache());
    // A buffer outlived by the value went with its sprite manager.
    const bool live = lmSpriteManager::IsLive(value.GetSpriteManager());
    c.write(live && value.GetBuffer() ? value.GetBuffer()->GetName() : std::string());
    const lmEntitySpritesCache* entry = value.GetCache();
    c.write(entry ? entry->name : std::string());
}

bool LoadEntitySprites(lmCheckpoint& c, void* object)
{
    auto& value = *static_cast<lmEntitySprites*>(object);
    value = lmEntitySprites(lmScript::s_spriteManager);
    void* cache = nullptr;
    std::string buffer, entry;
    if (!ReadQueuedReference(c, "lm_game_sprite_cache", cache) || !c.readAll(buffer, entry))
        return false;
    if (!buffer.empty())
        value.SetBuffer(buffer);
    // A value with a cache always has an entry, whose name may be empty.
    if (cache) {
        auto* gameCache = static_cast<lmGameSpriteCache*>(cache);
        if (!gameCache->CacheEntitySprites(c, entry))
            return false;
        value.Cache(gameCache, entry);
        // The value holds no reference: checked with the others once every
        // object holds what it holds. Its holder is the record being read
        // (itself, or the object or dictionary it is kept in).
        std::vector<void*>& bound = c.Gathered(&kBoundLookups);
        if (bound.empty())
            c.AddReferenceCheck([&c, &bound] { return LookupCachesStay(c, bound); });
        const lmCheckpointEntry* holder = c.GetCurrentEntry();
        bound.push_back(holder ? holder->object : object);
        bound.push_back(gameCache);
    }
    return true;
}

} // namespace

lmSaveStateRecord LmEntitySpritesRecord()
{
    return {SaveEntitySprites, LoadEntitySprites, nullptr};
}

void* LmNewAudioSceneForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    auto* scene = LmMakeForState<lmAudioScene>(checkpoint, type->GetName());
    if (scene)
        type->GetEngine()->NotifyGarbageCollectorOfNewObject(scene, type);
    return scene;
}
