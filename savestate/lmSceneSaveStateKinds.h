#pragma once
// The scene's structures that its records write as directory objects of
// their own (collision region 2, replay 4, segment 5, region 6, region
// manager 7, streaming state 8), and the factories of the scene's collected
// script types.
//
// Each structure belongs to the one record that claims it while it is read
// (scene, streaming state, region manager, region). Once the whole state is
// read, a structure that no record claimed is refused, and the collision
// region and the streaming state check that what points at them agrees. When
// a load fails, an owner frees what it claimed; a structure nobody claimed
// takes the references its pointers stand for and is freed on its own.
#include "savestate/lmSaveStateKind.h"

class asITypeInfo;

// The entry of one of the kinds above.
lmSaveStateKind LmSceneSaveStateKind(uint32_t kind);

// Factories of "lm_scene", "lm_entity" and "lm_collision_shape": an empty
// object from its save-state constructor, handed to the script engine's
// collector under the record's type, as the script factories do.
void* LmNewSceneForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type);
void* LmNewEntityForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type);
void* LmNewCollisionShapeForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type);
