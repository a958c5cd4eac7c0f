#include "scriptapi/lmScriptInterface.h"

#include "script/lmScript.h"
#include "scriptapi/lmRegisterAudio.h"
#include "scriptapi/lmRegisterPersistence.h"
#include "scriptapi/lmRegisterRendering.h"
#include "scriptapi/lmRegisterSystem.h"
#include "scriptapi/lmRegisterUtilityObjects.h"
#include "scriptapi/lmRegisterValueTypes.h"

#include <angelscript.h>

void LmInstallScriptInterface()
{
    lmScript::s_registerInterface = &LmRegisterScriptInterface;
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
    // Level screenshots come here when they exist.
    LmRegisterAudio(e);
    LmRegisterRenderingSprites(e);
    // Particles and wind, online, scene, replay values, level sharing and tile
    // values come here when they exist.
    LmRegisterRenderingText(e);
    // Then sockets and plug-in objects.
}
