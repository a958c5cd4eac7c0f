#pragma once
// A scripted keyboard, mouse, focus and clock for driving lmInput::Update with
// exact timings, and a fixture that installs it over fresh input states.
#include "core/input/lmInput.h"
#include "core/input/lmInputSource.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <initializer_list>

struct FakeInputSource : lmInputSource {
    bool focus = true;
    int mouseX = 0, mouseY = 0;
    uint32_t buttons = 0;
    uint8_t keys[SDL_NUM_SCANCODES] = {};
    uint32_t mods = 0;
    uint64_t time = 100000;
    bool cursorShown = true;
    int cursorCalls = 0;

    bool HasFocus() override { return focus; }
    uint32_t GetMouseState(int* x, int* y) override
    {
        *x = mouseX;
        *y = mouseY;
        return buttons;
    }
    const uint8_t* GetKeyboardState(int* count) override
    {
        *count = SDL_NUM_SCANCODES;
        return keys;
    }
    uint32_t GetModState() override { return mods; }
    uint64_t GetTime() override { return time; }
    void ShowCursor(bool visible) override
    {
        cursorShown = visible;
        ++cursorCalls;
    }

    void Hold(std::initializer_list<SDL_Scancode> down)
    {
        std::memset(keys, 0, sizeof keys);
        for (SDL_Scancode sc : down)
            keys[sc] = 1;
    }
};

class InputFixture : public ::testing::Test {
protected:
    FakeInputSource fake;

    void SetUp() override
    {
        // What the renderer would hand over for a 1920 x 1080 window.
        lmInput::SetScreenSize(1920, 1080);
        lmInput::SetMouseScale(1920, 0);
        lmInput::_temporaryWindowed = 0;
        lmInput::SetSource(&fake);
        lmInput::Initialise();
    }
    void TearDown() override { lmInput::SetSource(nullptr); }

    // One sampling step at the given clock.
    void UpdateAt(uint64_t t)
    {
        fake.time = t;
        lmInput::Update();
    }
};
