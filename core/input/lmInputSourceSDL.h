#pragma once
// The live input source: SDL's keyboard, mouse and window state and the
// engine's millisecond clock.
#include "core/input/lmInputSource.h"

class lmInputSourceSDL : public lmInputSource {
public:
    bool HasFocus() override;
    uint32_t GetMouseState(int* x, int* y) override;
    const uint8_t* GetKeyboardState(int* count) override;
    uint32_t GetModState() override;
    uint64_t GetTime() override;
    void ShowCursor(bool visible) override;
};
