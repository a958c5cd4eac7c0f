#include "scriptapi/lmSceneNatives.h"

#include "audio/lmAudioScene.h"
#include "core/HackCout.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "streaming/lmSceneProp.h"

#include <angelscript.h>

#include <algorithm>

namespace lmSceneNatives {

lmScene* SceneFactory(unsigned layers, unsigned subLayers, const std::string& levelName,
                      asIScriptObject* levelPersist)
{
    if (layers > kMaxSceneSide || subLayers > kMaxSceneSide) {
        lmDbg << "Scene of " << layers << " x " << subLayers << " layers cut to at most " << kMaxSceneSide
              << " each\n";
        layers = std::min(layers, kMaxSceneSide);
        subLayers = std::min(subLayers, kMaxSceneSide);
    }
    lmScript* host = lmScript::_instance;
    auto* scene = new lmScene(lmScript::s_renderer, lmScript::s_spriteManager, layers, subLayers, host,
                              lmScript::s_audio, levelName, levelPersist);
    asIScriptEngine* engine = host ? host->GetEngine() : nullptr;
    if (engine) {
        if (asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("lm_scene")))
            engine->NotifyGarbageCollectorOfNewObject(scene, type);
        // Its audio scene is known to the collector from the start too.
        lmAudioScene* audio = scene->GetAudioScene();
        if (asITypeInfo* type = engine->GetTypeInfoById(engine->GetTypeIdByDecl("lm_audio_scene")))
            engine->NotifyGarbageCollectorOfNewObject(audio, type);
        audio->Release();
    }
    return scene;
}

lmEntity* EntityFactory(asIScriptObject* object)
{
    if (!object) {
        lmDbg << "lm_entity needs the script entity it belongs to: none made for null\n";
        return nullptr;
    }
    lmScript* host = lmScript::_instance;
    auto* entity = new lmEntity();
    if (host && host->GetEngine() && host->entityType)
        host->GetEngine()->NotifyGarbageCollectorOfNewObject(entity, host->entityType);
    entity->SCRIPT_Initialise(object, host ? host->GetEngine() : object->GetEngine());
    return entity;
}

lmSceneProp* PropFactory()
{
    return new lmSceneProp();
}

void SceneAddProp(lmScene* scene, lmSceneProp* prop)
{
    scene->AddProp(prop);
}

void SceneSetStreamSizes(lmScene* scene, unsigned loadWindow, unsigned stepWindow)
{
    scene->SetStreamSizes(int(loadWindow), int(stepWindow));
}

} // namespace lmSceneNatives
