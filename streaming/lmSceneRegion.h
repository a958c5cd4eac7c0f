#pragma once
// A region: 16 by 16 segments, the level's unit of storage, with the live
// segments the streaming state has loaded from it and its backdrop segment,
// which holds the props of the backdrop layers inside its square (and
// carries the region's coordinates). The stored segment blobs come with the
// level files.
#include <cstdint>
#include <vector>

class lmScene;
class lmSceneRegionManager;
class lmSceneSegment;

class lmSceneRegion {
public:
    lmSceneRegion(lmScene* scene, uint32_t segmentsPerSide);
    // Destroys the backdrop segment; loaded segments belong to the streaming
    // state and are not touched.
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

    lmScene* scene;
    int16_t x = 0;
    int16_t y = 0;
    uint32_t segmentsPerSide;
    uint32_t cellCount;
    bool dirty = false;

private:
    lmSceneSegment* backdrop;
    std::vector<lmSceneSegment*> loaded;
};
