/*
 * Describes the scene side of the game to AngelScript, in steps that other registration code calls
 * in a fixed order. The reference types come first, because later declarations name them; then the
 * bulk of lm_scene's methods, the plain tile and statistics values, and last the lm_scene methods
 * that use those values. No state is kept here: each step only adds to the engine it is given.
 * AngelScript resolves type names as it parses each declaration, so a step run too early fails on
 * a name it does not know yet.
 */
#include "scriptapi/lmRegisterScene.h"

#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "scene/lmSceneTile.h"
#include "scene/lmSceneTileCollisionResult.h"
#include "scene/lmSceneTileFilth.h"
#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterAudioNames.h"
#include "scriptapi/lmRegisterParticleNames.h"
#include "scriptapi/lmRegisterRenderingGeneric.h"
#include "scriptapi/lmRegisterRenderingNames.h"
#include "scriptapi/lmRegisterReplay.h"
#include "scriptapi/lmRegisterSceneNames.h"
#include "scriptapi/lmSceneNatives.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSceneProp.h"

#include <angelscript.h>

// save_checkpoint and load_save_game below take an lm_data_cache handle, so the registration
// checks need the script name of this class. A forward declaration is enough, as only pointers to
// it are passed here.
class lmDataCache;
LM_SCRIPT_REF_NAME(lmDataCache, "lm_data_cache")

namespace N = lmSceneNatives;

