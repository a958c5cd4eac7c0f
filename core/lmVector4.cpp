/*
 * Turns a float colour into a packed 32-bit one, channel by channel.
 */
#include "core/lmVector4.h"

namespace {

// component * 255, truncated, clamped to 0..255 (NaN gives 0).
uint32_t ToChannel(float component) {
    const float v = component * 255.0f;
    // Written as a negation so that NaN, which fails the comparison, also ends here.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 255.0f) {
        return 255;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

uint32_t lmVector4::ToColour() const {
    return (ToChannel(w) << 24) | (ToChannel(x) << 16) | (ToChannel(y) << 8) | ToChannel(z);
}
