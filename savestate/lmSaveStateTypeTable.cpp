// The vocabulary of save states: what each script type's record is and how
// an empty object of it is made, and the object kinds of the directory.
// Rows without callbacks and factory are types whose records are still to
// come; a save that reaches one reports it and gives no state.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "core/lmCheckpoint.h"
#include "core/lmCheckpointKinds.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "plugins/lmGenericArray.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "online/lmHttpRequest.h"
#include "savestate/lmMediaSaveStates.h"
#include "savestate/lmSaveStateCost.h"
#include "savestate/lmSaveStateKind.h"
#include "savestate/lmSaveStateRow.h"
#include "savestate/lmSaveStateValueRecords.h"
#include "savestate/lmSceneSaveStateKinds.h"
#include "savestate/lmScriptValues.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "script/lmDataCache.h"
#include "script/lmScript.h"
#include "streaming/lmSceneProp.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

namespace {

// The types that are saved without a record and cannot be loaded.
void SaveNothing(lmCheckpoint&, void*) {}
bool LoadFails(lmCheckpoint&, void*)
{
    return false;
}
constexpr lmSaveStateRecord kNoRecord{SaveNothing, LoadFails, nullptr};

lmSaveStateRecord Value(const char* name)
{
    return LmSaveStateValueRecord(name);
}

template <typename T>
void SaveMember(lmCheckpoint& checkpoint, void* object)
{
    static_cast<T*>(object)->Tidemod_SaveState(checkpoint);
}

template <typename T>
bool LoadMember(lmCheckpoint& checkpoint, void* object)
{
    return static_cast<T*>(object)->Tidemod_LoadState(checkpoint);
}

template <typename T>
lmSaveStateRecord Members()
{
    return {SaveMember<T>, LoadMember<T>, nullptr};
}

template <typename T>
void* MadeForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    return LmMakeForState<T>(checkpoint, type->GetName());
}

// The same for a type the script collector tracks: the object is announced
// to it, as the type's script factory announces a new one.
template <typename T>
void* CollectedForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    T* made = LmMakeForState<T>(checkpoint, type->GetName());
    if (made)
        type->GetEngine()->NotifyGarbageCollectorOfNewObject(made, type);
    return made;
}

// A plug-in host reads its module's name and blob as it is made, and its
// blob is loaded once every host is made: the module is paid for before that.
void* NewScriptApi(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    const uint32_t start = checkpoint.GetReadPosition();
    std::string moduleName, blob;
    if (checkpoint.GetCurrentEntry() && checkpoint.readAll(moduleName, blob) &&
        !checkpoint.Spend(lmScriptApi::kModuleBytesPerBlobByte * blob.size(), "plug-in modules"))
        return nullptr;
    checkpoint.SetReadPosition(start);
    // A host that refuses the state as it is made stops the load there.
    const bool refused = checkpoint.RefusalSaid();
    lmScriptApi* made = LmMakeForState<lmScriptApi>(checkpoint, type->GetName());
    if (made && !refused && checkpoint.RefusalSaid()) {
        made->Release();
        return nullptr;
    }
    if (made)
        type->GetEngine()->NotifyGarbageCollectorOfNewObject(made, type);
    return made;
}

// A data cache is made empty; the script collector does not track caches.
void* NewDataCache(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    return checkpoint.Spend(sizeof(lmDataCache), type->GetName()) ? new lmDataCache() : nullptr;
}

void* NewArray(lmCheckpoint&, asITypeInfo* type)
{
    // An array of a given element type, never the template itself.
    asITypeInfo* element = type->GetEngine()->GetTypeInfoById(type->GetSubTypeId());
    if (!(type->GetFlags() & asOBJ_TEMPLATE) || (element && (element->GetFlags() & asOBJ_TEMPLATE_SUBTYPE)))
        return nullptr;
    return CScriptArray::Create(type);
}

void* NewDictionary(lmCheckpoint&, asITypeInfo* type)
{
    return CScriptDictionary::Create(type->GetEngine());
}

const lmSaveStateFactory kValue = LmSaveStateValueFactory;

void* AllocateGameRoot(lmCheckpoint& checkpoint)
{
    // One root record per state: a second would take the root twice.
    if (!checkpoint.CountAllocated(kSaveStateGameRoot))
        return checkpoint.GetScriptHost();
    checkpoint.NoteFault("it is a second game root");
    return nullptr;
}

bool InflateGameRoot(void* host, lmCheckpoint& checkpoint)
{
    return static_cast<lmScript*>(host)->Tidemod_LoadState(checkpoint);
}

void DiscardGameRoot(void*, lmCheckpoint& checkpoint)
{
    if (checkpoint.rootObject)
        checkpoint.rootObject->Release();
    checkpoint.rootObject = nullptr;
}

} // namespace

