// The SDL half of the input service: the key map, controller slots and their
// hot-plugging, and the clipboard.
#include "core/input/lmInput.h"

#include "core/HackCout.h"

// Both input states must exist before this call, because OpenControllers uses them untested. A
// failed joystick start is only logged, so the keyboard and mouse still get their map.
void lmInput::Initialise_PLATFORM()
{
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        lmDbg << "Input: joystick support unavailable: " << SDL_GetError() << "\n";
    BuildKeyMap();
    OpenControllers();
}

void lmInput::BuildKeyMap()
{
    for (int& entry : _keyMap)
        entry = 0;
    // Keys 1-6 are mouse buttons: left, right, none, middle, extra 1, extra 2.
    static const int mouseButtons[7] = {0, 1, 3, 0, 2, 4, 5};
    for (int key = 1; key <= 6; ++key)
        _keyMap[key] = mouseButtons[key];

    // Without the video subsystem SDL has no keyboard layout yet; the key
    // names then give the scancodes of the standard layout.
    const bool haveLayout = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    // Looks the key up in the layout active at this moment and stores the result, so start the
    // video subsystem first if the user's own layout is to count. A key that is not found gives
    // SDL_SCANCODE_UNKNOWN, which is 0, the same as an unmapped entry.
    auto put = [haveLayout](int key, SDL_Keycode code) {
        SDL_Scancode sc = haveLayout ? SDL_GetScancodeFromKey(code) : SDL_SCANCODE_UNKNOWN;
        if (!haveLayout)
            sc = SDL_GetScancodeFromName(SDL_GetKeyName(code));
        _keyMap[key] = static_cast<int>(sc);
    };
    put(8, SDLK_BACKSPACE);
    put(9, SDLK_TAB);
    put(27, SDLK_ESCAPE);
    put(32, SDLK_SPACE);
    put(33, SDLK_PAGEUP);
    put(34, SDLK_PAGEDOWN);
    put(35, SDLK_END);
    put(36, SDLK_HOME);
    put(37, SDLK_LEFT);
    put(38, SDLK_UP);
    put(39, SDLK_RIGHT);
    put(40, SDLK_DOWN);
    put(45, SDLK_INSERT);
    put(46, SDLK_DELETE);
    for (int i = 0; i < 10; ++i)
        put(48 + i, '0' + i);
    // Virtual keys for letters are the upper-case codes, while SDL keycodes are the lower-case
    // ones: key 65 looks up 'a'.
    for (int i = 0; i < 26; ++i)
        put(65 + i, 'a' + i);
    put(91, SDLK_LGUI);
    put(92, SDLK_RGUI);
    put(93, SDLK_APPLICATION);
    static const SDL_Keycode keypad[10] = {SDLK_KP_0, SDLK_KP_1, SDLK_KP_2, SDLK_KP_3, SDLK_KP_4,
                                           SDLK_KP_5, SDLK_KP_6, SDLK_KP_7, SDLK_KP_8, SDLK_KP_9};
    for (int i = 0; i < 10; ++i)
        put(96 + i, keypad[i]);
    put(106, SDLK_KP_MULTIPLY);
    put(107, SDLK_KP_PLUS);
    put(109, SDLK_KP_MINUS);
    put(110, SDLK_KP_DECIMAL);
    put(111, SDLK_KP_DIVIDE);
    static const SDL_Keycode functionKeys[12] = {SDLK_F1, SDLK_F2, SDLK_F3, SDLK_F4,
                                                 SDLK_F5, SDLK_F6, SDLK_F7, SDLK_F8,
                                                 SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12};
    for (int i = 0; i < 12; ++i)
        put(112 + i, functionKeys[i]);
    put(160, SDLK_LSHIFT);
    put(161, SDLK_RSHIFT);
    put(162, SDLK_LCTRL);
    put(163, SDLK_RCTRL);
    put(164, SDLK_LALT);
    put(165, SDLK_RALT);
    put(186, ';');
    put(187, '=');
    put(188, ',');
    put(189, '-');
    put(190, '.');
    put(191, '/');
    put(192, '`');
    put(219, '[');
    put(220, '\\');
    put(221, ']');
    put(222, '\'');
}

