// Level management natives: deleting level files from the user's level
// folders and loading level screenshots into thumbnail slots.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "graphics/builder/LmContentPath.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <cstdio>

namespace {

// The path of a level name in its folder, or "" (after one debug line) when
// the name comes from a script but would reach outside the folder, or would
// name the folder itself.
std::string LevelPath(const char* function, const std::string& folder, const std::string& name)
{
    if (name.empty() || !LmIsContainedPath(name)) {
        lmDbg << function << ": level name refused, it leaves its folder: \"" << LmPrintable(name) << "\"\n";
        return std::string();
    }
    return folder + name;
}

bool DeleteIn(const char* function, const std::string& folder, const std::string& name)
{
    const std::string path = LevelPath(function, folder, name);
    return !path.empty() && std::remove(path.c_str()) == 0;
}

void LoadScreenshotIn(const char* function, const std::string& folder, const std::string& name, uint32_t slot)
{
    const std::string path = LevelPath(function, folder, name);
    if (!path.empty() && lmScript::s_spriteManager)
        lmScript::s_spriteManager->LoadLevelScreenshotFile(path, slot);
}

} // namespace

bool lmScript::DeleteLevelUser(const std::string& name)
{
    return DeleteIn("delete_level_user", LmGetUserDirectory() + "user/level_src/", name);
}

bool lmScript::DeleteLevelDownload(const std::string& name)
{
    return DeleteIn("delete_level_download", LmGetUserDirectory() + "user/levels/", name);
}

bool lmScript::DeleteLevelSave(const std::string& name)
{
    return DeleteIn("delete_level_save", LmGetUserDirectory() + "user/save/", name);
}

void lmScript::LoadLevelScreenshotUser(const std::string& name, uint32_t slot)
{
    LoadScreenshotIn("load_screenshot_user", LmGetUserDirectory() + "user/level_src/", name, slot);
}

void lmScript::LoadLevelScreenshotDlc(const std::string& name, uint32_t slot)
{
    LoadScreenshotIn("load_screenshot_dlc", "content/levels3/", name, slot);
}

void lmScript::LoadLevelScreenshotDownload(const std::string& name, uint32_t slot)
{
    LoadScreenshotIn("load_screenshot_download", LmGetUserDirectory() + "user/levels/", name, slot);
}

void lmScript::LoadLevelScreenshotMain(const std::string& name, uint32_t slot)
{
    LoadScreenshotIn("load_screenshot_main", "content/levels2/", name, slot);
}
