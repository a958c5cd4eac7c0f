// tw_replaytool <record or replay file> <replay file>
//
// Writes a replay file as the game reads one: the server's wrapper (magic,
// status '2', an empty user name), then the record. The input is the record
// a score submission posts (the bytes the game's replay saves), or a replay
// file already. It is read through the engine's replay reader and saved
// again through its writer, so a file that comes out is one the game loads;
// the output is written to a temporary file and renamed into place.
#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "replay/lmSceneReplay.h"

#include <cstdio>
#include <string>

namespace {

const char kWrapper[] = {'T', 'W', '_', 'R', 'P', 'L', '2', 0, 0};

// A replay file has its status byte where a record has its format
// character, which is never '2'.
bool IsWrapped(const std::string& bytes)
{
    return bytes.size() > 6 && bytes[6] == '2';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tw_replaytool <record or replay file> <replay file>\n");
        return 2;
    }
    std::string input;
    if (!LmReadRegularFile(argv[1], lmSceneReplay::kMaxFileSize + 1, &input) || input.empty() ||
        input.size() > lmSceneReplay::kMaxFileSize) {
        std::fprintf(stderr, "%s: not a readable file of 1 to %u bytes\n", argv[1], lmSceneReplay::kMaxFileSize);
        return 1;
    }
    const std::string wrapped = IsWrapped(input) ? input : std::string(kWrapper, sizeof kWrapper) + input;

    lmSceneReplay replay;
    if (!replay.LoadFromBinary(reinterpret_cast<const unsigned char*>(wrapped.data()), uint32_t(wrapped.size()))) {
        std::fprintf(stderr, "%s: not a replay record (see the lines above)\n", argv[1]);
        return 1;
    }
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> record = replay.SaveToBinary(&size);
    if (!record) {
        std::fprintf(stderr, "%s: the replay could not be saved again\n", argv[1]);
        return 1;
    }
    std::string out(kWrapper, sizeof kWrapper);
    out.append(reinterpret_cast<const char*>(record.get()), size);
    if (!LmWriteFileReplacing(argv[2], out.data(), out.size())) {
        std::fprintf(stderr, "%s: could not be written\n", argv[2]);
        return 1;
    }

    size_t tracks = 0, samples = 0;
    for (const auto& entry : replay.GetUidMap()) {
        if (const lmSceneReplayEntity* track = replay.GetTrack(entry.second)) {
            ++tracks;
            samples += track->frames.size();
        }
    }
    std::printf("%s: format %d, %u player(s), level \"%s\", %u frames, %zu track(s) with %zu samples\n", argv[2],
                replay.GetFormat(), replay.GetNumPlayers(), replay.GetLevelName().c_str(), replay.GetFrameCount(),
                tracks, samples);
    return 0;
}
