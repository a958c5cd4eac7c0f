#pragma once
// The whole script interface of the main engine, in its fixed order. The
// script host cannot depend on this library, so start-up installs it into
// the host (LmInstallScriptInterface) before the host registers anything.
class asIScriptEngine;

// Makes lmScript::RegisterAll register the script interface, and gives the
// level-sharing client the scene's road for downloaded replays.
void LmInstallScriptInterface();

// Registers, after the standard add-ons: the interfaces, the value types,
// the system functions, the utility objects, the float bytes, timedate, the
// input functions, then each area that exists. The host fills its type
// cache afterwards.
void LmRegisterScriptInterface(asIScriptEngine* engine);
