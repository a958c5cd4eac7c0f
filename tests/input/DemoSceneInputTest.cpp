// The whole road of a key in the shipped game: X server -> SDL -> the main
// loop -> input -> the demo script, which walks its hero through the streamed
// level. Read back: the hero stays drawn on the ground while the camera
// follows him, and the game's log shows segments loaded and unloaded and the
// hero past the first window of loaded segments.
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// libX11 is loaded at run time, so the tests need no link to it.
struct X11 {
    void* lib = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Window (*defaultRootWindow)(Display*) = nullptr;
    Status (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    Status (*fetchName)(Display*, Window, char**) = nullptr;
    int (*free)(void*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    int (*setInputFocus)(Display*, Window, int, Time) = nullptr;
    KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    Display* display = nullptr;

    bool Load()
    {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        auto get = [this](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            return fn != nullptr;
        };
        return get(openDisplay, "XOpenDisplay") && get(closeDisplay, "XCloseDisplay") &&
               get(defaultRootWindow, "XDefaultRootWindow") && get(queryTree, "XQueryTree") &&
               get(fetchName, "XFetchName") && get(free, "XFree") && get(getImage, "XGetImage") &&
               get(setInputFocus, "XSetInputFocus") && get(keysymToKeycode, "XKeysymToKeycode") &&
               get(sendEvent, "XSendEvent") && get(sync, "XSync") && (display = openDisplay(nullptr));
    }
    ~X11()
    {
        if (display)
            closeDisplay(display);
        if (lib)
            dlclose(lib);
    }

    // The top-level window (or a child of it) named name, or 0.
    Window Find(Window parent, const char* name)
    {
        char* title = nullptr;
        if (fetchName(display, parent, &title) && title) {
            const bool match = std::strcmp(title, name) == 0;
            free(title);
            if (match)
                return parent;
        }
        Window root, up, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (queryTree(display, parent, &root, &up, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                found = Find(children[i], name);
            if (children)
                free(children);
        }
        return found;
    }

    void Key(Window window, KeySym sym, bool down)
    {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xkey.type = down ? KeyPress : KeyRelease;
        e.xkey.display = display;
        e.xkey.window = window;
        e.xkey.root = defaultRootWindow(display);
        e.xkey.same_screen = True;
        e.xkey.keycode = keysymToKeycode(display, sym);
        sendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &e);
        sync(display, False);
    }

    // Leftmost x of a colour on screen row y (each channel within 12), or -1.
    int ColourX(int y, int r0, int g0, int b0)
    {
        XImage* image = getImage(display, defaultRootWindow(display), 0, y, 1280, 1, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        int found = -1;
        for (int x = 0; x < 1280 && found < 0; ++x) {
            const unsigned long p = image->f.get_pixel(image, x, 0);
            const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            if (std::abs(r - r0) < 12 && std::abs(g - g0) < 12 && std::abs(b - b0) < 12)
                found = x;
        }
        image->f.destroy_image(image);
        return found;
    }
    int ShirtX(int y) { return ColourX(y, 40, 150, 160); }
    int GroundX(int y) { return ColourX(y, 74, 58, 44); }
};

TEST(DemoScene, HoldingTheRightArrowWalksTheHeroThroughTheStreamedLevel)
{
    if (!twtest::HaveDisplay())
        GTEST_SKIP() << "needs an X display";
    // A screen of its own: the key goes to the focused window.
    twtest::PrivateDisplay screen;
    ASSERT_FALSE(screen.Name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", screen.Name().c_str(), 1);
    X11 x;
    ASSERT_TRUE(x.Load()) << "libX11 or the display is missing";
    const std::string game = twtest::InstallGameCopy();
    twtest::Child running = twtest::Spawn({game + "/tidewisp"}, {{"HOME", twtest::Home()}, {"ALSOFT_DRIVERS", "null"}, {"DISPLAY", screen.Name()}});

    // The window appears, then the hero is drawn at the middle of the floor.
    Window window = 0;
    int before = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && before < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!window)
            window = x.Find(x.defaultRootWindow(x.display), "Tidewisp");
        if (window)
            before = x.ShirtX(575);
    }
    ASSERT_NE(0u, window);
    ASSERT_GE(before, 0) << "the hero was not drawn";

    // The first window of loaded segments reaches x = 3 * 768; hold the
    // right arrow until the hero is past it (and segments were unloaded).
    const std::string log = game + "/output.log";
    auto heroPastFirstWindow = [&] {
        const std::string text = twtest::ReadFile(log);
        int most = -1;
        for (size_t at = 0; (at = text.find("hero at x ", at)) != std::string::npos; at += 10)
            most = std::max(most, std::atoi(text.c_str() + at + 10));
        return most > 3 * 768 && text.find(" unloaded\n") != std::string::npos;
    };
    x.setInputFocus(x.display, window, RevertToParent, CurrentTime);
    x.Key(window, XK_Right, true);
    // A slow machine runs fewer frames: the hero covers less ground per second.
    const auto walking = std::chrono::steady_clock::now() + std::chrono::seconds(45);
    while (std::chrono::steady_clock::now() < walking && !heroPastFirstWindow())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    x.Key(window, XK_Right, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The camera follows: the hero is still drawn where he started on screen,
    // standing on the ground.
    const int after = x.ShirtX(575);
    const int ground = x.GroundX(625);

    kill(running.pid, SIGTERM);
    const twtest::ChildResult result = twtest::Wait(running, 20000);
    EXPECT_EQ(0, result.status) << result.output;
    const std::string text = twtest::ReadFile(log);
    EXPECT_NE(std::string::npos, text.find("segment 0,0 loaded\n")) << text;
    EXPECT_NE(std::string::npos, text.find("segment -1,0 unloaded\n")) << text;
    EXPECT_TRUE(heroPastFirstWindow()) << text;
    EXPECT_NEAR(before, after, 8) << "hero at " << before << " then " << after;
    EXPECT_GE(ground, 0) << "no ground under the hero";
}

} // namespace
