#pragma once
// A duration split into minutes, seconds and milliseconds (race timers).
// Script value type "lm_time".
#include <cstdint>
#include <type_traits>

class lmTime {
public:
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;

    constexpr lmTime() = default;
    explicit lmTime(float s) { SetTimeSeconds(s); }

    // Each field is truncated. Negative or NaN input counts as 0, and huge
    // input saturates, so a corrupt timer value can never wrap around.
    void SetTimeSeconds(float s);
};

static_assert(sizeof(lmTime) == 12, "lmTime layout is shared with scripts");
static_assert(std::is_standard_layout<lmTime>::value && std::is_trivially_copyable<lmTime>::value,
              "lmTime must stay a plain value");
