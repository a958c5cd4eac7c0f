#pragma once
// The samples of one tracked entity, in frame order, and the playback cursor.
// The replay's entity vector holds these by value: an entry that holds no
// track (an empty entry) has present false and no samples.
#include "replay/lmSceneReplayEntityFrame.h"

#include <cstdint>
#include <vector>

struct lmSceneReplayEntity {
    uint32_t cursor = 0;  // the next sample playback looks at
    bool present = false;
    std::vector<lmSceneReplayEntityFrame> frames;
};
