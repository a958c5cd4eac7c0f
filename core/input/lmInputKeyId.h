#pragma once
// One controller input as a record rather than a packed id: in memory order
// an unused byte, the controller slot, the kind (0 stick half, 1 hat
// direction, 2 button) and the index within that kind.
#include <cstdint>

struct lmInputKeyId {
    uint8_t unused = 0;
    uint8_t slot = 0;
    uint8_t kind = 0;
    uint8_t index = 0;
};
static_assert(sizeof(lmInputKeyId) == 4, "lmInputKeyId is a four-byte record");
