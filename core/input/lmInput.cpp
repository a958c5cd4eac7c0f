/*
 * Samples mouse, keyboard and pads through a replaceable source and turns raw up and down readings
 * into per-update key states. Initialise creates the states; until then Update does nothing and
 * the key queries report keys as up. In each frame Update samples into the current state, the
 * queries read it, and UpdateEnd drops the scroll and brings the collected text forward. SDL
 * events arrive separately and feed text and scroll into both the main and the game state.
 */
#include "core/input/lmInput.h"

#include "core/input/lmInputSourceSDL.h"

lmInputState* lmInput::_stateMain = nullptr;
lmInputState* lmInput::_stateGame = nullptr;
// Points at one of the two states above and owns nothing.
lmInputState* lmInput::_state = nullptr;
int lmInput::_screenWidth = 0;
int lmInput::_screenHeight = 0;
// Worked out by CalculateViewportDimensions from the screen size; stays 0 until a screen size is
// known.
int lmInput::_viewportWidth = 0;
int lmInput::_viewportHeight = 0;
int lmInput::_rendererViewportWidth = 0;
int lmInput::_rendererEmuWidth = 0;
// Counts down by one per Update to 1, then waits there for an input before it becomes 0. Atomic
// because other threads set it.
std::atomic<int> lmInput::_temporaryWindowed{0};
// Mirrors what ShowCursor was last told, so the source is called only on a change.
bool lmInput::_mouseVisible = true;
lmInputGamStick::JoystickWrapper* lmInput::_SDL2joysticks[8] = {};
// Entries 1 to 6 hold SDL mouse button numbers, the rest are read as scancodes; 0 means unmapped.
int lmInput::_keyMap[256] = {};

namespace {
lmInputSourceSDL s_sdlSource;
}
lmInputSource* lmInput::_source = &s_sdlSource;

void lmInput::Initialise()
{
    // The states live to the end of the process; a second call starts them over.
    if (!_stateMain)
        _stateMain = new lmInputState();
    else
        *_stateMain = lmInputState();
    if (!_stateGame)
        _stateGame = new lmInputState();
    else
        *_stateGame = lmInputState();
    _state = _stateMain;
    _mouseVisible = true;
    Initialise_PLATFORM();
}

// The pointer is kept as it is and not deleted here, so a source must outlive its use. Null goes
// back to the SDL source, which keeps _source from being null.
void lmInput::SetSource(lmInputSource* source)
{
    _source = source ? source : &s_sdlSource;
}

uint64_t lmInput::GetTime()
{
    return _source->GetTime();
}

void lmInput::SetScreenSize(int width, int height)
{
    _screenWidth = width;
    _screenHeight = height;
}

void lmInput::SetMouseScale(int viewportWidth, int emulatedWidth)
{
    _rendererViewportWidth = viewportWidth;
    _rendererEmuWidth = emulatedWidth;
}

void lmInput::CalculateViewportDimensions()
{
    const int w = _screenWidth, h = _screenHeight;
    // Without a size there is no ratio to take, so the last viewport stays.
    if (w == 0 || h == 0)
        return;
    // A screen no wider than 16:9 is fitted by width, a wider one by height, and the fitted side
    // is rounded up to a multiple of 16 or 9. 1280x1024 gives 1280x720; 1366x768 gives 1376x774,
    // slightly larger than the screen.
    if (static_cast<float>(w) / static_cast<float>(h) / 1.7777778f <= 1.0f) {
        _viewportWidth = (w + 15) / 16 * 16;
        _viewportHeight = static_cast<int>(static_cast<float>(_viewportWidth) * 0.0625f * 9.0f);
    } else {
        _viewportHeight = (h + 8) / 9 * 9;
        _viewportWidth = static_cast<int>(static_cast<float>(_viewportHeight) / 9.0f * 16.0f);
    }
}

