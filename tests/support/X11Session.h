#pragma once
// Driving the game's window from a test: libX11 loaded at run time (so the
// tests need no link to it), the window found by its title, keys sent to it,
// and colours read back from the screen.
//
// Google Test comes first: Xlib's macros (None, Bool, Status) would break
// its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace twtest {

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
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    Display* display = nullptr;

    // Windows come and go while a test walks the tree (the game makes and
    // drops windows as it starts): a request about one that has gone fails,
    // and Xlib's own handler would end the test process for it. Such
    // requests just find nothing here.
    static int IgnoreError(Display*, XErrorEvent*) { return 0; }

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
               get(sendEvent, "XSendEvent") && get(sync, "XSync") && get(setErrorHandler, "XSetErrorHandler") &&
               (setErrorHandler(&X11::IgnoreError), true) && (display = openDisplay(nullptr));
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
    // The colours (0xRRGGBB) of a screen area, row by row; empty on failure.
    std::vector<uint32_t> Grab(int x0, int y0, int width, int height)
    {
        std::vector<uint32_t> pixels;
        XImage* image = getImage(display, defaultRootWindow(display), x0, y0, unsigned(width), unsigned(height),
                                 AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        pixels.resize(size_t(width) * size_t(height));
        uint32_t* out = pixels.data();
        // A screen of 32-bit pixels in this machine's byte order (Xvfb's at
        // depth 24) is copied a row at a time: a call per pixel takes most
        // of a second for the whole screen in the sanitizer builds, while
        // the game draws on.
        const uint32_t one = 1;
        const bool lsbHost = *reinterpret_cast<const uint8_t*>(&one) == 1;
        if (image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
            image->blue_mask == 0xFF && (image->byte_order == LSBFirst) == lsbHost) {
            for (int y = 0; y < height; ++y)
                std::memcpy(out + size_t(y) * size_t(width), image->data + size_t(y) * size_t(image->bytes_per_line),
                            size_t(width) * 4);
            for (size_t i = 0; i < pixels.size(); ++i)
                out[i] &= 0xFFFFFF;
        } else {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    out[size_t(y) * size_t(width) + size_t(x)] = uint32_t(image->f.get_pixel(image, x, y) & 0xFFFFFF);
        }
        image->f.destroy_image(image);
        return pixels;
    }

    int ShirtX(int y) { return ColourX(y, 40, 150, 160); }
    int GroundX(int y) { return ColourX(y, 74, 58, 44); }
};

} // namespace twtest
