/*
 * Walks a relative path component by component and refuses a whole ".." only: "a/../b" fails,
 * "a/..b" passes.
 */
#include "graphics/builder/LmContentPath.h"

bool LmIsContainedPath(const std::string& relative)
{
    if (relative.find('\0') != std::string::npos)
        return false;
    if (!relative.empty() && relative[0] == '/')
        return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (relative.compare(start, end - start, "..") == 0)
            return false;
        // Past the last component this is size + 1, which ends the loop.
        start = end + 1;
    }
    return true;
}
