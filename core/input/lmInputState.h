#pragma once
// One complete input state. The engine keeps two, one for the menus and one
// for play, so that switching between them keeps what each had seen.
#include "core/input/lmInputGamStick.h"
#include "core/input/lmInputKeyState.h"
#include "core/lmVector2.h"

#include <cstdint>
#include <string>

class lmInputState {
public:
    lmVector2 mouse;               // viewport pixels
    lmVector2 previousMouse;       // at the previous update
    uint64_t now = 0;              // clock of the last update
    uint64_t lastPressTime = 0;
    uint64_t lastMoveTime = 0;     // last update in which the mouse moved
    int32_t lastKey = 0;           // the double-press partner; 0 after a double press
    int32_t currentInput = 0;      // key of a single press in the last update
    float scroll = 0.0f;           // wheel movement since the last update end
    std::string pendingText;       // typed since the last update end
    std::string frameText;         // what the last update end took over
    lmInputKeyState keyStates[256] = {};  // by virtual-key code; 0 is no key
    lmInputGamStick controllers[8];
};
