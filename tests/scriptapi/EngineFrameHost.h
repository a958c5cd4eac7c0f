#pragma once
// A game built as the engine builds it (module "main" with its four script
// workers) over the services of a window, and frames run in the engine's
// order: the scripts' main() and draw(), the renderer's steps, then the wait
// for the workers' items that must end within the frame.
#include "graphics/lmBitmap.h"
#include "graphics/lmRenderer.h"
#include "tests/graphics/RenderWindowTest.h"
#include "tests/savestate/MediaTestSupport.h"
#include "tests/support/ScratchScriptHost.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

namespace twapi {

class EngineFrameHost : public twsave::MediaHost {
protected:
    bool WithWindow() const override { return true; }
    bool Stopped() const { return IsSkipped() || HasFatalFailure(); }

    // Builds code, which has the engine's entry points and thread_work, as
    // module "main" and starts the workers.
    bool BuildMainGame(const std::string& code)
    {
        if (!twsupport::WriteMainScript(code.c_str()))
            return false;
        testing::internal::CaptureStdout();
        host->BuildMain("main.cpp");
        const std::string printed = testing::internal::GetCapturedStdout();
        module = host->GetModule();
        // A failed build would load the byte code an earlier build saved.
        const bool built = module && printed.find("ByteCode Saved") != std::string::npos;
        EXPECT_TRUE(built) << printed;
        return built;
    }

    // One frame as lmEngine::Update runs it. With shot, the window is read
    // back before the swap.
    void Frame(lmBitmap* shot = nullptr)
    {
        host->Update();
        host->Draw();
        window->PrepareFrame();
        window->ProcessLayers();
        window->ResetLayers();
        if (shot) {
            window->DrawFrame();
            window->ReadWindowRect_PLATFORM(0, 0, lmRenderer::_screenWidth, lmRenderer::_screenHeight, shot);
            window->Present_PLATFORM();
        } else {
            window->Update();
        }
        host->UpdateFinish();
    }

    // The quads the last frame drew, the composite left out.
    static int QuadsShown() { return lmRenderer::GetRenderTriangleCount() / 2 - 1; }

    // A global of module "main", read between frames (the workers' items
    // are waited for by then); null when the module has none of that name.
    template <class T>
    T* Global(const char* name)
    {
        const int index = module->GetGlobalVarIndexByName(name);
        return index < 0 ? nullptr : static_cast<T*>(module->GetAddressOfGlobalVar(asUINT(index)));
    }

    // The window pixel of world point (x, y) of a scene whose camera sits at
    // the origin: the 16:9 viewport lies centred in the 1280 x 800 window.
    static uint32_t PixelAt(const lmBitmap& shot, int x, int y)
    {
        return shot.GetPixel(unsigned(shot.GetWidth() / 2 + x), unsigned(shot.GetHeight() / 2 + y));
    }
};

} // namespace twapi
