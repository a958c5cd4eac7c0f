#pragma once
// One pooled chunk of 16 quads. Chunks of the same draw index are chained for
// a frame; the pool link is fixed for the life of the renderer.
#include "graphics/lmGraphic.h"

class lmRenderLayer {
public:
    static const unsigned kSlots = 16;

    void Initialise() { count = 0; }
    lmGraphic* GetGraphic() { return count < kSlots ? &graphics[count++] : nullptr; }
    lmGraphic* GetLastGraphic() { return count ? &graphics[count - 1] : nullptr; }
    bool IsFull() const { return count >= kSlots; }

    lmRenderLayer* next = nullptr;
    lmRenderLayer* poolNext = nullptr;
    unsigned count = 0;
    lmGraphic graphics[kSlots];
};
