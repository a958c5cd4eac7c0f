#pragma once
// One pooled chunk of 16 quads. Chunks of the same draw index are chained for
// a frame; the pool link is fixed for the life of the renderer.
#include "graphics/lmGraphic.h"

#include <cstdint>

class lmRenderLayer {
public:
    static const unsigned kSlots = 16;
    static_assert(kSlots <= 32, "blendedSlots has one bit per slot");

    void Initialise() { count = 0; }
    lmGraphic* GetGraphic() { return count < kSlots ? &graphics[count++] : nullptr; }
    lmGraphic* GetLastGraphic() { return count ? &graphics[count - 1] : nullptr; }
    bool IsFull() const { return count >= kSlots; }

    lmRenderLayer* next = nullptr;
    lmRenderLayer* poolNext = nullptr;
    unsigned count = 0;
    // Bit k set: slot k is blended. Noted by the opaque walk of a frame so
    // that the blended walk reads only the blended quads again.
    uint32_t blendedSlots = 0;
    lmGraphic graphics[kSlots];
};
