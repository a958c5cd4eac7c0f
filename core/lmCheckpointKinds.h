#pragma once
// The directory kinds of the structures that the scene's records write as
// objects of their own. Kinds 1 (script values) and 3 (the game root) belong
// to the save-state library.
#include <cstdint>

enum : uint32_t {
    kCheckpointCollisionRegion = 2,
    kCheckpointReplay = 4,
    kCheckpointSegment = 5,
    kCheckpointRegion = 6,
    kCheckpointRegionManager = 7,
    kCheckpointStreaming = 8,
};
