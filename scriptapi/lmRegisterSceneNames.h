/*
 * Pairs the C++ scene classes with their script names, so that registration checks can compare a
 * declaration with the C++ signature behind it.
 */
#pragma once
// The script names of the scene types, for the registration checks.
#include "scriptapi/lmRegisterCheck.h"

class lmCollisionShape;
class lmEntity;
class lmScene;
class lmSceneProp;
class lmSceneTile;
class lmSceneTileFilth;
// Declared with struct to match the definitions, since Microsoft's compiler encodes the keyword in
// mangled names.
struct lmSceneLevelStats;
struct lmSceneReplayEntityFrame;
struct lmSceneReplayIntentState;
struct lmSceneTileCollisionResult;

LM_SCRIPT_REF_NAME(lmScene, "lm_scene")
LM_SCRIPT_REF_NAME(lmEntity, "lm_entity")
LM_SCRIPT_REF_NAME(lmSceneProp, "lm_prop")
LM_SCRIPT_REF_NAME(lmCollisionShape, "lm_collision_shape")
LM_SCRIPT_VALUE_NAME(lmSceneTile, "tile_info")
LM_SCRIPT_VALUE_NAME(lmSceneTileFilth, "tile_filth")
LM_SCRIPT_VALUE_NAME(lmSceneTileCollisionResult, "tile_collision")
LM_SCRIPT_VALUE_NAME(lmSceneLevelStats, "level_stats")
LM_SCRIPT_VALUE_NAME(lmSceneReplayIntentState, "replay_state")
LM_SCRIPT_VALUE_NAME(lmSceneReplayEntityFrame, "replay_frame")
