#include "scriptapi/lmScriptInterface.h"

#include "online/lmMapServerInterface.h"
#include "plugins/lmPluginHost.h"
#include "savestate/lmSaveStates.h"
#include "script/lmScript.h"
#include "scriptapi/lmRegisterAudio.h"
#include "scriptapi/lmRegisterLevels.h"
#include "scriptapi/lmRegisterOnline.h"
#include "scriptapi/lmRegisterParticles.h"
#include "scriptapi/lmRegisterPersistence.h"
#include "scriptapi/lmRegisterPlugins.h"
#include "scriptapi/lmRegisterRendering.h"
#include "scriptapi/lmRegisterReplay.h"
#include "scriptapi/lmRegisterScene.h"
#include "scriptapi/lmRegisterSystem.h"
#include "scriptapi/lmRegisterUtilityObjects.h"
#include "scriptapi/lmRegisterValueTypes.h"
#include "scriptapi/lmSceneNatives.h"
#include "streaming/lmSceneLevelCheck.h"

#include <angelscript.h>

void LmInstallScriptInterface()
{
    lmScript::s_registerInterface = &LmRegisterScriptInterface;
    // The plug-in engine starts with the game module and goes with the host.
    LmInstallPluginHost();
    // Downloaded replays reach the scene through the interface's scene type.
    lmMapServerInterface::s_replayRead = &lmSceneNatives::ReplayDownloadRead;
    // A downloaded level is written only when the level reader would take it.
    lmMapServerInterface::s_levelCheck = &lmSceneLevelCheck::IsLevelFile;
    LmInstallSaveStates();
}

void LmRegisterScriptInterface(asIScriptEngine* e)
{
    // The add-ons are in place already (lmScript::RegisterBaseTypes).
    LmRegisterInterfaces(e);
    LmRegisterValueTypes(e);
    LmRegisterSystemFunctions(e);
    LmRegisterRenderingSystemGlobals(e);
    LmRegisterHeapTracker(e);  // with "set_thread_heap_tracker"
    LmRegisterLockAndDataCache(e);
    LmRegisterFloatBytes(e);
    LmRegisterTimeDate(e);
    LmRegisterPathAndInput(e);
    LmRegisterRendering(e);
    LmRegisterLevelScreenshots(e);
    LmRegisterAudio(e);
    LmRegisterRenderingSprites(e);
    LmRegisterParticles(e);
    LmRegisterOnline(e);
    LmRegisterSceneTypes(e);
    LmRegisterReplayValues(e);
    LmRegisterSceneMembers(e);
    LmRegisterLevelSharing(e);
    LmRegisterEntityStreamFlags(e);
    LmRegisterTileValues(e);
    LmRegisterSceneTileMembers(e);
    LmRegisterRenderingText(e);
    LmRegisterSockets(e);
    LmRegisterPluginObjects(e);
}
