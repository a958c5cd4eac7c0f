#pragma once
// Where input sampling gets the platform's keyboard, mouse and focus state and
// the clock. The engine uses SDL (lmInputSourceSDL); tests put their own
// source in to drive the key state machine with chosen timings.
#include <cstdint>

class lmInputSource {
public:
    virtual ~lmInputSource() = default;

    // True when the game window has the keyboard focus.
    virtual bool HasFocus() = 0;
    // Window position of the pointer and the SDL button mask.
    virtual uint32_t GetMouseState(int* x, int* y) = 0;
    // One byte per SDL scancode, non-zero while that key is down.
    virtual const uint8_t* GetKeyboardState(int* count) = 0;
    // SDL modifier bits (KMOD_*).
    virtual uint32_t GetModState() = 0;
    // Milliseconds on the engine clock.
    virtual uint64_t GetTime() = 0;
    virtual void ShowCursor(bool visible) = 0;
};
