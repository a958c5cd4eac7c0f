#pragma once
// The audio area of the script interface, registered after the graphics
// globals and before the sprite-set globals: lm_sound with its methods, the
// seven sound globals, then lm_audio_scene with its methods and collector
// behaviours. Every registration goes through the locked-call wrapper, so
// script workers may load, play and steer sounds.
class asIScriptEngine;

void LmRegisterAudio(asIScriptEngine* engine);
