#pragma once
// What the save-state rows of the audio, drawing and HTTP objects need from
// the script-interface level: the record of the entity-sprite value, and the
// audio scene's factory, which announces the scene to the collector.
#include "script/lmSaveStateTables.h"

class asITypeInfo;
class lmCheckpoint;

lmSaveStateRecord LmEntitySpritesRecord();
void* LmNewAudioSceneForCheckpoint(lmCheckpoint& checkpoint, asITypeInfo* type);
