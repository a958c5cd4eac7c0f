#pragma once
// The level screenshot functions of the script interface, registered as one
// block between the rendering globals and the audio types.
class asIScriptEngine;

void LmRegisterLevelScreenshots(asIScriptEngine* engine);
