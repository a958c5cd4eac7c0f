#pragma once
// The level's regions, keyed by (x << 16) | (y & 0xFFFF) of their signed
// 16-bit coordinates and ordered by that key as an unsigned number. Base
// regions are created as segments and backdrop props need them. The stored
// level (blobs, diff regions, files) comes with the level files, which also
// give the level its hash.
#include <cstdint>
#include <map>

class lmScene;
class lmSceneRegion;
struct lmEnumContext;

class lmSceneRegionManager {
public:
    lmSceneRegionManager(lmScene* scene, uint32_t segmentsPerSide);
    ~lmSceneRegionManager();
    lmSceneRegionManager(const lmSceneRegionManager&) = delete;
    lmSceneRegionManager& operator=(const lmSceneRegionManager&) = delete;

    static uint32_t GetRegionIndex(int16_t x, int16_t y) { return uint32_t(uint16_t(x)) << 16 | uint16_t(y); }
    static void GetRegionCoordinates(uint32_t key, int16_t* x, int16_t* y)
    {
        *x = int16_t(uint16_t(key >> 16));
        *y = int16_t(uint16_t(key & 0xFFFF));
    }

    // The base region at (x, y); created empty when create is set, else null.
    lmSceneRegion* GetRegion(int16_t x, int16_t y, bool create);
    // The region holding segment (sx, sy).
    lmSceneRegion* GetRegionAtSegment(int sx, int sy, bool create);
    void UnloadAll();
    // Refiles the backdrop props of the 5 x 5 regions around (x, y).
    void Update(int16_t x, int16_t y);
    void EnumRefs(lmScene* scene, lmEnumContext* ctx);
    const std::map<uint32_t, lmSceneRegion*>& Regions() const { return regions; }

    lmScene* scene;
    // The loaded level's hash, which the level files give it; zero while no
    // file has been read.
    uint32_t currentHash[2] = {0, 0};
    uint32_t segmentsPerSide;
    uint16_t backdropWindow = 5;

private:
    std::map<uint32_t, lmSceneRegion*> regions;
};
