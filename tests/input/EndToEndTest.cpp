// A key pressed on a real window travels X server -> SDL -> the main loop's
// event drain -> lmInput::Update, and reaches the state scripts read.
#include "core/input/lmInput.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

// libX11 is loaded at run time, like SDL does, so the tests need no link to it.
struct X11Calls {
    void* lib = nullptr;
    KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    Window (*defaultRootWindow)(Display*) = nullptr;

    bool Load()
    {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        keysymToKeycode = reinterpret_cast<decltype(keysymToKeycode)>(dlsym(lib, "XKeysymToKeycode"));
        sendEvent = reinterpret_cast<decltype(sendEvent)>(dlsym(lib, "XSendEvent"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(lib, "XFlush"));
        defaultRootWindow = reinterpret_cast<decltype(defaultRootWindow)>(dlsym(lib, "XDefaultRootWindow"));
        return keysymToKeycode && sendEvent && flush && defaultRootWindow;
    }
    ~X11Calls()
    {
        if (lib)
            dlclose(lib);
    }
};

// The main loop's drain: everything but quit and window events goes to input.
// Returns true once an event of the wanted type went by.
bool DrainUntil(Uint32 wanted, int timeoutMs)
{
    bool seen = false;
    const Uint32 start = SDL_GetTicks();
    while (!seen && SDL_GetTicks() - start < static_cast<Uint32>(timeoutMs)) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == wanted)
                seen = true;
            if (e.type != SDL_QUIT && e.type != SDL_WINDOWEVENT)
                lmInput::HandleSDLEvent(e);
        }
        SDL_Delay(5);
    }
    return seen;
}

TEST(InputEndToEnd, KeyOnTheWindowReachesTheScriptState)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "no display";
    // A screen of its own: the key goes to the focused window.
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    X11Calls x;
    ASSERT_TRUE(x.Load()) << dlerror();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("input", 0, 0, 320, 200, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_GLContext context = SDL_GL_CreateContext(window);  // focus is then read from this window

    lmInput::SetScreenSize(320, 200);
    lmInput::SetSource(nullptr);
    lmInput::Initialise();

    SDL_RaiseWindow(window);
    SDL_SetWindowInputFocus(window);
    const Uint32 start = SDL_GetTicks();
    while (!(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) && SDL_GetTicks() - start < 3000) {
        DrainUntil(SDL_WINDOWEVENT, 20);
        SDL_SetWindowInputFocus(window);
    }
    ASSERT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) << "window never got focus";

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;

    XEvent key;
    std::memset(&key, 0, sizeof key);
    key.xkey.type = KeyPress;
    key.xkey.display = display;
    key.xkey.window = info.info.x11.window;
    key.xkey.root = x.defaultRootWindow(display);
    key.xkey.time = CurrentTime;
    key.xkey.same_screen = True;
    key.xkey.keycode = x.keysymToKeycode(display, XK_a);
    ASSERT_NE(x.sendEvent(display, key.xkey.window, True, KeyPressMask, &key), 0);
    x.flush(display);
    ASSERT_TRUE(DrainUntil(SDL_KEYDOWN, 3000)) << "SDL never saw the key";

    lmInput::Update();
    EXPECT_TRUE(lmInput::WasKeyPressed(65));
    EXPECT_TRUE(lmInput::IsKeyDown(0x41));
    EXPECT_EQ(lmInput::GetCurrentInput(), 65u);
    // The typed text reaches the scripts after the end of this input frame.
    lmInput::UpdateEnd();
    EXPECT_EQ(lmInput::GetTextInput(), "a");

    key.xkey.type = KeyRelease;
    ASSERT_NE(x.sendEvent(display, key.xkey.window, True, KeyReleaseMask, &key), 0);
    x.flush(display);
    ASSERT_TRUE(DrainUntil(SDL_KEYUP, 3000));
    lmInput::Update();
    EXPECT_TRUE(lmInput::WasKeyReleased(65));

    if (context)
        SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
