#pragma once
// A region: 16 by 16 segments, the level's unit of storage. It keeps the
// stored blob of each of its segments (full blobs in a base region, diff
// blobs in a diff region), the live segments the streaming state has loaded
// from it, and its backdrop segment, which holds the props of the backdrop
// layers inside its square (and carries the region's coordinates), with that
// segment's stored blob.
//
// A region blob is the compressed form of a region: a 17-byte head
//   0 u32 total length   4 u32 uncompressed length   8 i16 x   10 i16 y
//   12 u16 format (14)   14 u16 segment blob count   16 u8 backdrop flag
// then one zlib stream of the segment blobs in row-major cell order and the
// backdrop blob after them. Readers place each blob by the x and y in its
// own head (lmSceneRegionManager::LoadRegionFromBinary).
#include <cstdint>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmImmutableRefBuffer;
class lmScene;
class lmSceneRegionManager;
class lmSceneSegment;
struct lmSceneLevelStats;

class lmSceneRegion {
public:
    static constexpr uint32_t s_headerSize = 17;
    static constexpr uint16_t kFormat = 14;

    lmSceneRegion(lmScene* scene, uint32_t segmentsPerSide);
    // An empty region for a save state to fill: no scene, sizes 0, no blob
    // or segment arrays and no backdrop segment (lmSceneRegionSaveState.cpp).
    explicit lmSceneRegion(lmCheckpoint& checkpoint);
    // Releases the blobs and destroys the backdrop segment; loaded segments
    // belong to the streaming state and are not touched.
    ~lmSceneRegion();
    lmSceneRegion(const lmSceneRegion&) = delete;
    lmSceneRegion& operator=(const lmSceneRegion&) = delete;

    void SetX(int16_t value);
    void SetY(int16_t value);
    // The cell of segment (sx, sy): column + side * row, with remainders
    // taken in 0..side-1, for any coordinates.
    uint32_t GetSegmentIndex(int sx, int sy) const;
    lmSceneSegment* GetBackdropSegment() const { return backdrop; }
    lmSceneSegment*& LoadedSegment(uint32_t cell) { return loaded[cell]; }
    void UpdateBackdropProps(lmSceneRegionManager* manager);

    // ---- stored blobs ------------------------------------------------------
    // The stored blob of the cell of segment (sx, sy), or null; its length
    // is its own first 4 bytes (and the buffer's size).
    lmImmutableRefBuffer* GetSegmentBlob(int sx, int sy) const { return blobs[GetSegmentIndex(sx, sy)]; }
    lmImmutableRefBuffer* GetBackdropBlob() const { return backdropBlob; }
    const uint8_t* GetSegmentBinary(int sx, int sy) const;
    const uint8_t* GetBackdropBinary() const;
    // Applies the cell's blob to the segment, when there is one.
    void LoadSegment(int sx, int sy, lmSceneSegment* segment);
    // Stores a blob (a malloc buffer of the blob format, or null) in the
    // cell, taking it over in every case. A blob equal to the stored one
    // changes nothing; any other change marks the region dirty.
    void UpdateSegment(uint8_t* blob, int sx, int sy);
    void UpdateBackdropSegment(uint8_t* blob);
    // A fresh backdrop segment, filled from the backdrop blob.
    void LoadBackdropSegment();
    bool HasBlobs() const;
    const std::vector<lmSceneSegment*>& LoadedSegments() const { return loaded; }

    // ---- save states ----------------------------------------------------------------
    // The record (directory kind 6), then the backdrop segment's and every
    // loaded segment's. A region owns its backdrop segment (it claims it on
    // load) but not the loaded ones, which are the streaming state's.
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    void Tidemod_Discard();
    // Forks (lmSceneRegionFork.cpp): the same blobs, the fork of the backdrop
    // segment (which the copy owns) and of the loaded ones (which the
    // streaming state's copy owns).
    lmSceneRegion* Tidemod_Fork(lmForkState& state, lmSceneRegion* destination);

    // ---- the region blob ---------------------------------------------------------
    // The region blob in a calloc buffer for the caller; null when the
    // region stores nothing, and null with failed set (and one debug line)
    // when compression fails.
    uint8_t* GetCompressedBinary(bool* failed = nullptr) const;
    // The uncompressed length that its region blob states: the bytes of the
    // stored segment blobs and the backdrop blob together.
    uint64_t GetUnpackedSize() const;

    // Adds the counts of every stored segment blob's head (not the
    // backdrop's): to the current fields (diff regions) or to the totals
    // (base regions). The first argument is not used.
    void AddLevelStats(uint32_t level, lmSceneLevelStats* stats) const;
    void AddLevelStatsTotal(uint32_t level, lmSceneLevelStats* stats) const;

    lmScene* scene;
    int16_t x = 0;
    int16_t y = 0;
    uint32_t segmentsPerSide;
    uint32_t cellCount;
    bool dirty = false;

private:
    void StoreBlob(lmImmutableRefBuffer*& slot, uint8_t* blob);

    std::vector<lmImmutableRefBuffer*> blobs;
    lmImmutableRefBuffer* backdropBlob = nullptr;
    lmSceneSegment* backdrop;
    std::vector<lmSceneSegment*> loaded;
};
