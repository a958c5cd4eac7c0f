/*
 * Creates scenes, entities and props for scripts, and adapts script calls to lmScene methods whose
 * parameters or results differ. When the host has an engine, new scenes and entities are reported
 * to its garbage collector so that reference cycles through them can be found. An entity is built
 * only after its script object passes FollowsEntityContract, because the engine addresses that
 * object's properties by position. The scene adapters call straight through their scene pointer
 * and so require one that is not null.
 */
#include "scriptapi/lmSceneNatives.h"

#include "audio/lmAudioScene.h"
#include "core/HackCout.h"
#include "graphics/lmRenderScene.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "scene/lmSceneReplayDownload.h"
#include "script/lmScript.h"
#include "streaming/lmSceneProp.h"

#include <angelscript.h>

#include <algorithm>
#include <new>

namespace lmSceneNatives {

lmScene* SceneFactory(unsigned layers, unsigned subLayers, const std::string& levelName,
                      asIScriptObject* levelPersist)
{
    const unsigned cap = lmRenderScene::kMaxSceneSide;
    if (layers > cap || subLayers > cap) {
        lmDbg << "Scene of " << layers << " x " << subLayers << " layers cut to at most " << cap << " each\n";
        layers = std::min(layers, cap);
        subLayers = std::min(subLayers, cap);
    }
    lmScript* host = lmScript::_instance;
    auto* scene = new lmScene(lmScript::s_renderer, lmScript::s_spriteManager, layers, subLayers, host,
                              lmScript::s_audio, levelName, levelPersist);
    asIScriptEngine* engine = host ? host->GetEngine() : nullptr;
    if (engine) {
        // The type is looked up by its script name; if that name is not registered, the result is
        // null and the collector is not told.
        if (asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("lm_scene")))
            engine->NotifyGarbageCollectorOfNewObject(scene, type);
        // Its audio scene is known to the collector from the start too.
        lmAudioScene* audio = scene->GetAudioScene();
        if (asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("lm_audio_scene")))
            engine->NotifyGarbageCollectorOfNewObject(audio, type);
        // Pairs with GetAudioScene, which is expected to return a counted reference. The collector
        // took its own when notified, so this one would otherwise never be given back.
        audio->Release();
    }
    return scene;
}

namespace {

// A script exception in the calling script; a debug line when no script is
// running (a native caller).
void Raise(const std::string& text)
{
    // SetException only marks the running context and then returns here, so callers must still
    // leave by themselves; EntityFactory returns null right after each Raise.
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(text.c_str());
    else
        lmDbg << text << "\n";
}

} // namespace

bool FollowsEntityContract(asIScriptObject* object)
{
    // Entry i describes property 2 + i, so entry 0 is property 2 and entry 6 is property 8.
    // Reordering this table changes what script classes must declare.
    static const int kTypes[] = {asTYPEID_FLOAT, asTYPEID_FLOAT, asTYPEID_FLOAT, asTYPEID_INT32,
                                 asTYPEID_INT32, asTYPEID_INT32, asTYPEID_BOOL};
    // Nine is the smallest count for which index 8 exists. Properties 0 and 1 are not checked, and
    // extra ones after 8 are allowed.
    if (!object || object->GetPropertyCount() < 9)
        return false;
    for (asUINT i = 0; i < 7; ++i) {
        // The type ids must be identical: a uint in one of the int32 places fails, although it has
        // the same size.
        if (object->GetPropertyTypeId(2 + i) != kTypes[i])
            return false;
    }
    return true;
}

lmEntity* EntityFactory(asIScriptObject* object)
{
    if (!object) {
        Raise("lm_entity(null): an entity needs the script object it belongs to");
        return nullptr;
    }
    if (!FollowsEntityContract(object)) {
        Raise(std::string("lm_entity(") + object->GetObjectType()->GetName() +
              "): properties 2 to 8 of the class must be three floats (x, y, angle), three int32 and a bool");
        return nullptr;
    }
    lmScript* host = lmScript::_instance;
    auto* entity = new lmEntity();
    if (host && host->GetEngine() && host->entityType)
        host->GetEngine()->NotifyGarbageCollectorOfNewObject(entity, host->entityType);
    // Without a host, the engine that owns the script object stands in.
    entity->SCRIPT_Initialise(object, host ? host->GetEngine() : object->GetEngine());
    return entity;
}

lmSceneProp* PropFactory()
{
    // Unlike scenes and entities, a prop is not reported to the collector here.
    return new lmSceneProp();
}

void SceneAddProp(lmScene* scene, lmSceneProp* prop)
{
    scene->AddProp(prop);
}

void SceneSetStreamSizes(lmScene* scene, unsigned loadWindow, unsigned stepWindow)
{
    // The conversion keeps the bits, so 4294967295 arrives as -1.
    scene->SetStreamSizes(int(loadWindow), int(stepWindow));
}

void SceneLoadSaveGame(lmScene* scene, const std::string& name, asIScriptObject* levelObject, lmDataCache* cache)
{
    scene->LoadSaveGame(name, levelObject, cache);
}

void SceneLoadScreenshot(lmScene* scene, int slot)
{
    scene->LoadScreenshotIntoSlot(uint32_t(slot));
}

void SceneReplayStartRecording(lmScene* scene, uint32_t players, const std::string& levelName, int format)
{
    // The mask keeps the low byte: 258 becomes 2, and -1 becomes 255.
    scene->ReplayStartRecording(players, levelName, format & 0xFF);
}

unsigned SceneReplaySetCharacter(lmScene* scene, unsigned player, unsigned id)
{
    scene->ReplaySetCharacter(player, id);
    // Reading the value back, instead of returning id, shows the script what was really stored.
    return scene->ReplayGetCharacter(player);
}

bool SceneReplayClearEntities(lmScene* scene)
{
    scene->ReplayClearEntities();
    return true;
}

void ReplayStateConstruct(lmSceneReplayIntentState* self)
{
    // The empty parentheses matter: they value-initialise the plain struct to zeros, where leaving
    // them out could keep the old bytes.
    if (self)
        new (self) lmSceneReplayIntentState();
}

void ReplayFrameConstruct(lmSceneReplayEntityFrame* self)
{
    if (self)
        new (self) lmSceneReplayEntityFrame();
}

lmMapServerReplayRead* ReplayDownloadRead(lmHttpRequest* request)
{
    return lmSceneReplayDownload::Begin(request);
}

} // namespace lmSceneNatives
