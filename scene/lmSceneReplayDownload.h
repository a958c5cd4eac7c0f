#pragma once
// A finished replay download read into a scene a step per frame (the
// level-sharing client steps it once per "check_level_requests" call): the
// record is read into a replay of its own, which the scene of the call that
// ends the read takes whole. What the scene's replay held, and what a read
// refused late had made, go to the process's give-back (lmGiveBack::Shared),
// which the engine gives back a frame at a time. A call whose scene holds
// no replay (none, or one made without a level) refuses a read not begun and
// leaves one under way as it stands. It holds a reference to the request,
// whose reply it reads in place.
#include "online/lmMapServerReplayRead.h"
#include "replay/lmSceneReplayReader.h"

class lmHttpRequest;

class lmSceneReplayDownload : public lmMapServerReplayRead {
public:
    // Null when the request has not finished or its reply is no replay.
    static lmSceneReplayDownload* Begin(lmHttpRequest* request);
    ~lmSceneReplayDownload() override;

    Outcome Step(lmScene* scene, std::string* levelName) override;
    std::weak_ptr<const void> TakenRun() const override { return taken; }
    // The reading itself, for how far it has gone.
    const lmSceneReplayReader& GetReader() const { return reader; }

private:
    explicit lmSceneReplayDownload(lmHttpRequest* request);

    lmHttpRequest* request;
    lmSceneReplayReader reader;
    bool begun = false;
    std::weak_ptr<const void> taken;
};
