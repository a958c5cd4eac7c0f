#pragma once
// A finished replay download as the scene reads it: a step of the record per
// "check_level_requests" call, so that however large the record, no frame
// reads more than a step of it. The scene's script interface makes these
// (lmMapServerInterface::s_replayRead).
#include <memory>
#include <string>

class lmScene;

class lmMapServerReplayRead {
public:
    enum Outcome { kReading, kLoaded, kFailed };

    virtual ~lmMapServerReplayRead() = default;
    // Reads on for one step; once the record is read, puts it into the
    // scene's replay and gives that replay's level name. kReading while more
    // remains, or while a read under way waits for a scene that holds a
    // replay; kFailed, with its reason said, when the record is refused or
    // the scene of the call that would begin the read holds no replay.
    virtual Outcome Step(lmScene* scene, std::string* levelName) = 0;
    // Once loaded, a mark that lasts while the replay that took the record
    // holds it still (lmSceneReplay::GetRunMark); before, an ended one.
    virtual std::weak_ptr<const void> TakenRun() const = 0;
};
