#include "core/LmUserDirectory.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace {
std::mutex s_userDirectoryLock;
std::string s_userDirectory;
} // namespace

std::string LmGetUserDirectory()
{
    std::lock_guard<std::mutex> lock(s_userDirectoryLock);
    if (!s_userDirectory.empty())
        return s_userDirectory;

    // An empty HOME counts as unset: it would put the data below the root.
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::string();

    std::string value = home;
    if (value.back() != '/')
        value += '/';
    // Errors are left to the file operations that follow.
    LmCreatePath(value + ".Lathmoor");
    value += ".Lathmoor/Tidewisp/";
    LmCreatePath(value);
    s_userDirectory = value;
    return value;
}

int LmCreatePath(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0 ? 0 : -1;
}
