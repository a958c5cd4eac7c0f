#pragma once
// One pooled chunk of 16 quads. Chunks of the same draw index are chained for
// a frame; the pool link is fixed for the life of the renderer.
#include "graphics/lmGraphic.h"

#include <cstdint>

class lmRenderLayer {
public:
    static const unsigned kSlots = 16;
    static_assert(kSlots <= 32, "blendedSlots has one bit per slot");

    void Initialise() { count = 0; blendedSlots = 0; pendingSlots = 0; }
    lmGraphic* GetGraphic() { return count < kSlots ? &graphics[count++] : nullptr; }
    // Takes the next slot for a copy of quad; null when all are used.
    lmGraphic* Add(const lmGraphic& quad)
    {
        if (count >= kSlots)
            return nullptr;
        // Materials of chunked quads keep their blend flag (only the fog
        // colour is touched later), so the slot's pass is known now.
        blendedSlots |= uint32_t(quad.material.IsBlended()) << count;
        lmGraphic* copy = &graphics[count++];
        *copy = quad;
        copy->next = nullptr;
        return copy;
    }
    // Takes the next slot for a quad built in place; null when all are used.
    lmGraphic* Claim(bool blended)
    {
        if (count >= kSlots)
            return nullptr;
        blendedSlots |= uint32_t(blended) << count;
        return &graphics[count++];
    }
    lmGraphic* GetLastGraphic() { return count ? &graphics[count - 1] : nullptr; }
    bool IsFull() const { return count >= kSlots; }

    lmRenderLayer* next = nullptr;
    lmRenderLayer* poolNext = nullptr;
    unsigned count = 0;
    // Bit k set: slot k holds a blended quad. Noted as quads are added, so
    // that each of the two walks of a frame reads only the quads it draws.
    uint32_t blendedSlots = 0;
    // Bit k set: slot k holds a sprite quad whose page is still to be placed
    // in a cell of its buffer: its texture coordinates are in page pixels
    // until the frame places it (the page cache is the frame's thread's
    // alone; the renderer keeps the buffer and set of each such slot).
    uint32_t pendingSlots = 0;
    // A scene on another thread still fills this chunk across the frame's
    // reset: the pool passes over it until a later reset finds it free.
    bool held = false;
    lmGraphic graphics[kSlots];
};
