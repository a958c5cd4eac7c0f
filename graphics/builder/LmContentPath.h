#pragma once
// Names from scripts, plug-ins and fonts are joined into paths below
// "content/" and "content_src/": such a relative part must stay inside its
// folder.
#include <string>

// False for an absolute path, a ".." component or a NUL byte. An empty part
// is contained.
bool LmIsContainedPath(const std::string& relative);
