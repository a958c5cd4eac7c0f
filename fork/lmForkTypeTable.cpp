// The vocabulary of forks: how a copy of each registered type that a fork
// carries is filled and, for reference types, made.
#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "core/lmForkState.h"
#include "core/lmMatrix2x2.h"
#include "core/lmRectangle.h"
#include "core/lmTime.h"
#include "core/lmTransform.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "fork/lmForkRow.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmCamera.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "online/lmHttpRequest.h"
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
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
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

// Fills a copy that already exists through the class's own Tidemod_Fork. The copy was made
// earlier, by the row's allocator or, for a value type such as lm_entity_sprites, by the script
// engine, so anything Tidemod_Fork returns is dropped.
template <typename T>
void ClassFork(lmForkState& state, const void* source, void* destination)
{
    const_cast<T*>(static_cast<const T*>(source))->Tidemod_Fork(state, static_cast<T*>(destination));
}

// The empty object of the class's save-state constructor.
template <typename T>
void* Empty(lmForkState& state, asITypeInfo*)
{
    // The walk adds no reference to an object it has just had made: the one the new object starts
    // with goes to whoever asked for the copy.
    return new T(state);
}

// The same for a type the script collector tracks, announced to it under
// the type it was made as.
template <typename T>
void* CollectedEmpty(lmForkState& state, asITypeInfo* type)
{
    T* made = new T(state);
    // Announced once the constructor is through, as the collector may examine the object from then
    // on. The engine is taken from the type, which the walk passes as a main-engine type even when
    // the source is a plug-in object.
    type->GetEngine()->NotifyGarbageCollectorOfNewObject(made, type);
    return made;
}

// A data cache has no fields of its own to restore: the empty cache.
void* EmptyDataCache(lmForkState&, asITypeInfo*)
{
    // This constructor takes no fork state, so the type needs an allocator of its own. Its row
    // still pairs it with ClassFork, which runs on the empty cache afterwards.
    return new lmDataCache();
}

// A row for a value type. Only there is a null allocator accepted: InitForkState files a reference
// type that has a copy function but no allocator under the types it cannot copy.
template <typename T>
lmForkRow Whole(const char* name)
{
    return {name, WholeValue<T>, nullptr};
}

// A row for a reference type that is not announced to the script collector. A type the collector
// tracks needs Collected instead, or the collector would not learn of its copies.
template <typename T>
lmForkRow Counted(const char* name)
{
    return {name, ClassFork<T>, Empty<T>};
}

// Differs from Counted only in the announcement; the copy is filled in the same way.
template <typename T>
lmForkRow Collected(const char* name)
{
    return {name, ClassFork<T>, CollectedEmpty<T>};
}

} // namespace

// InitForkState matches the rows to registered types by name. It skips a name the script engine
// does not know, and of two rows with the same name the later one wins.
const std::vector<lmForkRow>& LmForkRows()
{
    // Built on the first call and kept, since InitForkState still uses the addresses of rows after
    // its loop over them has ended. The row of lm_entity_sprites is written out because it joins a
    // class's own fork to a null allocator, a pairing none of the three helpers gives.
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
        {"lm_entity_sprites", ClassFork<lmEntitySprites>, nullptr},
        Counted<lmAudioSource>("lm_sound"),
        Counted<lmTextField>("lm_text_field"),
        Counted<lmSceneProp>("lm_prop"),
        Counted<lmHttpRequest>("lm_http_request"),
        {"lm_data_cache", ClassFork<lmDataCache>, EmptyDataCache},
        Counted<lmGameSpriteCache>("lm_game_sprite_cache"),
        Collected<lmScriptApi>("lm_script_api"),
        Collected<lmLinkedObject>("lm_linked_object"),
        Collected<lmLinkedFunction>("lm_linked_function"),
        Collected<lmRemoteScriptType>("lm_remote_script_type"),
        Collected<lmRemoteScriptObject>("lm_remote_script_object"),
        Collected<lmGenericValue>("lm_generic_value"),
        Collected<lmGenericStruct>("lm_generic_struct"),
        Collected<lmGenericArray>("lm_generic_array"),
        Collected<lmScene>("lm_scene"),
        Collected<lmEntity>("lm_entity"),
        Collected<lmCollisionShape>("lm_collision_shape"),
        Counted<lmRenderScene>("lm_render_scene"),
        Counted<lmFluid>("lm_fluid"),
        Collected<lmAudioScene>("lm_audio_scene"),
        Collected<lmParticleEngine>("lm_particle_engine"),
        Counted<lmParticleType>("lm_particle_type"),
        Collected<lmParticleEmitterPrototype>("lm_global_emitter"),
        Collected<lmParticleEmitter>("lm_particle_emitter"),
    };
    return rows;
}
