/*
 * Reads one SDL joystick as a set of keys: an axis gives two halves, a hat four directions and a
 * button one key, and GetNewStateFromOld turns each reading into one of the five key states.
 * Initialise binds the slot to a wrapper that lmInput owns, and RecheckDevice sizes the arrays; it
 * has to run again whenever the wrapper's handle changes. Update then advances the states, and the
 * getters and setters work on what it left.
 */
#include "core/input/lmInputGamStick.h"

#include "core/input/lmInput.h"

#include <cstdlib>

void lmInputGamStick::Initialise(unsigned int slotNumber, JoystickWrapper* w)
{
    enabled = true;
    slot = static_cast<int>(slotNumber);
    wrapper = w;
    RecheckDevice();
}

void lmInputGamStick::RecheckDevice()
{
    SDL_Joystick* handle = wrapper ? wrapper->handle : nullptr;
    int axes = 0, hatsN = 0, buttonsN = 0;
    if (handle) {
        axes = SDL_JoystickNumAxes(handle);
        hatsN = SDL_JoystickNumHats(handle);
        buttonsN = SDL_JoystickNumButtons(handle);
    }
    // SDL reports -1 on error; such a device simply has none of them.
    axisHalfCount = axes > 0 ? 2u * static_cast<uint32_t>(axes) : 0u;
    hatCount = hatsN > 0 ? static_cast<uint32_t>(hatsN) : 0u;
    buttonCount = buttonsN > 0 ? static_cast<uint32_t>(buttonsN) : 0u;
    // New entries start up. When the device has closed, all three arrays shrink to nothing, so an
    // input held at that moment reads as up without passing through released.
    axisHalves.resize(axisHalfCount);
    hats.resize(4u * hatCount, lmKeyUp);
    buttons.resize(buttonCount, lmKeyUp);
}

void lmInputGamStick::Update()
{
    now = lmInput::GetTime();
    if (!enabled)
        return;
    // Presses in this pass are compared with the last press of an earlier pass, so two inputs
    // going down in the same update cannot affect each other's double-press test.
    previousLastKey = lastKey;
    previousPressTime = lastPressTime;
    SDL_Joystick* handle = wrapper ? wrapper->handle : nullptr;

    // Even halves take the positive side of an axis and odd halves the negative side as a
    // magnitude: axis 1 at -20000 gives half 3 the value 20000 and half 2 the value 0.
    for (uint32_t h = 0; h < axisHalfCount; ++h) {
        int32_t v = 0;
        if (handle) {
            const int32_t raw = SDL_JoystickGetAxis(handle, static_cast<int>(h / 2));
            if (h % 2 == 0 && raw > 0)
                v = raw;
            else if (h % 2 == 1 && raw < 0)
                v = -raw;
        }
        // With 11000 stored, a reading of 12500 moves only 1500, so the half stays up and 11000
        // stays stored; 13001 moves 2001, is stored and counts as down. Storing every reading
        // would let a slow push creep past unjudged.
        AxisHalf& half = axisHalves[h];
        bool down;
        if (std::abs(v - half.value) > AxisChange) {
            down = v > AxisPress;
            half.value = v;
        } else {
            down = half.value > AxisPress;
        }
        half.state = GetNewStateFromOld(GetKeyId(KindStick, h), half.state, down);
    }

    // Hat flags in the order the directions are numbered: up, down, left, right.
    static const uint8_t hatFlags[4] = {SDL_HAT_UP, SDL_HAT_DOWN, SDL_HAT_LEFT, SDL_HAT_RIGHT};
    for (uint32_t hat = 0; hat < hatCount; ++hat) {
        const uint8_t flags = handle ? SDL_JoystickGetHat(handle, static_cast<int>(hat)) : 0;
        for (uint32_t d = 0; d < 4; ++d) {
            lmInputKeyState& s = hats[hat * 4 + d];
            s = GetNewStateFromOld(GetKeyId(KindHat, hat * 16 + d), s, (flags & hatFlags[d]) != 0);
        }
    }

    for (uint32_t b = 0; b < buttonCount; ++b) {
        const bool down = handle && SDL_JoystickGetButton(handle, static_cast<int>(b)) != 0;
        buttons[b] = GetNewStateFromOld(GetKeyId(KindButton, b), buttons[b], down);
    }
}

