/*
 * Answers each input query with a direct SDL call, keeping no state of its own; timeGetTime
 * supplies the clock.
 */
#include "core/input/lmInputSourceSDL.h"

#include "core/LmStrings.h"

#include <SDL.h>

bool lmInputSourceSDL::HasFocus()
{
    // Without a GL window (tools, tests) input is always taken.
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    return !window || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

uint32_t lmInputSourceSDL::GetMouseState(int* x, int* y)
{
    return SDL_GetMouseState(x, y);
}

const uint8_t* lmInputSourceSDL::GetKeyboardState(int* count)
{
    // The array belongs to SDL and must not be freed; its contents change as SDL processes events.
    return SDL_GetKeyboardState(count);
}

uint32_t lmInputSourceSDL::GetModState()
{
    return static_cast<uint32_t>(SDL_GetModState());
}

uint64_t lmInputSourceSDL::GetTime()
{
    return timeGetTime();
}

void lmInputSourceSDL::ShowCursor(bool visible)
{
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}
