// The figures never write into the real user directory. The process's HOME is
// a scratch folder from its start, so that whichever figure fixes the user
// directory first (it is kept for the process) fixes it there; the folder goes
// at exit.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct ScratchHome {
    std::string folder;
    ScratchHome()
    {
        char pattern[] = "/tmp/tw-bench-home-XXXXXX";
        if (const char* dir = mkdtemp(pattern)) {
            folder = dir;
            setenv("HOME", dir, 1);
        }
    }
    ~ScratchHome()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
};

const ScratchHome g_home;

} // namespace
