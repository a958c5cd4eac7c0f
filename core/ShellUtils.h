#pragma once
// Opening pages in the desktop browser and starting other programs. The
// launched program is detached: the caller never waits and no zombie remains.
#include <string>
#include <vector>

namespace ShellUtils {

// True for an http:// or https:// URL (scheme in any case) with something
// after the scheme and no control characters.
bool IsBrowserUrl(const std::string& url);

// Runs "xdg-open" (looked up on PATH) with url as its only argument, without
// any shell. Anything but an http(s) URL is refused with one debug line and
// -1. Returns the browser launcher's process id, or -1 when it could not be
// started; returns at once.
int LaunchBrowser(const std::string& url);

// Runs path (looked up on PATH when it has no "/") with the arguments path,
// args... . Returns the program's process id, or -1; returns at once. A
// program that cannot be executed ends with status 1.
int LaunchProgram(const std::string& path, const std::vector<std::string>& args);

} // namespace ShellUtils
