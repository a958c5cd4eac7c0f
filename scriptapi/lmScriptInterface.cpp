#include "scriptapi/lmScriptInterface.h"

#include "script/lmScript.h"
#include "scriptapi/lmRegisterPersistence.h"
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
    LmRegisterHeapTracker(e);  // with "set_thread_heap_tracker"
    LmRegisterLockAndDataCache(e);
    LmRegisterFloatBytes(e);
    LmRegisterTimeDate(e);
    LmRegisterPathAndInput(e);
    // Later areas, in this order: rendering, level screenshots, audio,
    // sprites, particles and wind, online, scene, replay values, level
    // sharing, tile values, text, sockets, plug-in objects.
}
