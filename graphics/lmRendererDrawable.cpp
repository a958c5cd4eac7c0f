// The size of the window's GL drawable as the window system has it, kept
// apart from the rest of the renderer for the X11 headers it needs.
#include "graphics/lmRenderer.h"

#include <SDL.h>
#include <epoxy/glx.h>

#include <cstring>

bool lmRenderer::GetDrawableSize_PLATFORM(int* width, int* height) const
{
    // SDL takes a new window size at once; the drawable follows when the
    // X server gets to it. Only a GLX drawable can be asked.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!context || !driver || std::strcmp(driver, "x11") != 0)
        return false;
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable)
        return false;
    unsigned w = 0, h = 0;
    glXQueryDrawable(display, drawable, GLX_WIDTH, &w);
    glXQueryDrawable(display, drawable, GLX_HEIGHT, &h);
    *width = int(w);
    *height = int(h);
    return w > 0 && h > 0;
}
