/*
 * Registers four script globals that load level screenshots, each bound to its own lmScript
 * function. All share one signature, so the compile-time check would accept two of them swapped.
 */
#include "scriptapi/lmRegisterLevels.h"

#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"

void LmRegisterLevelScreenshots(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "void load_screenshot_user(const string &in, uint)", lmScript::LoadLevelScreenshotUser);
    LM_REG_GLOBAL(e, "void load_screenshot_dlc(const string &in, uint)", lmScript::LoadLevelScreenshotDlc);
    LM_REG_GLOBAL(e, "void load_screenshot_download(const string &in, uint)", lmScript::LoadLevelScreenshotDownload);
    LM_REG_GLOBAL(e, "void load_screenshot_main(const string &in, uint)", lmScript::LoadLevelScreenshotMain);
}
