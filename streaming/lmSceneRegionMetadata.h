#pragma once
// One entry of the region manager's diff map: the diff region's region blob
// as last read from a level diff or snapshotted by a checkpoint (one
// reference, or null), and the diff region expanded (owned, or null until
// first needed). When both exist, the expanded region is the current state
// and the blob the last snapshot.
class lmImmutableRefBuffer;
class lmSceneRegion;

struct lmSceneRegionMetadata {
    lmImmutableRefBuffer* compressed = nullptr;
    lmSceneRegion* expanded = nullptr;
};
