#pragma once
// One game-controller slot of an input state: the controller's stick halves,
// hat directions and buttons read as keys with the five key states. The SDL
// joystick behind a slot is shared by the slots of the same number in both
// input states.
#include "core/input/lmInputKeyState.h"

#include <SDL.h>

#include <cstdint>
#include <vector>

class lmInputGamStick {
public:
    struct JoystickWrapper {
        int deviceIndex = 0;             // the slot number
        int instanceId = -1;             // SDL instance id, -1 when closed
        SDL_Joystick* handle = nullptr;  // null when closed
    };

    struct AxisHalf {
        int32_t value = 0;               // stored magnitude 0-32768
        lmInputKeyState state = lmKeyUp;
    };

    enum Kind : uint32_t { KindStick = 0, KindHat = 1, KindButton = 2 };

    // A half must move this far from its stored value before it is judged
    // again, so a resting stick does not chatter around the threshold.
    static constexpr int32_t AxisChange = 2000;
    static constexpr int32_t AxisPress = 12000;

    void Initialise(unsigned int slot, JoystickWrapper* wrapper);
    // Resizes the halves, hats and buttons to the open joystick (all empty
    // when none), keeping existing entries.
    void RecheckDevice();
    void Update();
    void Clear();

    uint32_t GetKeyId(uint32_t kind, uint32_t index) const;
    lmInputKeyState GetNewStateFromOld(uint32_t key, lmInputKeyState old, bool down);

    lmInputKeyState GetKeyStateAxis(uint32_t index) const;
    lmInputKeyState GetKeyStatePov(uint32_t code) const;  // hat * 16 + direction
    lmInputKeyState GetKeyStateButton(uint32_t index) const;
    void SetKeyStateAxis(uint32_t index, lmInputKeyState state);
    void SetKeyStatePov(uint32_t code, lmInputKeyState state);
    void SetKeyStateButton(uint32_t index, lmInputKeyState state);

    // The state of one input of the given kind; up when out of range.
    lmInputKeyState GetKeyState(uint32_t kind, uint32_t index) const;
    void SetKeyState(uint32_t kind, uint32_t index, lmInputKeyState state);

    bool IsEnabled() const { return enabled; }
    const JoystickWrapper* GetWrapper() const { return wrapper; }
    int32_t GetAxisValue(uint32_t half) const { return half < axisHalfCount ? axisHalves[half].value : 0; }
    uint32_t GetAxisHalfCount() const { return axisHalfCount; }
    uint32_t GetHatCount() const { return hatCount; }
    uint32_t GetButtonCount() const { return buttonCount; }

private:
    bool enabled = false;
    int slot = 0;
    JoystickWrapper* wrapper = nullptr;
    std::vector<AxisHalf> axisHalves;
    std::vector<lmInputKeyState> hats;  // 4 per hat: up, down, left, right
    std::vector<lmInputKeyState> buttons;
    uint32_t axisHalfCount = 0, hatCount = 0, buttonCount = 0;
    uint64_t now = 0;
    uint64_t lastPressTime = 0;
    int32_t lastKey = 0;
    uint64_t previousPressTime = 0;
    int32_t previousLastKey = 0;
};