const std::vector<lmSaveStateRow>& LmSaveStateRows()
{
    static const std::vector<lmSaveStateRow> rows = {
        {"vec2", Value("vec2"), kValue},
        {"vec3", Value("vec3"), kValue},
        {"lm_time", Value("lm_time"), kValue},
        {"matrix2x2", Value("matrix2x2"), kValue},
        {"lm_transform", Value("lm_transform"), kValue},
        {"camera", Value("camera"), kValue},
        {"lm_rectangle", Value("lm_rectangle"), kValue},
        {"http_score", Value("http_score"), kValue},
        {"replay_state", Value("replay_state"), kValue},
        {"replay_frame", Value("replay_frame"), kValue},
        {"tile_collision", Value("tile_collision"), kValue},
        {"tile_info", Value("tile_info"), kValue},
        {"tile_filth", Value("tile_filth"), kValue},
        {"level_stats", Value("level_stats"), kValue},
        {"lm_entity_sprites", LmEntitySpritesRecord(), kValue},
        {"lm_scene", Members<lmScene>(), LmNewSceneForCheckpoint},
        {"lm_sound", Members<lmAudioSource>(), MadeForCheckpoint<lmAudioSource>},
        {"lm_audio_scene", Members<lmAudioScene>(), LmNewAudioSceneForCheckpoint},
        {"lm_collision_shape", Members<lmCollisionShape>(), LmNewCollisionShapeForCheckpoint},
        {"lm_prop", Members<lmSceneProp>(), MadeForCheckpoint<lmSceneProp>},
        {"lm_text_field", Members<lmTextField>(), MadeForCheckpoint<lmTextField>},
        {"lm_entity", Members<lmEntity>(), LmNewEntityForCheckpoint},
        {"lm_http_request", Members<lmHttpRequest>(), MadeForCheckpoint<lmHttpRequest>},
        {"lm_render_scene", Members<lmRenderScene>(), MadeForCheckpoint<lmRenderScene>},
        {"lm_particle_engine", Members<lmParticleEngine>(), CollectedForCheckpoint<lmParticleEngine>},
        {"lm_global_emitter", Members<lmParticleEmitterPrototype>(),
         CollectedForCheckpoint<lmParticleEmitterPrototype>},
        {"lm_particle_emitter", Members<lmParticleEmitter>(), CollectedForCheckpoint<lmParticleEmitter>},
        {"lm_particle_type", Members<lmParticleType>(), MadeForCheckpoint<lmParticleType>},
        {"lm_fluid", Members<lmFluid>(), MadeForCheckpoint<lmFluid>},
        {"lm_game_sprite_cache", Members<lmGameSpriteCache>(), MadeForCheckpoint<lmGameSpriteCache>},
        {"lm_data_cache", Members<lmDataCache>(), NewDataCache},
        {"lm_script_api", Members<lmScriptApi>(), NewScriptApi},
        {"lm_linked_object", Members<lmLinkedObject>(), CollectedForCheckpoint<lmLinkedObject>},
        {"lm_generic_value", Members<lmGenericValue>(), CollectedForCheckpoint<lmGenericValue>},
        {"lm_generic_struct", Members<lmGenericStruct>(), CollectedForCheckpoint<lmGenericStruct>},
        {"lm_generic_array", Members<lmGenericArray>(), CollectedForCheckpoint<lmGenericArray>},
        {"lm_linked_function", Members<lmLinkedFunction>(), CollectedForCheckpoint<lmLinkedFunction>},
        {"lm_remote_script_type", Members<lmRemoteScriptType>(), CollectedForCheckpoint<lmRemoteScriptType>},
        {"lm_remote_script_object", Members<lmRemoteScriptObject>(),
         CollectedForCheckpoint<lmRemoteScriptObject>},
        {"file", kNoRecord, nullptr},
        {"lm_sprite_builder", kNoRecord, nullptr},
        {"lm_font_builder", kNoRecord, nullptr},
        {"lm_socket", kNoRecord, nullptr},
        {"array", {}, NewArray, true},
        {"dictionary", {}, NewDictionary, true},
        {"string", {}, kValue, true},
    };
    return rows;
}

// Kinds 2 and 4 to 8 are the structures that the scene's records write as
// objects of their own (lmSceneSaveStateKinds.h).
const std::vector<lmSaveStateKind>& LmSaveStateKinds()
{
    static const std::vector<lmSaveStateKind> kinds = {
        {kSaveStateScriptValue, CreateScriptValueObject, LoadScriptValueObject, FinalizeAddReferences,
         FinalizeReleaseCreationReference, nullptr},
        {kSaveStateGameRoot, AllocateGameRoot, InflateGameRoot, nullptr, nullptr, DiscardGameRoot},
        LmSceneSaveStateKind(kCheckpointCollisionRegion),
        LmSceneSaveStateKind(kCheckpointReplay),
        LmSceneSaveStateKind(kCheckpointSegment),
        LmSceneSaveStateKind(kCheckpointRegion),
        LmSceneSaveStateKind(kCheckpointRegionManager),
        LmSceneSaveStateKind(kCheckpointStreaming),
    };
    return kinds;
}
