#include "scene/lmSceneReplayDownload.h"

#include "core/HackCout.h"
#include "core/lmGiveBack.h"
#include "online/lmHttpRequest.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmScene.h"

lmSceneReplayDownload* lmSceneReplayDownload::Begin(lmHttpRequest* request)
{
    // Only a finished reply is read, and only when it is a replay.
    if (!request || request->GetState() != 1 || !request->ParseReplay())
        return nullptr;
    return new lmSceneReplayDownload(request);
}

lmSceneReplayDownload::lmSceneReplayDownload(lmHttpRequest* request)
    : request(request), reader(request->GetReplayData(), request->GetReplaySize(), &lmGiveBack::Shared())
{
    request->AddRef();
}

lmSceneReplayDownload::~lmSceneReplayDownload()
{
    request->Release();
}

lmMapServerReplayRead::Outcome lmSceneReplayDownload::Step(lmScene* scene, std::string* levelName)
{
    lmSceneReplay* replay = scene ? scene->GetReplay() : nullptr;
    // A read under way waits for a scene that can take it, as when the game
    // passes a menu between levels; one not begun is refused at once.
    if (!replay && begun)
        return kReading;
    if (!scene)
        return kFailed;
    if (!replay) {
        lmDbg << "Replay download not loaded: a scene without a level has no replay\n";
        return kFailed;
    }
    if (!begun)
        lmDbg << "Loading replay from binary\n";
    begun = true;
    if (reader.Step(lmSceneReplayReader::kStepBytes) == lmSceneReplayReader::kReading)
        return kReading;
    const bool loaded = replay->TakeRead(reader, &lmGiveBack::Shared());
    lmDbg << "Loaded replay from binary\n";
    if (!loaded)
        return kFailed;
    taken = replay->GetRunMark();
    *levelName = replay->GetLevelName();
    return kLoaded;
}
