#pragma once
// The scene area of the script interface (lm_scene, lm_entity, lm_prop,
// lm_collision_shape, the tile values and level_stats), in the places of the fixed
// registration order:
//   LmRegisterSceneTypes         lm_scene and lm_entity declared, lm_entity's
//                                uid and factory, lm_prop, lm_collision_shape;
//   LmRegisterSceneMembers       (after the replay values) lm_scene's first
//                                members and its factory;
//   LmRegisterEntityStreamFlags  (after the level-sharing globals) the stream
//                                flags of lm_entity;
//   LmRegisterTileValues         tile_collision, tile_info, tile_filth,
//                                level_stats;
//   LmRegisterSceneTileMembers   the rest of lm_scene's members, the level
//                                entry points among them.
// Members whose engine side belongs to other parts (replays, audio, particles
// and wind, filth, drawing, the level screenshot slot) join at their places
// in the order as those parts arrive.
class asIScriptEngine;

void LmRegisterSceneTypes(asIScriptEngine* engine);
void LmRegisterSceneMembers(asIScriptEngine* engine);
void LmRegisterEntityStreamFlags(asIScriptEngine* engine);
void LmRegisterTileValues(asIScriptEngine* engine);
void LmRegisterSceneTileMembers(asIScriptEngine* engine);
