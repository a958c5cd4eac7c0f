#pragma once
// The particles and wind area of the script interface: lm_particle_engine,
// lm_particle_emitter, lm_global_emitter, lm_particle_type and lm_fluid,
// registered after the sprite types.
class asIScriptEngine;

void LmRegisterParticles(asIScriptEngine* engine);