// An input still held when this runs is up here, so the next Update reports it as a fresh single
// press.
void lmInputGamStick::Clear()
{
    for (AxisHalf& half : axisHalves)
        half = AxisHalf();
    for (lmInputKeyState& s : hats)
        s = lmKeyUp;
    for (lmInputKeyState& s : buttons)
        s = lmKeyUp;
    now = lastPressTime = previousPressTime = 0;
    lastKey = previousLastKey = 0;
}

uint32_t lmInputGamStick::GetKeyId(uint32_t kind, uint32_t index) const
{
    // Button 3 of slot 1 gives 0x02010203.
    return 0x02000000u | (static_cast<uint32_t>(slot) & 0xFFu) << 16 | (kind & 0xFFu) << 8 |
           (index & 0xFFu);
}

lmInputKeyState lmInputGamStick::GetNewStateFromOld(uint32_t key, lmInputKeyState old, bool down)
{
    if (lmInputIsDown(old))
        return down ? lmKeyHeld : lmKeyReleased;
    if (!down)
        return lmKeyUp;
    lmInputKeyState result;
    if (static_cast<int32_t>(key) == previousLastKey && now - previousPressTime <= lmInputDoublePressMs) {
        result = lmKeyDoublePressed;
        // Forgetting the key makes a quick third press a new single press instead of another
        // double.
        lastKey = 0;
    } else {
        result = lmKeyPressed;
        lastKey = static_cast<int32_t>(key);
        // _state must be set before the first press is seen, as it is used here without a test.
        lmInput::_state->currentInput = static_cast<int32_t>(key);
    }
    lastPressTime = now;
    return result;
}

lmInputKeyState lmInputGamStick::GetKeyStateAxis(uint32_t index) const
{
    return enabled && index < axisHalfCount ? axisHalves[index].state : lmKeyUp;
}

lmInputKeyState lmInputGamStick::GetKeyStatePov(uint32_t code) const
{
    // The code leaves 16 numbers per hat but only four are used: 18 is hat 1, direction 2, stored
    // at entry 6.
    const uint32_t hat = code / 16, d = code % 16;
    return enabled && hat < hatCount && d < 4 ? hats[hat * 4 + d] : lmKeyUp;
}

lmInputKeyState lmInputGamStick::GetKeyStateButton(uint32_t index) const
{
    return enabled && index < buttonCount ? buttons[index] : lmKeyUp;
}

void lmInputGamStick::SetKeyStateAxis(uint32_t index, lmInputKeyState state)
{
    if (enabled && index < axisHalfCount)
        axisHalves[index].state = state;
}

void lmInputGamStick::SetKeyStatePov(uint32_t code, lmInputKeyState state)
{
    const uint32_t hat = code / 16, d = code % 16;
    if (enabled && hat < hatCount && d < 4)
        hats[hat * 4 + d] = state;
}

void lmInputGamStick::SetKeyStateButton(uint32_t index, lmInputKeyState state)
{
    if (enabled && index < buttonCount)
        buttons[index] = state;
}

lmInputKeyState lmInputGamStick::GetKeyState(uint32_t kind, uint32_t index) const
{
    switch (kind) {
    case KindStick: return GetKeyStateAxis(index);
    case KindHat: return GetKeyStatePov(index);
    case KindButton: return GetKeyStateButton(index);
    default: return lmKeyUp;
    }
}

void lmInputGamStick::SetKeyState(uint32_t kind, uint32_t index, lmInputKeyState state)
{
    switch (kind) {
    case KindStick: SetKeyStateAxis(index, state); break;
    case KindHat: SetKeyStatePov(index, state); break;
    case KindButton: SetKeyStateButton(index, state); break;
    default: break;
    }
}
