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

    // The copy assignment is declared so that scripts' opAssign names one
    // operator (no move assignment beside it); the copies are declared
    // together, and so the default constructor too.
    lmHttpResultScore() = default;
    lmHttpResultScore(const lmHttpResultScore& other) = default;
    lmHttpResultScore& operator=(const lmHttpResultScore& other) = default;
};
