#pragma once
// The modal error box for fatal start-up errors.
#include <string>

// Writes title and text to the debug stream, then shows a modal error box over
// the current GL window (when there is one) and returns when it is closed.
// The box is skipped when nobody could answer it (see LmAlertsCanShow).
void lmAlert(const std::string& title, const std::string& text);

// False when TW_NO_ALERTS is set (to any value) or when neither DISPLAY nor
// WAYLAND_DISPLAY names a display: then an alert only reaches the debug stream.
bool LmAlertsCanShow();
