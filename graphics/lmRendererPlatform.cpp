// The SDL and OpenGL half of the renderer.
#include "graphics/lmRenderer.h"

#include "core/HackCout.h"
#include "core/lmAlert.h"
#include "core/lmEngine.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <iostream>

void lmRenderer::ReadWindowSize()
{
    if (window)
        SDL_GetWindowSize(window, &_screenWidth, &_screenHeight);
}

void lmRenderer::InitialiseWindow_PLATFORM()
{
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    _screenWidth = 1280;
    _screenHeight = 800;
    SDL_SetHintWithPriority("SDL_VIDEO_FULLSCREEN_DISPLAY", "0", SDL_HINT_DEFAULT);
    const char* hint = SDL_GetHint("SDL_VIDEO_FULLSCREEN_DISPLAY");
    const int display = hint ? std::atoi(hint) : 0;
    window = SDL_CreateWindow("Tidewisp", SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display), 1280, 800,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window) {
        lmAlert("Error!", "Could not set video mode\n");
        return;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
        lmDbg << "Could not create the GL context: " << SDL_GetError() << "\n";
        return;
    }
    ReadWindowSize();
    CalculateViewportDimensions();
    glViewport(0, 0, _screenWidth, _screenHeight);
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
}

void lmRenderer::UpdateViewportSize_PLATFORM()
{
    const int oldW = _viewportWidth, oldH = _viewportHeight;
    ReadWindowSize();
    CalculateViewportDimensions();
    if (_viewportWidth != 0 && _viewportHeight != 0 &&
        (_viewportWidth != oldW || _viewportHeight != oldH)) {
        lmDbg << "Adjust viewport " << _viewportWidth << " x " << _viewportHeight << "\n";
        if (context)
            glViewport(0, 0, _screenWidth, _screenHeight);
    }
}

void lmRenderer::Begin_PLATFORM()
{
    if (!window || !context)
        return;
    const bool wanted = engine ? engine->fullscreen : false;
    if (_temporaryWindowed.load() == 0) {
        if (currentFullscreen != wanted) {
            std::cout << "IS " << int(currentFullscreen) << " WANT " << int(wanted) << "\n";
            SDL_SetWindowFullscreen(window, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            UpdateViewportSize_PLATFORM();
            currentFullscreen = wanted;
        }
    } else if (currentFullscreen) {
        std::cout << "IS 1 WANT 0\n";
        SDL_SetWindowFullscreen(window, 0);
        UpdateViewportSize_PLATFORM();
        currentFullscreen = false;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, _screenWidth, _screenHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void lmRenderer::Present_PLATFORM()
{
    if (!window || !context)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(window);
}