// Must run before the other functions here, since they add members to these types or name them.
// entity_base and lm_rectangle appear in the declarations below and so have to be known to the
// engine already.
void LmRegisterSceneTypes(asIScriptEngine* e)
{
    // Declared together: their members name each other.
    e->RegisterObjectType("lm_scene", 0, asOBJ_REF | asOBJ_GC);
    // Size 0 is right for a reference type: scripts hold only handles, and the objects are created
    // by C++ code through a factory. asOBJ_GC lets the engine's collector break reference cycles,
    // which counting alone cannot free.
    e->RegisterObjectType("lm_entity", 0, asOBJ_REF | asOBJ_GC);

    const char* E = "lm_entity";
    LM_REG_METHOD(e, E, "uint get_uid()", lmEntity, &lmEntity::GetUid);
    // The + on the parameter makes the engine release the passed handle itself after the call, so
    // C++ code that keeps the pointer needs a reference of its own. The returned handle has no +,
    // so the reference it carries passes to the script.
    LM_REG_FACTORY(e, E, "lm_entity@ f(entity_base@+)", N::EntityFactory);
    // A type flagged asOBJ_GC needs the collector's behaviours besides add-reference and release;
    // the engine rejects a configuration that lacks them. Flag and call therefore go together,
    // here, for lm_collision_shape and for lm_scene.
    lmScript::RegisterGCBehaviors(e, E);

    const char* P = "lm_prop";
    using PR = lmSceneProp;
    // Counted by reference but not flagged for the collector, which is why RegisterRefBehaviors is
    // used for it below. If a prop came to hold handles that could lead back to itself, it would
    // need asOBJ_GC and the collector's behaviours instead.
    e->RegisterObjectType(P, 0, asOBJ_REF);
    LM_REG_METHOD(e, P, "uint get_uid()", PR, &PR::GetUid);
    LM_REG_METHOD(e, P, "float get_x()", PR, &PR::GetX);
    LM_REG_METHOD(e, P, "float get_y()", PR, &PR::GetY);
    LM_REG_METHOD(e, P, "float get_rotation()", PR, &PR::GetRotation);
    LM_REG_METHOD(e, P, "float get_scale_x()", PR, &PR::GetScaleX);
    LM_REG_METHOD(e, P, "float get_scale_y()", PR, &PR::GetScaleY);
    LM_REG_METHOD(e, P, "uint get_prop_set()", PR, &PR::GetPropSet);
    LM_REG_METHOD(e, P, "uint get_prop_group()", PR, &PR::GetPropGroup);
    LM_REG_METHOD(e, P, "uint get_prop_index()", PR, &PR::GetPropIndex);
    LM_REG_METHOD(e, P, "uint get_palette()", PR, &PR::GetPalette);
    LM_REG_METHOD(e, P, "uint get_layer_group()", PR, &PR::GetLayerGroup);
    LM_REG_METHOD(e, P, "uint get_layer_sub()", PR, &PR::GetLayerSub);
    LM_REG_METHOD(e, P, "void set_x(float)", PR, &PR::SetX);
    LM_REG_METHOD(e, P, "void set_y(float)", PR, &PR::SetY);
    LM_REG_METHOD(e, P, "void set_rotation(float)", PR, &PR::SetRotation);
    LM_REG_METHOD(e, P, "void set_scale_x(float)", PR, &PR::SetScaleX);
    LM_REG_METHOD(e, P, "void set_scale_y(float)", PR, &PR::SetScaleY);
    LM_REG_METHOD(e, P, "void set_prop_set(uint)", PR, &PR::SetPropSet);
    LM_REG_METHOD(e, P, "void set_prop_group(uint)", PR, &PR::SetPropGroup);
    LM_REG_METHOD(e, P, "void set_prop_index(uint)", PR, &PR::SetPropIndex);
    LM_REG_METHOD(e, P, "void set_palette(uint)", PR, &PR::SetPalette);
    LM_REG_METHOD(e, P, "void set_layer_group(uint)", PR, &PR::SetLayerGroup);
    LM_REG_METHOD(e, P, "void set_layer_sub(uint)", PR, &PR::SetLayerSub);
    // Takes no arguments, so a script creates the prop first, fills it through the setters and
    // then passes it to add_prop on a scene.
    LM_REG_FACTORY(e, P, "lm_prop@ f()", N::PropFactory);
    lmScript::RegisterRefBehaviors(e, P);

    const char* C = "lm_collision_shape";
    using CS = lmCollisionShape;
    // Registered after lm_entity because set_entity names that type.
    e->RegisterObjectType(C, 0, asOBJ_REF | asOBJ_GC);
    LM_REG_METHOD(e, C, "void update_rectangle(const lm_rectangle &in, float, float)", CS, &CS::UpdateRectangle);
    LM_REG_METHOD(e, C, "void set_type(uint)", CS, &CS::SetCollisionType);
    LM_REG_METHOD(e, C, "uint get_type()", CS, &CS::GetCollisionType);
    LM_REG_METHOD(e, C, "void remove()", CS, &CS::Remove);
    LM_REG_METHOD(e, C, "void set_entity(lm_entity@+)", CS, &CS::SetEntity);
    // Not the mirror of set_entity: that one takes an lm_entity, while this returns an entity_base
    // handle. With no + on the return type, the engine adds no reference of its own and the script
    // releases the one it receives.
    LM_REG_METHOD(e, C, "entity_base@ get_entity()", CS, &CS::GetEntity);
    // Returns a class by value through the generic macro. In AngelScript's generic convention a
    // wrapper fetches the arguments and stores the result, so the call does not depend on how the
    // platform's compiler returns such a class.
    LM_REG_METHOD_GENERIC(e, C, "lm_rectangle get_collision_rect()", CS, &CS::GetCollisionRect);
    lmScript::RegisterGCBehaviors(e, C);
}

