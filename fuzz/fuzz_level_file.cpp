// Level files and level diffs as other players' files and save games bring
// them: the first byte says which reader takes the rest (level file, level
// diff, or the level-list statistics reader of level heads). A buffer that
// is read streams in around the camera, gives its figures, and is written
// again. A level file read is held to the level download's check too.
#include "core/lmLittleEndian.h"
#include "fuzz/LevelFuzzHost.h"
#include "streaming/lmSceneLevelCheck.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneStreaming.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    lmScene* scene = twfuzz::LevelScene();
    asIScriptObject* object = twfuzz::NewLevelObject();
    lmSceneStreaming* streaming = scene->GetStreaming();
    lmSceneRegionManager* manager = streaming->GetRegionManager();
    const uint8_t mode = data[0] % 3;
    const uint8_t* bytes = data + 1;
    const uint32_t length = uint32_t(size - 1);

    if (mode == 2) {
        // The statistics reader takes a path: the bytes go to a file.
        static const std::string path = "fuzz_level_" + std::to_string(getpid());
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes, 1, length, f);
            std::fclose(f);
            lmScript::LoadLevelStatsFullPath(object, path);
        }
        object->Release();
        twfuzz::CollectEntities();
        return 0;
    }

    streaming->Reload();
    manager->UnloadAll();
    manager->UnloadDiff();
    const bool diff = mode == 1;
    // A diff is read over the level it names, so that the reader goes on
    // past the base hash.
    if (diff && length >= 24)
        manager->originalHash = {uint32_t(bytes[16] | bytes[17] << 8 | bytes[18] << 16 | uint32_t(bytes[19]) << 24),
                                 uint32_t(bytes[20] | bytes[21] << 8 | bytes[22] << 16 | uint32_t(bytes[23]) << 24)};
    const bool loaded = manager->LoadFromBinary(bytes, length, diff, object);
    // A level download is kept by the same checks and by its size field,
    // which the reader does not compare: what the check takes, the reader
    // takes, and what the reader takes, the check takes once the field is
    // the length, as it is in the same bytes with the field mended.
    if (!diff) {
        std::string fault;
        const bool sized = length >= 12 && lmLittleEndian::U32(bytes + 8) == length;
        if (lmSceneLevelCheck::IsLevelFile(bytes, length, &fault) != (loaded && sized))
            std::abort();
        if (length >= 12 && !sized) {
            std::vector<uint8_t> mended(bytes, bytes + length);
            lmLittleEndian::Put32(mended.data() + 8, length);
            if (lmSceneLevelCheck::IsLevelFile(mended.data(), length, &fault) != loaded)
                std::abort();
        }
    }
    if (loaded) {
        scene->Update();
        scene->GetLevelStats(0);
        uint32_t written = 0;
        std::free(manager->SaveToBinary(&written, diff, object));
        streaming->SaveCheckpoint(false, "", object, nullptr);
        streaming->LoadCheckpoint();
        scene->Update();
    }
    streaming->Reload();
    scene->ProcessPending();
    object->Release();
    twfuzz::CollectEntities();
    return 0;
}
