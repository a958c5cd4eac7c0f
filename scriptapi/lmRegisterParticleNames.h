#pragma once
// The script names of the particle and wind types, for the registration
// checks of every area that passes them (the scene takes a particle engine
// and hands out its wind grid).
#include "scriptapi/lmRegisterCheck.h"

class lmFluid;
class lmParticleEmitter;
class lmParticleEmitterPrototype;
class lmParticleEngine;
class lmParticleType;

LM_SCRIPT_REF_NAME(lmParticleEngine, "lm_particle_engine")
LM_SCRIPT_REF_NAME(lmParticleEmitter, "lm_particle_emitter")
LM_SCRIPT_REF_NAME(lmParticleEmitterPrototype, "lm_global_emitter")
LM_SCRIPT_REF_NAME(lmParticleType, "lm_particle_type")
LM_SCRIPT_REF_NAME(lmFluid, "lm_fluid")
