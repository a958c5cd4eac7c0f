#pragma once
// Where a persisted property lives in its class: its index as the script
// engine numbers the class's properties (inherited ones included) and its
// script type id. Passed by value.
#include <cstdint>

struct lmScriptEntityPropertyData {
    int32_t index = 0;
    int32_t typeId = 0;
};
