#pragma once
// The samples of one tracked entity, in frame order, and the playback cursor.
#include "replay/lmSceneReplayEntityFrame.h"

#include <cstdint>
#include <vector>

struct lmSceneReplayEntity {
    uint32_t cursor = 0;  // the next sample playback looks at
    std::vector<lmSceneReplayEntityFrame> frames;
};
