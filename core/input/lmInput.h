#pragma once
// The input service: keyboard keys and mouse buttons by Windows-style
// virtual-key code (1-255), game-controller inputs by packed id
// (0x02000000 | slot << 16 | kind << 8 | index), the mouse in viewport pixels,
// wheel, typed text and the clipboard. Scripts sample once per frame with
// Update, query, then end the frame with UpdateEnd. Main thread only.
#include "core/input/lmInputGamStick.h"
#include "core/input/lmInputKeyId.h"
#include "core/input/lmInputKeyState.h"
#include "core/input/lmInputState.h"
#include "core/lmVector2.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>

class lmInputSource;

class lmInput {
public:
    static void Initialise();
    static void Initialise_PLATFORM();

    static void Update();
    static void UpdateEnd();
    static void SetStateMain() { _state = _stateMain; }
    static void SetStateGame() { _state = _stateGame; }
    static void HandleSDLEvent(const SDL_Event& event);

    static bool IsKeyDown(uint32_t key);
    static bool WasKeyPressed(uint32_t key);
    static bool WasKeyReleased(uint32_t key);
    static bool WasKeyDoublePressed(uint32_t key);
    // Turns a fresh press into held so later checks in the frame miss it.
    static bool RemoveKeyPress(uint32_t key);
    static lmInputKeyState GetKeyState(uint32_t key);
    static uint32_t GetCurrentInput();

    // b: 1 left, 2 right, 3 middle, 4 and 5 the extra buttons.
    static bool IsMouseDown(uint32_t b);
    static bool WasMousePressed(uint32_t b);
    static bool WasMouseReleased(uint32_t b);
    static lmVector2 GetMousePosition();
    static lmVector2 GetMousePositionCenter();
    // In the renderer's emulated screen when one is set.
    static float GetMousePositionX();
    static float GetMousePositionY();
    static int GetMouseScroll();
    static void AddScrollOffset(float offset);

    static std::string GetTextInput();
    static void AddTextInput(const std::string& text);
    static std::string GetClipboardText();
    static bool SetClipboardText(const std::string& text);

    static void CalculateViewportDimensions();
    // Input sits below graphics: the renderer hands over the window size
    // whenever it fits its viewport (Update fits input's own viewport to
    // it), and its viewport and emulated widths, which scale the mouse for
    // GetMousePositionX and GetMousePositionY.
    static void SetScreenSize(int width, int height);
    static void SetMouseScale(int viewportWidth, int emulatedWidth);

    static lmInputKeyState GetGamKeyState(lmInputKeyId key);
    static void SetGamKeyState(lmInputKeyId key, lmInputKeyState state);

    // Replaces the platform source (null restores SDL's).
    static void SetSource(lmInputSource* source);
    static uint64_t GetTime();
    // The SDL scancode (or, for keys 1-6, mouse button) behind a virtual key.
    static int GetKeyMapEntry(uint32_t key) { return _keyMap[key & 0xFF]; }

    static lmInputState* _stateMain;
    static lmInputState* _stateGame;
    static lmInputState* _state;
    static int _screenWidth, _screenHeight;
    static int _viewportWidth, _viewportHeight;
    // The renderer's viewport width and emulated width (0: none).
    static int _rendererViewportWidth, _rendererEmuWidth;
    // The renderer stays windowed while this is not 0: a browser launch sets
    // it to 5 and Update counts it down. It lives here, below graphics,
    // because input counts it; the renderer reads it as
    // lmRenderer::_temporaryWindowed.
    static std::atomic<int> _temporaryWindowed;
    static bool _mouseVisible;
    static lmInputGamStick::JoystickWrapper* _SDL2joysticks[8];

private:
    static void BuildKeyMap();
    static void OpenControllers();
    static void JoystickAdded(int deviceIndex);
    static void JoystickRemoved(int instanceId);
    static bool OpenJoystick(int deviceIndex);
    static void RecheckSlot(int slot);
    static void SetKeyState(uint32_t key, lmInputKeyState state);
    static void StepKey(uint32_t key, bool down, int32_t lastKey, uint64_t lastPressTime);
    static bool SampleKey(uint32_t key, uint32_t buttons, const uint8_t* keys, int keyCount,
                          uint32_t mods);

    static int _keyMap[256];
    static lmInputSource* _source;
};
