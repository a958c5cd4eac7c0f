/*
 * Splits seconds by taking off whole minutes, then whole seconds: 83.5 gives 1, 23 and 500.
 */
#include "core/lmTime.h"

namespace {

// Truncates toward zero into 0..UINT32_MAX; NaN gives 0.
uint32_t TruncToUint(float v) {
    // Negated so that NaN, which fails v > 0, also lands here.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 4294967296.0f) {
        return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

void lmTime::SetTimeSeconds(float s) {
    minutes = TruncToUint(s / 60.0f);
    const float rest = s - static_cast<float>(minutes) * 60.0f;
    seconds = TruncToUint(rest);
    milliseconds = TruncToUint((rest - static_cast<float>(seconds)) * 1000.0f);
}
