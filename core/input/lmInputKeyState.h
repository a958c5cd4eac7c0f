#pragma once
// The five states every key, mouse button and controller input goes through.
#include <cstdint>

enum lmInputKeyState : int32_t {
    lmKeyReleased = -1,      // released in the last update
    lmKeyUp = 0,
    lmKeyPressed = 1,        // single press in the last update
    lmKeyHeld = 2,
    lmKeyDoublePressed = 3,  // second press of a double press in the last update
};

// A press counts as the second of a double press when it follows the first
// within this many milliseconds.
constexpr uint64_t lmInputDoublePressMs = 239;

inline bool lmInputIsDown(lmInputKeyState s)
{
    return s == lmKeyPressed || s == lmKeyHeld || s == lmKeyDoublePressed;
}
