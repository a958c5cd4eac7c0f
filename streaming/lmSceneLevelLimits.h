#pragma once
// Sizes past which stored level data is refused rather than read: level
// files, diffs and save games arrive from other players.
#include <cstdint>

namespace lmSceneLevelLimits {

// A level file, level diff or save game.
constexpr uint32_t kMaxFileBytes = 256u << 20;
// The uncompressed data of one region blob.
constexpr uint32_t kMaxRegionBytes = 256u << 20;
// The uncompressed data of all the region blobs of one level file, level
// diff or save game together: 64 MiB. Base regions stay expanded in memory,
// so this is also about what a loaded level keeps. The demo level takes
// 76 KiB; a region whose 256 segments have every tile set on 20 layers,
// far beyond any real level, about 20 MiB.
constexpr uint32_t kMaxLevelBytes = 64u << 20;

} // namespace lmSceneLevelLimits