// Adds the first group of lm_scene's methods, then its factory and collector behaviours. The types
// from the replay, particle, audio, camera, fluid and rendering areas that are named here must be
// registered before this runs.
void LmRegisterSceneMembers(asIScriptEngine* e)
{
    const char* T = "lm_scene";
    using S = lmScene;
    // The native is a free function in lmSceneNatives that gets the scene as an argument, unlike
    // the neighbouring methods, which are bound straight to lmScene members.
    LM_REG_METHOD_OBJFIRST(e, T, "void add_prop(lm_prop@+)", S, N::SceneAddProp);
    LM_REG_METHOD(e, T, "void add_entity(lm_entity@+)", S, &S::AddEntity);
    LM_REG_METHOD(e, T, "void remove_prop(lm_prop@+)", S, &S::RemoveProp);
    LM_REG_METHOD(e, T, "bool remove_entity(lm_entity@+)", S, &S::RemoveEntity);
    LM_REG_METHOD(e, T, "void set_layer_scale(uint, float)", S, &S::SetLayerScale);
    LM_REG_METHOD(e, T, "void set_layer_fog(uint, uint)", S, &S::SetLayerFog);
    LM_REG_METHOD(e, T, "void set_layer_visible(uint, bool)", S, &S::SetLayerVisible);
    LM_REG_METHOD(e, T, "float get_sub_layer_scale(uint, uint)", S, &S::GetSubLayerScale);
    LM_REG_METHOD(e, T, "void set_sub_layer_scale(uint, uint, float)", S, &S::SetSubLayerScale);
    LM_REG_METHOD(e, T, "void set_sub_layer_fog(uint, uint, uint)", S, &S::SetSubLayerFog);
    LM_REG_METHOD(e, T, "void set_sub_layer_visible(uint, uint, bool)", S, &S::SetSubLayerVisible);
    LM_REG_METHOD(e, T, "float get_star_scale_top()", S, &S::GetStarScaleTop);
    LM_REG_METHOD(e, T, "float get_star_scale_middle()", S, &S::GetStarScaleMiddle);
    LM_REG_METHOD(e, T, "float get_star_scale_bottom()", S, &S::GetStarScaleBottom);
    LM_REG_METHOD(e, T, "float get_star_gradient_middle()", S, &S::GetStarGradientMiddle);
    LM_REG_METHOD(e, T, "void set_star_scale_top(float)", S, &S::SetStarScaleTop);
    LM_REG_METHOD(e, T, "void set_star_scale_middle(float)", S, &S::SetStarScaleMiddle);
    LM_REG_METHOD(e, T, "void set_star_scale_bottom(float)", S, &S::SetStarScaleBottom);
    LM_REG_METHOD(e, T, "void set_star_gradient_middle(float)", S, &S::SetStarGradientMiddle);
    // Called from the middle of the list so that the replay methods keep their place in the fixed
    // order. It is also why LmRegisterReplayValues has to run before this function: the replay
    // methods pass replay_state and replay_frame.
    LmRegisterSceneReplayMembers(e);
    LM_REG_METHOD(e, T, "void set_particle_engine(lm_particle_engine@+)", S, &S::SetParticleEngine);
    LM_REG_METHOD(e, T, "lm_audio_scene@ get_audio_scene()", S, &S::GetAudioScene);
    LM_REG_METHOD(e, T, "lm_collision_shape@ add_collision(lm_entity@+, const lm_rectangle &in, float, float, uint)",
                  S, &S::COLLISION_AddRect);
    LM_REG_METHOD(e, T, "int32 remove_collision(lm_entity@+, uint)", S, &S::COLLISION_RemoveRect);
    LM_REG_METHOD(e, T, "int32 get_collision_rect(const lm_rectangle &in, uint)", S, &S::COLLISION_FindRectByType);
    LM_REG_METHOD(e, T, "entity_base@ get_collision_index(int)", S, &S::GetCollisionIndex);
    LM_REG_METHOD(e, T, "int32 get_filth_change_count()", S, &S::GetFilthChangeCount);
    LM_REG_METHOD(e, T, "int32 get_filth_change_index(int)", S, &S::GetFilthChangeIndex);
    LM_REG_METHOD(e, T, "vec2 get_filth_change_position(int)", S, &S::GetFilthChangePosition);
    LM_REG_METHOD(e, T, "int32 get_prop_collision_rect(const lm_rectangle &in)", S, &S::GetPropCollision);
    // The handle is returned without a +, as with get_prop_by_uid, so the script takes over one
    // reference with each call and releases it when the handle goes away.
    LM_REG_METHOD(e, T, "lm_prop@ get_prop_collision_index(int)", S, &S::GetPropCollisionIndex);
    LM_REG_METHOD(e, T, "void clear_collision_lists()", S, &S::ClearCollisionLists);
    // Cameras cross by value in both directions. A script that moves one gets its copy, changes it
    // and hands it back with set_camera under the same index; changing the copy alone has no
    // effect on the scene.
    LM_REG_METHOD(e, T, "camera get_camera(int)", S, &S::GetCamera);
    LM_REG_METHOD(e, T, "void set_camera(int, const camera& in)", S, &S::SetCamera);
    LM_REG_METHOD(e, T, "void set_camera_count(int)", S, &S::SetCameraCount);
    LM_REG_METHOD(e, T, "int prepare_all()", S, &S::PrepareAll);
    LM_REG_METHOD(e, T, "int prepare_step()", S, &S::PrepareStep);
    LM_REG_METHOD(e, T, "int prepare_draw(int)", S, &S::PrepareDraw);
    LM_REG_METHOD(e, T, "entity_base@ get_prepared_element(int)", S, &S::GetPreparedElement);
    LM_REG_METHOD(e, T, "lm_render_scene@ get_render_scene()", S, &S::GetRenderScene);
    LM_REG_METHOD(e, T, "void set_render_scene(lm_render_scene@+)", S, &S::SetRenderScene);
    LM_REG_METHOD(e, T, "lm_fluid@ get_fluid_wind()", S, &S::GetFluidWind);
    LM_REG_METHOD(e, T, "void draw_stars(uint, uint)", S, &S::DrawStars);
    LM_REG_METHOD(e, T, "void draw_tiles(uint, uint, bool)", S, &S::DrawTiles);
    LM_REG_METHOD(e, T, "void draw_props(float)", S, &S::DrawProps);
    LM_REG_METHOD(e, T, "void draw_backdrop_props()", S, &S::DrawBackdropProps);
    LM_REG_METHOD(e, T, "void set_star_sprite(const string &in, const string &in)", S, &S::SPRITE_SetStarSprite);
    LM_REG_METHOD(e, T, "void set_prop_set_index(const string &in, uint)", S, &S::SPRITE_SetPropSetIndex);
    LM_REG_METHOD(e, T, "void set_prop_group_index(const string &in, uint)", S, &S::SPRITE_SetPropGroupIndex);
    LM_REG_METHOD(e, T, "void set_tileset_index(const string &in, uint)", S, &S::SPRITE_SetTileSetIndex);
    LM_REG_METHOD(e, T, "void set_filth_index(const string &in, uint)", S, &S::SPRITE_SetFilthIndex);
    LM_REG_METHOD(e, T, "void set_sprite_buffer(const string &in)", S, &S::SPRITE_SetSpriteBuffer);
    LM_REG_METHOD(e, T, "void set_sprite_buffer_props(const string &in)", S, &S::SPRITE_SetSpriteBufferProps);
    LM_REG_METHOD(e, T, "float get_prop_timer()", S, &S::GetPropTimer);
    LM_REG_METHOD(e, T, "void set_prop_timer(float)", S, &S::SetPropTimer);
    LM_REG_METHOD_OBJFIRST(e, T, "void load_screenshot(int)", S, N::SceneLoadScreenshot);
    LM_REG_METHOD(e, T, "void set_scale_props_override(int)", S, &S::SetScalePropsOverride);
    LM_REG_METHOD(e, T, "void set_default_collision_layer(uint)", S, &S::SetDefaultCollisionLayer);
    LM_REG_METHOD(e, T, "uint get_default_collision_layer()", S, &S::GetDefaultCollisionLayer);
    // The string arrives as a const reference that is good only during the call, so anything kept
    // from it must be copied. level_persist_base has to be registered by now.
    LM_REG_FACTORY(e, T, "lm_scene@ f(uint, uint, const string &in, level_persist_base@+)", N::SceneFactory);
    // lm_scene was flagged asOBJ_GC back in LmRegisterSceneTypes, but gets its behaviours only
    // here. Until this line has run the type is incomplete, so no script can be built between the
    // two steps.
    lmScript::RegisterGCBehaviors(e, T);
}

