#pragma once
// The script names of the audio types, for the registration checks of every
// area that passes them (the scene hands out its audio scene).
#include "scriptapi/lmRegisterCheck.h"

class lmAudioScene;
class lmAudioSource;

LM_SCRIPT_REF_NAME(lmAudioSource, "lm_sound")
LM_SCRIPT_REF_NAME(lmAudioScene, "lm_audio_scene")
