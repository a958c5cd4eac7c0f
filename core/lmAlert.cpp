/*
 * Logs each alert before the environment decides whether SDL shows a box, so the text is written
 * even without a display.
 */
#include "core/lmAlert.h"
#include "core/HackCout.h"

#include <SDL.h>

#include <cstdlib>

namespace {
bool IsSetNonEmpty(const char* name)
{
    // Null means unset; an empty value counts the same, so DISPLAY="" alone enables no box.
    const char* value = std::getenv(name);
    return value && *value;
}
} // namespace

bool LmAlertsCanShow()
{
    if (std::getenv("TW_NO_ALERTS"))
        return false;
    return IsSetNonEmpty("DISPLAY") || IsSetNonEmpty("WAYLAND_DISPLAY");
}

void lmAlert(const std::string& title, const std::string& text)
{
    lmDbg << "Alert: " << title << ": " << text << "\n";
    if (!LmAlertsCanShow())
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), text.c_str(),
                             SDL_GL_GetCurrentWindow());
}
