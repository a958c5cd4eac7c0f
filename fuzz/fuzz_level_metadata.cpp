// Level metadata blocks, alone and at the head of level files: a block that
// is not one is refused and leaves the scene's uid counters as they were.
#include "core/lmBinaryObject.h"
#include "fuzz/LevelFuzzHost.h"
#include "streaming/lmSceneMetadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmScene* scene = twfuzz::LevelScene();
    lmBinaryObject in(data, unsigned(size));
    lmSceneMetadata metadata;
    metadata.nextEntityUid = 1;
    metadata.nextPropUid = 2;
    if (!metadata.Read(&in) && (metadata.nextEntityUid != 1 || metadata.nextPropUid != 2))
        std::abort();
    scene->nextEntityUid = 3;
    scene->nextPropUid = 4;
    lmBinaryObject again(data, unsigned(size));
    scene->LoadMetadataBinary(&again);
    if (scene->nextEntityUid == 3 && scene->nextPropUid == 4)
        return 0;
    // Read: written again, it reads back the same.
    lmBinaryObject out(lmSceneMetadata::kSize);
    scene->SaveMetadataBinary(&out, lmSceneMetadata::kSize);
    lmSceneMetadata back;
    lmBinaryObject reread(out.GetData(), lmSceneMetadata::kSize);
    if (!back.Read(&reread) || back.nextEntityUid != scene->nextEntityUid || back.nextPropUid != scene->nextPropUid)
        std::abort();
    return 0;
}