// Reopens lm_entity, which AngelScript allows for a type already registered, to add members at a
// later place in the order. It needs LmRegisterSceneTypes to have run.
void LmRegisterEntityStreamFlags(asIScriptEngine* e)
{
    const char* E = "lm_entity";
    LM_REG_METHOD(e, E, "void set_stream_step(bool)", lmEntity, &lmEntity::SetStreamStep);
    LM_REG_METHOD(e, E, "void set_stream_out(bool)", lmEntity, &lmEntity::SetStreamOut);
    LM_REG_METHOD(e, E, "void set_stream_persist(bool)", lmEntity, &lmEntity::SetStreamPersist);
}

// The types registered here are returned or taken by the methods in LmRegisterSceneTileMembers, so
// this has to run before that function.
void LmRegisterTileValues(asIScriptEngine* e)
{
    const char* C = "tile_collision";
    using R = lmSceneTileCollisionResult;
    // A plain value copied bit by bit, with its size taken from the C++ class so that the two stay
    // in step when fields are added. ALLINTS would be false here, because outside_x and outside_y
    // are floats. The ray casts and collision queries of lm_scene return this type.
    e->RegisterObjectType(C, sizeof(R), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    // In this order, each at its field's own offset.
    LM_REG_PROPERTY(e, C, "int x", R, x);
    LM_REG_PROPERTY(e, C, "int y", R, y);
    LM_REG_PROPERTY(e, C, "float outside_x", R, outside_x);
    LM_REG_PROPERTY(e, C, "float outside_y", R, outside_y);
    LM_REG_PROPERTY(e, C, "bool is_solid", R, is_solid);
    LM_REG_PROPERTY(e, C, "int type", R, type);
    LM_REG_PROPERTY(e, C, "int angle", R, angle);
    LM_REG_PROPERTY(e, C, "int edge", R, edge);

    const char* I = "tile_info";
    using TI = lmSceneTile;
    // No field is exposed, so scripts depend on the accessors and not on the layout. Only the
    // sprite set, tile and palette can be written; solidity, angle and edges are read-only here
    // and are given as arguments to the longer set_tile overloads. As get_tile returns a copy,
    // changes take effect only when the value is passed back to set_tile.
    e->RegisterObjectType(I, sizeof(TI), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    LM_REG_METHOD(e, I, "uint8 get_index()", TI, &TI::GetLookupIndex);
    LM_REG_METHOD(e, I, "bool is_solid()", TI, &TI::IsSolid);
    LM_REG_METHOD(e, I, "int32 get_angle()", TI, &TI::GetAngle);
    LM_REG_METHOD(e, I, "int32 get_offset()", TI, &TI::GetOffset);
    LM_REG_METHOD(e, I, "uint8 get_sprite_set()", TI, &TI::GetSpriteSet);
    LM_REG_METHOD(e, I, "uint8 get_sprite_tile()", TI, &TI::GetSpriteTile);
    LM_REG_METHOD(e, I, "uint8 get_sprite_palette()", TI, &TI::GetSpritePalette);
    LM_REG_METHOD(e, I, "uint16 get_sprite_data()", TI, &TI::GetSpriteData);
    LM_REG_METHOD(e, I, "bool get_edge_priority()", TI, &TI::GetEdgePriority);
    LM_REG_METHOD(e, I, "void set_sprite_set(uint8)", TI, &TI::SetSpriteSet);
    LM_REG_METHOD(e, I, "void set_sprite_tile(uint8)", TI, &TI::SetSpriteTile);
    LM_REG_METHOD(e, I, "void set_sprite_palette(uint8)", TI, &TI::SetSpritePalette);
    LM_REG_METHOD(e, I, "uint8 get_edge_top()", TI, &TI::GetEdgeTop);
    LM_REG_METHOD(e, I, "uint8 get_edge_bottom()", TI, &TI::GetEdgeBottom);
    LM_REG_METHOD(e, I, "uint8 get_edge_left()", TI, &TI::GetEdgeLeft);
    LM_REG_METHOD(e, I, "uint8 get_edge_right()", TI, &TI::GetEdgeRight);

    const char* F = "tile_filth";
    using TF = lmSceneTileFilth;
    // Has getters only: scripts read filth through get_tile_filth and change it with
    // set_tile_filth or project_tile_filth on the scene.
    e->RegisterObjectType(F, sizeof(TF), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    LM_REG_METHOD(e, F, "uint8 get_top()", TF, &TF::GetTop);
    LM_REG_METHOD(e, F, "uint8 get_bottom()", TF, &TF::GetBottom);
    LM_REG_METHOD(e, F, "uint8 get_left()", TF, &TF::GetLeft);
    LM_REG_METHOD(e, F, "uint8 get_right()", TF, &TF::GetRight);

    const char* L = "level_stats";
    using LS = lmSceneLevelStats;
    e->RegisterObjectType(L, sizeof(LS), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    // In this order, each at its field's own offset.
    LM_REG_PROPERTY(e, L, "int filth_count", LS, filth_count);
    LM_REG_PROPERTY(e, L, "int filth_count_total", LS, filth_count_total);
    LM_REG_PROPERTY(e, L, "int enemy_count", LS, enemy_count);
    LM_REG_PROPERTY(e, L, "int enemy_count_total", LS, enemy_count_total);
    LM_REG_PROPERTY(e, L, "int filth_blocks", LS, filth_blocks);
    LM_REG_PROPERTY(e, L, "int filth_blocks_total", LS, filth_blocks_total);
    LM_REG_PROPERTY(e, L, "int tile_edge_count", LS, tile_edge_count);
}

// Adds the remaining lm_scene methods. Their declarations use tile_info, tile_filth,
// tile_collision and level_stats, and also lm_data_cache, so all of these must be registered
// beforehand.
void LmRegisterSceneTileMembers(asIScriptEngine* e)
{
    const char* T = "lm_scene";
    using S = lmScene;
    LM_REG_METHOD(e, T, "void update()", S, &S::Update);
    LM_REG_METHOD(e, T, "void process_pending()", S, &S::ProcessPending);
    LM_REG_METHOD_OBJFIRST(e, T, "void set_stream_sizes(uint32, uint32)", S, N::SceneSetStreamSizes);
    LM_REG_METHOD(e, T, "int prepare_step_initialise()", S, &S::PrepareStepInitialise);
    LM_REG_METHOD(e, T, "int prepare_step_stream_out()", S, &S::PrepareStepStreamOut);
    LM_REG_METHOD(e, T, "void add_entity_streaming(lm_entity@+, bool)", S, &S::AddEntityStreaming);
    LM_REG_METHOD(e, T, "entity_base@ get_entity_by_uid(uint)", S, &S::GetEntityByUid);
    LM_REG_METHOD(e, T, "lm_prop@ get_prop_by_uid(uint)", S, &S::GetPropByUid);
    LM_REG_METHOD(e, T, "level_stats get_level_stats(uint)", S, &S::GetLevelStats);
    // The four set_tile overloads differ in their number of arguments, 8, 4, 5 and 13 in the order
    // registered, so a call such as set_tile(x, y, layer, info) can match only the one with 4. The
    // digits in the C++ names do not follow that order: 8 arguments go to _2_SetTile, 4 to
    // _1_SetTile. Check each pair by its parameter list, not by position.
    LM_REG_METHOD(e, T, "void set_tile(int, int, uint, bool, int16, uint8, uint8, uint8)", S, &S::_2_SetTile);
    // tile_info is passed by value here and in the next overload, and both use a generic macro
    // rather than the direct binding of the overloads that take only numbers and flags.
    LM_REG_METHOD_GENERIC(e, T, "void set_tile(int, int, uint, tile_info)", S, &S::_1_SetTile);
    LM_REG_METHOD_GENERIC_N(e, T, "void set_tile(int, int, uint, tile_info, bool)", S, &S::_3_SetTile);
    LM_REG_METHOD(e, T, "void set_tile(int, int, uint, bool, int16, uint8, uint8, uint8, uint8, uint8, uint8, uint8, bool)",
                  S, &S::_4_SetTile);
    // The two set_tile_filth overloads take 8 and 9 arguments. Their third argument also differs,
    // a bool here and a uint8 in the other, so dropping one argument from a call selects a
    // different meaning for the rest instead of failing outright.
    LM_REG_METHOD(e, T, "uint set_tile_filth(int, int, bool, bool, uint8, uint8, uint8, uint8)", S,
                  &S::_1_SetTileFilth);
    LM_REG_METHOD(e, T, "uint set_tile_filth(int, int, uint8, bool, bool, bool, bool, bool, bool)", S,
                  &S::_2_SetTileFilth);
    // The C++ digits run backwards here: the form with 10 arguments is _2_ProjectTileFilth, and
    // the one with 14, ending in six bools instead of two, is _1_ProjectTileFilth.
    LM_REG_METHOD(e, T, "uint project_tile_filth(float, float, float, float, uint8, float, float, float, bool, bool)",
                  S, &S::_2_ProjectTileFilth);
    // The adjacent string literals join into one declaration, so the space at the end of the first
    // belongs to the text the engine parses.
    LM_REG_METHOD(e, T,
                  "uint project_tile_filth(float, float, float, float, uint8, float, float, float, bool, bool, bool, "
                  "bool, bool, bool)",
                  S, &S::_1_ProjectTileFilth);
    LM_REG_METHOD_GENERIC(e, T, "tile_filth get_tile_filth(int, int)", S, &S::GetTileFilth);
    LM_REG_METHOD(e, T, "tile_info get_tile(int, int, uint)", S, &S::GetTile);
    // The coordinates go in as four floats and the answer comes back as a separate tile_collision
    // value, so a script can keep several results side by side. The overload with a fifth int
    // argument goes to a different C++ method.
    LM_REG_METHOD(e, T, "tile_collision ray_cast_tiles(float,float,float,float)", S, &S::GetTileRayCast);
    LM_REG_METHOD(e, T, "tile_collision ray_cast_tiles(float,float,float,float,int)", S, &S::GetTileRayCastEdges);
    LM_REG_METHOD(e, T, "tile_collision collision_ground(float,float,float,float)", S, &S::GetCollisionGround);
    LM_REG_METHOD(e, T, "tile_collision collision_left(float,float,float,float)", S, &S::GetCollisionLeft);
    LM_REG_METHOD(e, T, "tile_collision collision_right(float,float,float,float)", S, &S::GetCollisionRight);
    LM_REG_METHOD(e, T, "tile_collision collision_roof(float,float,float,float)", S, &S::GetCollisionRoof);
    // The _ex forms add a uint as fifth argument. In ray_cast_tiles the fifth argument is an int
    // with another role, which here moves to sixth place, so the separate name keeps a
    // five-argument call from being torn between int and uint.
    LM_REG_METHOD(e, T, "tile_collision ray_cast_tiles_ex(float,float,float,float,uint)", S, &S::GetTileRayCastEx);
    LM_REG_METHOD(e, T, "tile_collision ray_cast_tiles_ex(float,float,float,float,uint,int)", S,
                  &S::GetTileRayCastEdgesEx);
    LM_REG_METHOD(e, T, "tile_collision collision_ground_ex(float,float,float,float,uint)", S,
                  &S::GetCollisionGroundEx);
    LM_REG_METHOD(e, T, "tile_collision collision_left_ex(float,float,float,float,uint)", S, &S::GetCollisionLeftEx);
    LM_REG_METHOD(e, T, "tile_collision collision_right_ex(float,float,float,float,uint)", S,
                  &S::GetCollisionRightEx);
    LM_REG_METHOD(e, T, "tile_collision collision_roof_ex(float,float,float,float,uint)", S, &S::GetCollisionRoofEx);
    // The save and load methods from here on take the script's level_persist_base object as a
    // handle with +, so the engine drops the reference made for the call once it returns.
    LM_REG_METHOD(e, T, "void save_level(level_persist_base@+)", S, &S::SaveLevel);
    LM_REG_METHOD(e, T, "void load_level(const string &in, level_persist_base@+)", S, &S::LoadLevel);
    LM_REG_METHOD(e, T, "void load_level_download(const string &in, level_persist_base@+)", S, &S::LoadLevelDownload);
    LM_REG_METHOD(e, T, "void load_level_user(const string &in, level_persist_base@+)", S, &S::LoadLevelUser);
    LM_REG_METHOD(e, T, "void load_level_dlc(const string &in, level_persist_base@+)", S, &S::LoadLevelDlc);
    LM_REG_METHOD(e, T, "void load_level_full_path(const string &in, level_persist_base@+)", S,
                  &S::LoadLevelFullPath);
    LM_REG_METHOD(e, T, "void reload_level(level_persist_base@+)", S, &S::ReloadLevel);
    LM_REG_METHOD(e, T, "void save_backup(level_persist_base@+)", S, &S::SaveBackup);
    LM_REG_METHOD(e, T, "void load_backup(level_persist_base@+)", S, &S::LoadBackup);
    LM_REG_METHOD(e, T, "void save_checkpoint(bool, const string &in, level_persist_base@+, lm_data_cache@+)", S,
                  &S::SaveCheckpoint);
    LM_REG_METHOD(e, T, "void load_checkpoint(level_persist_base@+)", S, &S::LoadCheckpoint);
    // Bound to a free function in lmSceneNatives, unlike save_checkpoint, which takes the same
    // kinds of objects but goes directly to lmScene.
    LM_REG_METHOD_OBJFIRST(e, T, "void load_save_game(const string &in, level_persist_base@+, lm_data_cache@+)", S,
                           N::SceneLoadSaveGame);
    LM_REG_METHOD(e, T, "int get_running_filth_total()", S, &S::GetRunningFilthTotal);
    LM_REG_METHOD(e, T, "int get_running_filth_block_total()", S, &S::GetRunningFilthBlockTotal);
    LM_REG_METHOD(e, T, "string get_original_hash()", S, &S::GetOriginalHash);
}
