#pragma once
// Tests that draw into the real window (Mesa under Xvfb) and read it back.
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderer.h"
#include "tests/support/TestEnvironment.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace twtest {

// One frame as the engine runs it, the window read back before the swap.
inline lmBitmap RenderFrame(lmRenderer* renderer)
{
    renderer->PrepareFrame();
    renderer->ProcessLayers();
    renderer->ResetLayers();
    renderer->DrawFrame();
    lmBitmap window;
    renderer->ReadWindowRect_PLATFORM(0, 0, lmRenderer::_screenWidth, lmRenderer::_screenHeight, &window);
    renderer->Present_PLATFORM();
    return window;
}

// A renderer with its window and GL context, the shipped content linked into
// the working directory where the game would find it.
class RenderWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveDisplay())
            GTEST_SKIP() << "no display";
        if (!FileExists("content")) {
            ASSERT_EQ(0, symlink(TW_SOURCE_DIR "/content", "content"));
        }
        ASSERT_EQ(0, SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        renderer = new lmRenderer(4096, nullptr);
        renderer->SPRITE_Initialise();
        ASSERT_TRUE(renderer->InitialiseWindow_PLATFORM());
        renderer->UpdateViewportSize_PLATFORM();
    }
    void TearDown() override
    {
        delete renderer;
        if (HaveDisplay())
            SDL_Quit();
        // Other tests of this process write content/ of the working directory.
        unlink("content");
    }
    // True when SetUp stopped early (no display, or a failed step).
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }
    lmBitmap Frame() { return RenderFrame(renderer); }

    lmRenderer* renderer = nullptr;
};

} // namespace twtest
