#pragma once
// One level-sharing download in flight: the request (the record holds its
// creation reference), the message type that started it (1 or 2 a level,
// 4 a replay) and the message's fields.
#include <string>

class lmHttpRequest;

struct lmMapServerRequest {
    lmHttpRequest* request = nullptr;
    int type = 0;
    std::string var0;
    std::string var1;
};
