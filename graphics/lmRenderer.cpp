#include "graphics/lmRenderer.h"

#include "core/HackCout.h"
#include "core/lmEngine.h"

int lmRenderer::_screenWidth = 0;
int lmRenderer::_screenHeight = 0;
int lmRenderer::_viewportWidth = 0;
int lmRenderer::_viewportHeight = 0;
int lmRenderer::_viewportEmuWidth = 0;
int lmRenderer::_viewportEmuHeight = 0;
std::atomic<int> lmRenderer::_temporaryWindowed{0};

lmRenderer::lmRenderer(unsigned chunks, lmEngine* owner) : engine(owner), chunkCount(chunks) {}

lmRenderer::~lmRenderer()
{
    if (context)
        SDL_GL_DeleteContext(context);
    if (window)
        SDL_DestroyWindow(window);
}

void lmRenderer::SPRITE_Initialise() {}

void lmRenderer::FONT_Initialise() {}

void lmRenderer::FitViewport(int w, int h)
{
    if (w == 0 || h == 0)
        return;
    int vw, vh;
    if ((static_cast<float>(w) / static_cast<float>(h)) / 1.7777778f <= 1.0f) {
        vw = w;
        vh = static_cast<int>(static_cast<float>(w) * 0.0625f * 9.0f);
    } else {
        vh = h;
        vw = static_cast<int>(static_cast<float>(h) / 9.0f * 16.0f);
    }
    vw &= ~1;
    vh &= ~1;
    if (vw <= 17)
        vw = 18;
    if (vh <= 31)
        vh = 32;
    _viewportWidth = vw;
    _viewportHeight = vh;
}

void lmRenderer::PrepareFrame()
{
    UpdateViewportSize_PLATFORM();
}

void lmRenderer::ProcessLayers() {}

void lmRenderer::ResetLayers() {}

void lmRenderer::Update()
{
    Begin_PLATFORM();
    Present_PLATFORM();
}
