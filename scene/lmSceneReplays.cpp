// The scene's replay: forwarding for scripts, replay files and downloads, and
// the replay and verification that a score submission posts. What the
// scripts' resets and reads let go of a large replay goes to the process's
// give-back (lmGiveBack::Shared), which the engine gives back a frame at a
// time.
#include "scene/lmScene.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/lmGiveBack.h"
#include "online/lmHttpRequest.h"
#include "replay/lmSceneReplay.h"
#include "streaming/lmSceneLevelLimits.h"
#include "streaming/lmSceneStreaming.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// Passes script calls on to the scene's replay object, loads a replay from a file or a finished
// download, and fills a score request. Every method first tests the replay pointer: without one,
// setters do nothing and getters return zero, an empty string or a default value, so callers can't
// tell a missing replay from an empty one. Both load paths end in LoadFromBinary on the existing
// replay and return 1 or 0. The score path runs the other way, saving the replay to bytes and
// attaching them to the request.
unsigned lmScene::ReplayGetUid(unsigned uid)
{
    return replay ? replay->GetEntityUid(uid) : 0;
}

void lmScene::ReplaySetState(unsigned player, const lmSceneReplayIntentState& state)
{
    if (replay)
        replay->SetState(player, state);
}

lmSceneReplayIntentState lmScene::ReplayGetState(unsigned player)
{
    return replay ? replay->GetState(player) : lmSceneReplayIntentState();
}

void lmScene::ReplayAddFrame(unsigned index, const lmSceneReplayEntityFrame& frame)
{
    if (replay)
        replay->AddEntityFrame(index, frame);
}

lmSceneReplayEntityFrame lmScene::ReplayGetFrame(unsigned index)
{
    return replay ? replay->GetEntityFrame(index) : lmSceneReplayEntityFrame();
}

void lmScene::ReplayStartRecording(uint32_t players, const std::string& name, int format)
{
    if (replay)
        replay->StartRecording(players, name, format, &lmGiveBack::Shared());
}

void lmScene::ReplayFinishRecording()
{
    if (replay)
        replay->FinishRecording();
}

void lmScene::ReplayStartPlayback()
{
    if (replay)
        replay->StartPlayback();
}

void lmScene::ReplayNextFrame()
{
    if (replay)
        replay->NextFrame();
}

unsigned lmScene::ReplayGetCharacter(unsigned player)
{
    return replay ? replay->GetCharacter(player) : 0;
}

void lmScene::ReplaySetCharacter(unsigned player, unsigned id)
{
    if (replay)
        replay->SetCharacter(player, id);
}

unsigned lmScene::ReplayGetNumPlayers()
{
    return replay ? replay->GetNumPlayers() : 0;
}

std::string lmScene::ReplayGetLevelName()
{
    return replay ? replay->GetLevelName() : std::string();
}

std::string lmScene::ReplayGetUserName()
{
    return replay ? replay->GetUserName() : std::string();
}

int lmScene::ReplayFormatVersion()
{
    // Every nonzero format becomes 1, so a replay whose format is 3 answers 1, and 0 stands for
    // format 0 as well as for no replay.
    return replay && replay->GetFormat() != 0 ? 1 : 0;
}

void lmScene::ReplayClearEntities()
{
    if (replay)
        replay->ClearEntities(&lmGiveBack::Shared());
}

// ---- loading -------------------------------------------------------------------------

// A record names at most as many tracks as a level holds entities.
static_assert(lmSceneReplay::kMaxTracks ==
                  uint64_t(lmSceneLevelLimits::kMaxLevelBytes) * 8 / lmSceneReplay::kLeastEntityBits,
              "the track limit follows the level limit");

namespace {

// kNotOpened also covers a path that opens but is no regular file; kNotRead covers an empty file,
// one over the limit and a read that ends early.
enum class FileRead { kOk, kNotOpened, kNotRead };

// The whole file, when it is a regular file of 1 to limit bytes. The open
// does not block, so a FIFO without a writer is refused at once.
FileRead ReadReplayFile(const std::string& path, uint32_t limit, std::vector<unsigned char>* bytes)
{
    // c_str() would end at an embedded null, so "a\0b" would open "a", a different file from the
    // one named.
    if (path.find('\0') != std::string::npos)
        return FileRead::kNotOpened;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FileRead::kNotOpened;
    struct stat st;
    // The check is made on the open descriptor, not the path, so it describes the very file that
    // is read even if the path is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return FileRead::kNotOpened;
    }
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    // Passing also means the size fits in 32 bits, which the caller's cast relies on.
    if (st.st_size <= 0 || uint64_t(st.st_size) > limit) {
        close(fd);
        return FileRead::kNotRead;
    }
    bytes->resize(size_t(st.st_size));
    size_t got = 0;
    // read may return less than asked: for 10 bytes it can give 6 and then 4, so got moves to 6,
    // then 10. An interrupted call is repeated; end of file or another error stops the loop with
    // got short.
    while (got < bytes->size()) {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    // A file that shrank after fstat fails here, while bytes appended since then are ignored.
    return got == bytes->size() ? FileRead::kOk : FileRead::kNotRead;
}

} // namespace

unsigned lmScene::LoadReplayFromFile(const std::string& path)
{
    // Tested before the file is touched, so a scene without a replay opens nothing.
    if (!replay) {
        lmDbg << "Replay file not loaded: a scene without a level has no replay\n";
        return 0;
    }
    std::vector<unsigned char> bytes;
    switch (ReadReplayFile(path, lmSceneReplay::kMaxFileSize, &bytes)) {
    case FileRead::kNotOpened:
        lmDbg << "Failed to open replay file\n";
        return 0;
    case FileRead::kNotRead:
        lmDbg << "Failed to read replay data\n";
        return 0;
    case FileRead::kOk:
        break;
    }
    lmDbg << "Loading replay from binary\n";
    const bool loaded = replay->LoadFromBinary(bytes.data(), uint32_t(bytes.size()), &lmGiveBack::Shared());
    lmDbg << "Loaded replay from binary\n";
    return loaded ? 1 : 0;
}

unsigned lmScene::LoadReplayFromRequest(lmHttpRequest* request)
{
    if (!request)
        return 0;
    if (!replay) {
        lmDbg << "Replay download not loaded: a scene without a level has no replay\n";
        return 0;
    }
    // Only a finished reply is read, and only when it is a replay.
    if (request->GetState() != 1 || !request->ParseReplay())
        return 0;
    lmDbg << "Loading replay from binary\n";
    // The reply's data and size are asked for only after ParseReplay has succeeded, and that is
    // called only in state 1.
    const bool loaded =
        replay->LoadFromBinary(request->GetReplayData(), request->GetReplaySize(), &lmGiveBack::Shared());
    lmDbg << "Loaded replay from binary\n";
    return loaded ? 1 : 0;
}

void lmScene::InitialiseScoreRequest(lmHttpRequest* request)
{
    if (!request)
        return;
    // Leaves before anything is added, so the request gets neither a replay nor a verification.
    if (!replay) {
        lmDbg << "Score request left as it was: a scene without a level has no replay or level hash\n";
        return;
    }
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> record = replay->SaveToBinary(&size);
    if (record)
        request->AddPostVarBinary("replay", record.get(), size, true);
    else
        lmDbg << "Score request posts no replay: the replay could not be saved\n";
    // Runs even when saving failed, so such a request still carries the verification made from the
    // current hash.
    request->AddScoreVerification(GetCurrentHash());
}