// Raw reading of one virtual key, without history. key indexes _keyMap, so it must be below 256.
// The modifier cases use SDL's masks, which cover the left and the right key alike.
bool lmInput::SampleKey(uint32_t key, uint32_t buttons, const uint8_t* keys, int keyCount,
                        uint32_t mods)
{
    auto scancodeDown = [&](int sc) { return sc > 0 && sc < keyCount && keys && keys[sc] != 0; };
    if (key >= 1 && key <= 6) {
        const int button = _keyMap[key];
        // SDL_BUTTON shifts by button - 1, so an unmapped 0 has to be ruled out first.
        return button != 0 && (buttons & SDL_BUTTON(button)) != 0;
    }
    switch (key) {
    // Three scancodes act as one key, which stays down while any of them is.
    case 13: return scancodeDown(40) || scancodeDown(158) || scancodeDown(88);
    case 16: return (mods & KMOD_SHIFT) != 0;
    case 17: return (mods & KMOD_CTRL) != 0;
    case 18: return (mods & KMOD_ALT) != 0;
    default: return scancodeDown(_keyMap[key]);
    }
}

// Moves one key a step on: readings of down, down, up, up give pressed, held, released, up.
// Pressed and released therefore last a single update, and Update must run this exactly once per
// key.
void lmInput::StepKey(uint32_t key, bool down, int32_t lastKey, uint64_t lastPressTime)
{
    lmInputState& s = *_state;
    lmInputKeyState& state = s.keyStates[key];
    if (lmInputIsDown(state)) {
        state = down ? lmKeyHeld : lmKeyReleased;
        return;
    }
    if (!down) {
        state = lmKeyUp;
        return;
    }
    // The order test comes first because the times are unsigned: a clock that went back, as after
    // a change of source, would otherwise give a huge difference.
    if (static_cast<int32_t>(key) == lastKey && s.now >= lastPressTime &&
        s.now - lastPressTime <= lmInputDoublePressMs) {
        state = lmKeyDoublePressed;
        // No sampled key has number 0, so a third quick press counts as single again instead of
        // forming another pair.
        s.lastKey = 0;
    } else {
        state = lmKeyPressed;
        s.lastKey = static_cast<int32_t>(key);
        // Keys are stepped in ascending order, so when several go down in one update the highest
        // number remains.
        s.currentInput = static_cast<int32_t>(key);
    }
    s.lastPressTime = s.now;
}

void lmInput::Update()
{
    if (!_state)
        return;
    lmInputState& s = *_state;
    const bool focused = _source->HasFocus();
    s.currentInput = 0;
    // Read once, so all keys and the cursor timer in this update compare against the same moment.
    s.now = _source->GetTime();

    // The window size as the renderer last handed it over.
    CalculateViewportDimensions();

    int mx = 0, my = 0;
    const uint32_t buttons = _source->GetMouseState(&mx, &my);
    // Makes the position relative to the centred viewport: with a 1280x720 viewport on a 1280x1024
    // screen, window y 152 becomes 0. The offset is negative where the viewport was rounded up
    // past the screen.
    s.mouse.x = static_cast<float>(mx - (_screenWidth - _viewportWidth) / 2);
    s.mouse.y = static_cast<float>(my - (_screenHeight - _viewportHeight) / 2);

    // The cursor hides after a while without movement and comes back on the
    // first real movement.
    const lmVector2 moved = s.mouse - s.previousMouse;
    // One pixel along one axis (1) is ignored, one pixel on both (2) counts. previousMouse follows
    // every update, so a drift of one pixel at a time doesn't add up.
    if (moved.GetLengthSquared() > 1.5f) {
        s.lastMoveTime = s.now;
        if (!_mouseVisible) {
            _source->ShowCursor(true);
            _mouseVisible = true;
        }
    }
    s.previousMouse = s.mouse;
    if (s.now > s.lastMoveTime && s.now - s.lastMoveTime > 5000 && _mouseVisible) {
        _source->ShowCursor(false);
        _mouseVisible = false;
    }

    if (focused) {
        for (lmInputGamStick& pad : s.controllers)
            pad.Update();
        int keyCount = 0;
        const uint8_t* keys = _source->GetKeyboardState(&keyCount);
        const uint32_t mods = _source->GetModState();
        // The partner is the one from before this update, so two keys going
        // down together are both single presses.
        const int32_t lastKey = s.lastKey;
        const uint64_t lastPressTime = s.lastPressTime;
        for (uint32_t key = 1; key < 256; ++key)
            StepKey(key, SampleKey(key, buttons, keys, keyCount, mods), lastKey, lastPressTime);
    } else {
        // Keys drop straight to up with no released step, so code waiting for WasKeyReleased won't
        // see one when focus goes. A key still held when focus returns reads as a new press.
        for (lmInputKeyState& state : s.keyStates)
            state = lmKeyUp;
    }

    // Browser launches on script threads set the counter; compare-exchange so
    // that a fresh setting made meanwhile is never lost.
    std::atomic<int>& windowed = _temporaryWindowed;
    int value = windowed.load();
    // A failed exchange reloads value, so the test runs again on what another thread just stored.
    while (value >= 2 && !windowed.compare_exchange_weak(value, value - 1)) {
    }
    if (s.currentInput != 0) {
        int one = 1;
        // Only an exact 1 is cleared; a countdown still running, or restarted meanwhile, survives
        // the input.
        windowed.compare_exchange_strong(one, 0);
    }
}