void lmInput::OpenControllers()
{
    // Wrappers are created once and kept when a controller goes away, since the slots of both
    // states hold pointers to them; a later call reuses them.
    for (int i = 0; i < 8; ++i) {
        if (!_SDL2joysticks[i]) {
            _SDL2joysticks[i] = new lmInputGamStick::JoystickWrapper();
            _SDL2joysticks[i]->deviceIndex = i;
        }
    }
    const int count = SDL_NumJoysticks();
    for (int d = 0; d < count; ++d)
        JoystickAdded(d);
    // On the first run the slots have no wrapper while JoystickAdded opens devices, so its recheck
    // finds nothing to size. Initialise does the sizing here, once the handles are in place.
    for (int i = 0; i < 8; ++i) {
        _stateMain->controllers[i].Initialise(static_cast<unsigned>(i), _SDL2joysticks[i]);
        _stateGame->controllers[i].Initialise(static_cast<unsigned>(i), _SDL2joysticks[i]);
    }
}

void lmInput::RecheckSlot(int slot)
{
    if (_stateGame)
        _stateGame->controllers[slot].RecheckDevice();
    if (_stateMain)
        _stateMain->controllers[slot].RecheckDevice();
}

// SDL renumbers device indices when a controller goes away, so a slot is
// matched by instance id: a device already open keeps its slot, a new one
// takes the slot of its index when that is free, else the first free slot.
void lmInput::JoystickAdded(int deviceIndex)
{
    // The wrappers are made together, so the first one stands for all eight; a device event
    // arriving before OpenControllers is ignored.
    if (!_SDL2joysticks[0] || deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks())
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    if (id < 0)
        return;
    int slot = -1;
    // The first free slot is taken, then replaced if the slot equal to the device index is also
    // free: with 0 and 2 free, device 2 gets slot 2 and device 5 gets slot 0. Nothing is opened
    // until the loop ends, as a later slot may already hold this device. SDL counts repeated
    // opens, and one close would then not release it.
    for (int i = 0; i < 8; ++i) {
        if (_SDL2joysticks[i]->handle && _SDL2joysticks[i]->instanceId == id)
            return;
        if (!_SDL2joysticks[i]->handle && (slot < 0 || i == deviceIndex))
            slot = i;
    }
    if (slot < 0) {
        lmDbg << "Input: no free controller slot for device " << deviceIndex << "\n";
        return;
    }
    SDL_Joystick* handle = SDL_JoystickOpen(deviceIndex);
    if (!handle) {
        lmDbg << "Input: cannot open controller " << deviceIndex << ": " << SDL_GetError() << "\n";
        return;
    }
    lmInputGamStick::JoystickWrapper& w = *_SDL2joysticks[slot];
    w.handle = handle;
    w.instanceId = SDL_JoystickInstanceID(handle);
    RecheckSlot(slot);
}

void lmInput::JoystickRemoved(int instanceId)
{
    // Closed wrappers carry the id -1, so a negative id would match every one of them.
    if (!_SDL2joysticks[0] || instanceId < 0)
        return;
    bool closed = false;
    for (int i = 0; i < 8; ++i) {
        lmInputGamStick::JoystickWrapper& w = *_SDL2joysticks[i];
        if (w.instanceId != instanceId)
            continue;
        if (w.handle)
            SDL_JoystickClose(w.handle);
        // The handle is cleared before the recheck so that RecheckDevice sees a closed device and
        // empties the slot in both states.
        w.handle = nullptr;
        w.instanceId = -1;
        RecheckSlot(i);
        closed = true;
    }
    // A controller that found every slot taken gets the freed one.
    if (closed) {
        // Offering every device again is harmless to the open ones, because JoystickAdded returns
        // when it finds their instance id.
        const int count = SDL_NumJoysticks();
        for (int d = 0; d < count; ++d)
            JoystickAdded(d);
    }
}

std::string lmInput::GetClipboardText()
{
    char* text = SDL_GetClipboardText();
    if (!text)
        return std::string();
    // SDL hands over a buffer the caller must free, so the text is copied first.
    std::string result(text);
    SDL_free(text);
    return result;
}

bool lmInput::SetClipboardText(const std::string& text)
{
    // The text is passed as a C string, so anything after an embedded null character is not
    // copied.
    return SDL_SetClipboardText(text.c_str()) == 0;
}
