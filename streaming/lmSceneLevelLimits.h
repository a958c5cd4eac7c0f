#pragma once
// Sizes past which stored level data is refused rather than read: level
// files, diffs and save games arrive from other players.
#include <cstdint>

namespace lmSceneLevelLimits {

// A level file, level diff or save game.
constexpr uint32_t kMaxFileBytes = 256u << 20;
// The uncompressed data of one region blob.
constexpr uint32_t kMaxRegionBytes = 256u << 20;

} // namespace lmSceneLevelLimits
