/*
 * Stores four lmScriptApi functions in the static s_plugins, through which the script host can
 * call them without naming lmScriptApi.
 */
#include "plugins/lmPluginHost.h"

#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"

void LmInstallPluginHost()
{
    lmScript::s_plugins.start = &lmScriptApi::InitAPIEngine;
    lmScript::s_plugins.destroy = &lmScriptApi::DestroyAPIEngine;
    lmScript::s_plugins.engine = &lmScriptApi::GetEngine;
    lmScript::s_plugins.forwardMessage = &lmScriptApi::ForwardMessageCallback;
}
