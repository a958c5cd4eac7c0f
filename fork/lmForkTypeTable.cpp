// The vocabulary of forks: how a copy of each registered type that a fork
// carries is filled and, for reference types, made. Rows without functions
// are types whose fork is still to come.
#include "core/lmForkState.h"
#include "core/lmMatrix2x2.h"
#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "effects/lmFluid.h"
#include "fork/lmForkRow.h"
#include "graphics/lmCamera.h"
#include "online/lmHttpResultScore.h"
#include "plugins/lmGenericArray.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntentState.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileFilth.h"
#include "script/lmDataCache.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSceneProp.h"

#include <angelscript.h>

namespace {

// Value types are copied whole, the members a save state leaves out too.
template <typename T>
void WholeValue(lmForkState&, const void* source, void* destination)
{
    *static_cast<T*>(destination) = *static_cast<const T*>(source);
}

template <typename T>
void ClassFork(lmForkState& state, const void* source, void* destination)
{
    const_cast<T*>(static_cast<const T*>(source))->Tidemod_Fork(state, static_cast<T*>(destination));
}

// The empty object of the class's save-state constructor.
template <typename T>
void* Empty(lmForkState& state, asITypeInfo*)
{
    return new T(state);
}

// The same for a type the script collector tracks, announced to it under
// the type it was made as.
template <typename T>
void* CollectedEmpty(lmForkState& state, asITypeInfo* type)
{
    T* made = new T(state);
    type->GetEngine()->NotifyGarbageCollectorOfNewObject(made, type);
    return made;
}

// A data cache has no fields of its own to restore: the empty cache.
void* EmptyDataCache(lmForkState&, asITypeInfo*)
{
    return new lmDataCache();
}

template <typename T>
lmForkRow Whole(const char* name)
{
    return {name, WholeValue<T>, nullptr};
}

template <typename T>
lmForkRow Counted(const char* name)
{
    return {name, ClassFork<T>, Empty<T>};
}

template <typename T>
lmForkRow Collected(const char* name)
{
    return {name, ClassFork<T>, CollectedEmpty<T>};
}

// A type whose fork is still to come.
lmForkRow Later(const char* name)
{
    return {name, nullptr, nullptr};
}

} // namespace

const std::vector<lmForkRow>& LmForkRows()
{
    static const std::vector<lmForkRow> rows = {
        Whole<lmVector2>("vec2"),
        Whole<lmVector3>("vec3"),
        Whole<lmTime>("lm_time"),
        Whole<lmMatrix2x2>("matrix2x2"),
        Whole<lmTransform>("lm_transform"),
        Whole<lmCamera>("camera"),
        Whole<lmRectangle<float>>("lm_rectangle"),
        Whole<lmSceneReplayIntentState>("replay_state"),
        Whole<lmSceneReplayEntityFrame>("replay_frame"),
        Whole<lmSceneTileCollisionResult>("tile_collision"),
        Whole<lmSceneTile>("tile_info"),
        Whole<lmSceneTileFilth>("tile_filth"),
        Whole<lmSceneLevelStats>("level_stats"),
        Whole<lmHttpResultScore>("http_score"),
        Later("lm_entity_sprites"),
        Later("lm_sound"),
        Later("lm_text_field"),
        Counted<lmSceneProp>("lm_prop"),
        Later("lm_http_request"),
        {"lm_data_cache", ClassFork<lmDataCache>, EmptyDataCache},
        Later("lm_game_sprite_cache"),
        Collected<lmScriptApi>("lm_script_api"),
        Collected<lmLinkedObject>("lm_linked_object"),
        Collected<lmLinkedFunction>("lm_linked_function"),
        Collected<lmRemoteScriptType>("lm_remote_script_type"),
        Collected<lmRemoteScriptObject>("lm_remote_script_object"),
        Collected<lmGenericValue>("lm_generic_value"),
        Collected<lmGenericStruct>("lm_generic_struct"),
        Collected<lmGenericArray>("lm_generic_array"),
        Later("lm_scene"),
        Later("lm_entity"),
        Later("lm_collision_shape"),
        Later("lm_render_scene"),
        Counted<lmFluid>("lm_fluid"),
        Later("lm_audio_scene"),
        Later("lm_particle_engine"),
        Later("lm_particle_type"),
        Later("lm_global_emitter"),
        Later("lm_particle_emitter"),
    };
    return rows;
}
