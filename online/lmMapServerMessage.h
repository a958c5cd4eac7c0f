#pragma once
// One parsed level-sharing command: 0 none, 1 "install" (id, name),
// 2 "installPlay" (id, name), 4 "replay" (id), 5 "tidemod" (two fields),
// 6 a local file (path, its first 6 bytes).
#include <string>

struct lmMapServerMessage {
    int type = 0;
    std::string var0;
    std::string var1;
};
