#pragma once
// The level grid: a tile is 48 world units, a segment 16 by 16 tiles (768
// units), a region 16 by 16 segments (12288 units); y grows downward.
//
// A world coordinate becomes a grid index by truncating it to an integer and
// then dividing rounding toward minus infinity (-0.5 lies in column 0, -1 in
// column -1). Coordinates are first kept finite and inside the range in which
// every window of segments around them still has 16-bit region coordinates:
// a NaN counts as 0, anything beyond the range as its nearest end.
#include <cmath>

namespace lmWorldGrid {

constexpr int kTileSize = 48;
constexpr int kSegmentTiles = 16;
constexpr int kSegmentSize = kTileSize * kSegmentTiles;
constexpr int kRegionSegments = 16;
constexpr int kRegionSize = kSegmentSize * kRegionSegments;
// Windows reach at most 256 segments around their centre.
constexpr int kMaxWindow = 256;
constexpr float kWorldLimit = float((32767 * kRegionSegments - kMaxWindow) * kSegmentSize);

inline float Clamp(float v)
{
    if (!(v == v))
        return 0.0f;
    return v < -kWorldLimit ? -kWorldLimit : (v > kWorldLimit ? kWorldLimit : v);
}

// Truncated toward zero, after Clamp.
inline int ToInt(float v)
{
    return int(Clamp(v));
}

inline int FloorDiv(int v, int n)
{
    return v < 0 ? (v + 1) / n - 1 : v / n;
}

// The remainder that goes with FloorDiv: always in 0..n-1.
inline int FloorMod(int v, int n)
{
    const int m = v % n;
    return m < 0 ? m + n : m;
}

inline int TileOf(float v) { return FloorDiv(ToInt(v), kTileSize); }
inline int SegmentOf(float v) { return FloorDiv(ToInt(v), kSegmentSize); }
inline int RegionOf(float v) { return FloorDiv(ToInt(v), kRegionSize); }

} // namespace lmWorldGrid
