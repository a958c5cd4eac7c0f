// Reads arbitrary bytes as a replay file (the server's wrapper, then the
// record). Read a few bytes of work at a time, as a download is, it reads as
// it does in one go, refused or not. A record that is read saves again, reads
// back from what it saved, and saves the same bytes once more; playing it
// back for a while reads every track without leaving it.
#include "replay/lmSceneReplay.h"
#include "replay/lmSceneReplayReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Save(const lmSceneReplay& replay)
{
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = replay.SaveToBinary(&size);
    if (!bytes)
        std::abort();  // a record that was read fits a record again
    return std::string("TW_RPL2\0\0", 9) + std::string(reinterpret_cast<const char*>(bytes.get()), size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > lmSceneReplay::kMaxFileSize)
        return 0;
    lmSceneReplay replay;
    const bool loaded = replay.LoadFromBinary(data, uint32_t(size));
    lmSceneReplayReader reader(data, uint32_t(size));
    const uint64_t step = 1 + (size ? data[size / 2] % 97 : 0);
    while (reader.Step(step) == lmSceneReplayReader::kReading) {
    }
    lmSceneReplay stepped;
    if (stepped.TakeRead(reader) != loaded)
        std::abort();
    if (!loaded)
        return 0;
    const std::string saved = Save(replay);
    if (Save(stepped) != saved || stepped.GetUidMap() != replay.GetUidMap())
        std::abort();
    lmSceneReplay again;
    if (!again.LoadFromBinary(reinterpret_cast<const unsigned char*>(saved.data()), uint32_t(saved.size())))
        std::abort();
    if (Save(again) != saved || again.GetNumPlayers() != replay.GetNumPlayers() ||
        again.GetLevelName() != replay.GetLevelName())
        std::abort();

    // A bounded amount of playback: many players or tracks play fewer frames.
    replay.StartPlayback();
    const uint64_t perFrame = uint64_t(replay.GetNumPlayers()) * 11 + replay.GetUidMap().size() + 1;
    const uint64_t budget = (uint64_t(1) << 20) / perFrame;
    const uint64_t frames = replay.GetFrameCount() < budget ? replay.GetFrameCount() : budget;
    for (uint64_t f = 0; f <= frames; ++f) {
        for (const auto& entry : replay.GetUidMap()) {
            const lmSceneReplayEntityFrame sample = replay.GetEntityFrame(entry.second);
            if (sample.is_valid && sample.frame != replay.GetCurrentFrame())
                std::abort();
        }
        replay.NextFrame();
    }
    return 0;
}
