// Region blobs as level files and save games carry them: the head, the
// stated length against what zlib can make of the data, the segment blobs
// inside; a region that was read is compressed again and its figures summed.
#include "fuzz/LevelFuzzHost.h"
#include "streaming/lmSceneLevelStats.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneStreaming.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScene* scene = twfuzz::LevelScene();
    lmSceneRegionManager* manager = scene->GetStreaming()->GetRegionManager();
    {
        lmSceneRegion region(scene, 16);
        if (manager->LoadRegionFromBinary(&region, data, uint32_t(size))) {
            std::free(region.GetCompressedBinary());
            lmSceneLevelStats stats;
            region.AddLevelStats(0, &stats);
            region.AddLevelStatsTotal(0, &stats);
        }
    }
    twfuzz::CollectEntities();
    return 0;
}
