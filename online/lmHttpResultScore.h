#pragma once
// One record of a score-list reply, as scripts see it ("http_score").
#include <cstdint>
#include <string>

struct lmHttpResultScore {
    std::string user_name;
    uint32_t rank = 0;
    uint32_t user_uid = 0;
    uint32_t replay_uid = 0;
    uint32_t time = 0;
    uint8_t score1 = 0;
    uint8_t score2 = 0;
    uint32_t score_uid = 0;
    uint32_t character_id = 0;

    lmHttpResultScore& operator=(const lmHttpResultScore& other) = default;
};
