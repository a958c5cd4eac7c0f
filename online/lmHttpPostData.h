#pragma once
// One post variable of a request. A text variable's buffer ends with a NUL
// that size does not count. An entry without data (left by a look-up of a
// missing name) is not posted.
#include <cstdint>

struct lmHttpPostData {
    unsigned char* data = nullptr;
    uint32_t size = 0;
    bool owned = false;
};