void lmInput::UpdateEnd()
{
    if (!_state)
        return;
    _state->scroll = 0.0f;
    _state->frameText.clear();
    // frameText was just emptied, so the swap also leaves pendingText empty. Text that arrives
    // before this call is readable after it, until the next UpdateEnd.
    _state->frameText.swap(_state->pendingText);
}

void lmInput::HandleSDLEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_TEXTINPUT:
        AddTextInput(event.text.text);
        break;
    case SDL_MOUSEWHEEL:
        AddScrollOffset(static_cast<float>(event.wheel.y));
        break;
    case SDL_JOYDEVICEADDED:
        // For an added device SDL passes a device index here, for a removed one an instance id;
        // the two numbers are not interchangeable.
        JoystickAdded(event.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        JoystickRemoved(event.jdevice.which);
        break;
    default:
        break;
    }
}

lmInputKeyState lmInput::GetKeyState(uint32_t key)
{
    if (!_state)
        return lmKeyUp;
    // The top byte selects the layout. With 0 or 1 the low byte is the virtual key; with 2 the
    // next bytes are slot, kind and index, so 0x02010003 is slot 1, kind 0, index 3.
    switch (key >> 24) {
    case 0:
    case 1:
        return _state->keyStates[key & 0xFF];
    case 2: {
        const uint32_t slot = (key >> 16) & 0xFF;
        return slot < 8 ? _state->controllers[slot].GetKeyState((key >> 8) & 0xFF, key & 0xFF)
                        : lmKeyUp;
    }
    default:
        return lmKeyUp;
    }
}

void lmInput::SetKeyState(uint32_t key, lmInputKeyState state)
{
    if (!_state)
        return;
    switch (key >> 24) {
    case 0:
    case 1:
        _state->keyStates[key & 0xFF] = state;
        break;
    case 2: {
        const uint32_t slot = (key >> 16) & 0xFF;
        if (slot < 8)
            _state->controllers[slot].SetKeyState((key >> 8) & 0xFF, key & 0xFF, state);
        break;
    }
    default:
        break;
    }
}

bool lmInput::IsKeyDown(uint32_t key)
{
    return lmInputIsDown(GetKeyState(key));
}

bool lmInput::WasKeyPressed(uint32_t key)
{
    const lmInputKeyState s = GetKeyState(key);
    return s == lmKeyPressed || s == lmKeyDoublePressed;
}

bool lmInput::WasKeyReleased(uint32_t key)
{
    return GetKeyState(key) == lmKeyReleased;
}

bool lmInput::WasKeyDoublePressed(uint32_t key)
{
    return GetKeyState(key) == lmKeyDoublePressed;
}

