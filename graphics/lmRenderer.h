#pragma once
// The engine's one renderer: the SDL window and its OpenGL context, the 16:9
// viewport fitted into the window, and the frame steps the engine runs after
// the scripts have drawn.
#include <SDL.h>

#include <atomic>

class lmEngine;

class lmRenderer {
public:
    lmRenderer(unsigned chunkCount, lmEngine* engine);
    ~lmRenderer();
    lmRenderer(const lmRenderer&) = delete;
    lmRenderer& operator=(const lmRenderer&) = delete;

    void SPRITE_Initialise();
    void FONT_Initialise();

    // Frame steps, in this order, after the scripts' draw.
    void PrepareFrame();
    void ProcessLayers();
    void ResetLayers();
    void Update();

    void InitialiseWindow_PLATFORM();
    void UpdateViewportSize_PLATFORM();
    void Begin_PLATFORM();
    void Present_PLATFORM();

    // The 16:9 fit of a w x h window; results go to _viewportWidth/_viewportHeight.
    static void FitViewport(int w, int h);
    void CalculateViewportDimensions() { FitViewport(_screenWidth, _screenHeight); }

    void SetBackgroundColour(unsigned colour) { backgroundColour = colour | 0xFF000000u; }
    unsigned GetBackgroundColour() const { return backgroundColour; }
    bool IsFullscreen() const { return currentFullscreen; }
    SDL_Window* GetWindow() const { return window; }

    static int _screenWidth, _screenHeight;
    static int _viewportWidth, _viewportHeight;
    static int _viewportEmuWidth, _viewportEmuHeight;
    static std::atomic<int> _temporaryWindowed;

private:
    void ReadWindowSize();

    bool currentFullscreen = false;
    lmEngine* engine;
    unsigned chunkCount;
    unsigned backgroundColour = 0xFF353535u;
    bool vsync = true;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};
