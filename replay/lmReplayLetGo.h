#pragma once
// What a replay or its reader lets go of: handed to a give-back, which gives
// it back a budget at a time across later steps or frames, or freed at once
// without one (a read in one go). Each leaves what it was handed empty.
#include "replay/lmInflatedBytes.h"
#include "replay/lmSceneReplayEntity.h"
#include "replay/lmSceneReplayEntityFrame.h"
#include "replay/lmSceneReplayIntent.h"

#include <vector>

class lmGiveBack;

void LmLetGo(lmGiveBack* giveBack, lmInflatedBytes* bytes);
// Channel streams that own their bytes give them back with them.
void LmLetGo(lmGiveBack* giveBack, std::vector<lmSceneReplayIntent>* channel);
// Tracks give back their samples with them.
void LmLetGo(lmGiveBack* giveBack, std::vector<lmSceneReplayEntity>* entities);
void LmLetGo(lmGiveBack* giveBack, std::vector<lmSceneReplayEntityFrame>* frames);