// Lets one caller consume a press: it gets true, and later WasKeyPressed calls in this update get
// false. The key becomes held, not up, or the next StepKey would report a second press.
bool lmInput::RemoveKeyPress(uint32_t key)
{
    const lmInputKeyState s = GetKeyState(key);
    if (s != lmKeyPressed && s != lmKeyDoublePressed)
        return false;
    SetKeyState(key, lmKeyHeld);
    return true;
}

uint32_t lmInput::GetCurrentInput()
{
    return _state ? static_cast<uint32_t>(_state->currentInput) : 0u;
}

namespace {
// Mouse button b (1 left, 2 right, 3 middle, 4 and 5 extra) as a virtual key; 0 for none.
uint32_t MouseKey(uint32_t b)
{
    // Virtual key 3 is skipped, so button 3 maps to 4. This numbering isn't SDL's, where 2 is the
    // middle button and 3 the right one.
    static const uint32_t keys[6] = {0, 1, 2, 4, 5, 6};
    return b >= 1 && b <= 5 ? keys[b] : 0;
}
} // namespace

bool lmInput::IsMouseDown(uint32_t b)
{
    const uint32_t key = MouseKey(b);
    return key != 0 && IsKeyDown(key);
}

bool lmInput::WasMousePressed(uint32_t b)
{
    const uint32_t key = MouseKey(b);
    return key != 0 && WasKeyPressed(key);
}

bool lmInput::WasMouseReleased(uint32_t b)
{
    const uint32_t key = MouseKey(b);
    return key != 0 && WasKeyReleased(key);
}

lmVector2 lmInput::GetMousePosition()
{
    return _state ? _state->mouse : lmVector2();
}

// In viewport pixels from the middle; unlike GetMousePositionX and GetMousePositionY it isn't
// scaled to the emulated screen.
lmVector2 lmInput::GetMousePositionCenter()
{
    return GetMousePosition() - lmVector2(static_cast<float>(_viewportWidth / 2),
                                          static_cast<float>(_viewportHeight / 2));
}

namespace {
// The mouse is reported in the emulated screen when one is set; no viewport
// yet means no scaling rather than a division by zero.
float EmulatedScale(float v)
{
    const int real = lmInput::_rendererViewportWidth;
    if (real <= 0)
        return v;
    // An emulated width of 0 means none is set, and v comes back unscaled. With 640 emulated on
    // 1280 real, 100 becomes 50.
    const int emu = lmInput::_rendererEmuWidth != 0 ? lmInput::_rendererEmuWidth : real;
    return v * static_cast<float>(emu) / static_cast<float>(real);
}
} // namespace

float lmInput::GetMousePositionX()
{
    return EmulatedScale(GetMousePosition().x);
}

float lmInput::GetMousePositionY()
{
    // The width ratio serves for y as well, which assumes that both screens have the same shape.
    return EmulatedScale(GetMousePosition().y);
}

int lmInput::GetMouseScroll()
{
    return _state ? static_cast<int>(_state->scroll) : 0;
}

// Both states receive it, so the offset is there whichever one is current. Several events before
// UpdateEnd add up.
void lmInput::AddScrollOffset(float offset)
{
    if (_stateMain)
        _stateMain->scroll += offset;
    if (_stateGame)
        _stateGame->scroll += offset;
}

std::string lmInput::GetTextInput()
{
    return _state ? _state->frameText : std::string();
}

void lmInput::AddTextInput(const std::string& text)
{
    if (_stateMain)
        _stateMain->pendingText += text;
    if (_stateGame)
        _stateGame->pendingText += text;
}

// Reads the same pad states as GetKeyState, with the slot, kind and index already split; a slot of
// 8 or more reads as up.
lmInputKeyState lmInput::GetGamKeyState(lmInputKeyId key)
{
    if (!_state || key.slot >= 8)
        return lmKeyUp;
    return _state->controllers[key.slot].GetKeyState(key.kind, key.index);
}

void lmInput::SetGamKeyState(lmInputKeyId key, lmInputKeyState state)
{
    if (_state && key.slot < 8)
        _state->controllers[key.slot].SetKeyState(key.kind, key.index, state);
}
