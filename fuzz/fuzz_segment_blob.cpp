// Segment blobs as they arrive inside regions: the structure check, the
// reader (tiles, filth, props, entity records through the script host) into
// a segment of 20 layers and into a backdrop segment, and the writer, full
// and as a diff against the blob that was read.
#include "fuzz/LevelFuzzHost.h"
#include "streaming/lmSceneSegment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScene* scene = twfuzz::LevelScene();
    const uint32_t length = uint32_t(size);
    {
        lmSceneSegment segment(scene, 3, 5, 16, 20);
        if (segment.LoadFromBinary(data, length)) {
            std::free(segment.SaveToBinary(3, 5, nullptr, 0));
            std::free(segment.SaveToBinary(3, 5, data, length));
        }
        lmSceneSegment backdrop(scene, 0, 0, 2, 1);
        if (backdrop.LoadFromBinary(data, length))
            std::free(backdrop.SaveToBinary(0, 0, data, length));
    }
    scene->ProcessPending();
    twfuzz::CollectEntities();
    return 0;
}
