#pragma once
// One level-sharing download in flight: the request (the record holds its
// creation reference), the message type that started it (1 or 2 a level,
// 4 a replay), the message's fields and, once a replay's reply has come,
// the reading of its record. A level download posted for a downloaded
// replay whose level was missing holds the mark of the run that replay took
// (lmSceneReplay::GetRunMark): when it completes, the replay is ready to
// play only while a scene holds that run still.
#include "online/lmMapServerReplayRead.h"

#include <memory>
#include <string>

class lmHttpRequest;

struct lmMapServerRequest {
    lmHttpRequest* request = nullptr;
    int type = 0;
    std::string var0;
    std::string var1;
    std::shared_ptr<lmMapServerReplayRead> read;
    bool forReplay = false;
    std::weak_ptr<const void> replayRun;
};
