// The factories of the particle objects that the script collector tracks.
// Each new object is announced to the collector of the main script engine,
// which takes a reference of its own (unless the host's heap filter hands it
// to the calling thread's heap tracker); without a script engine the object
// is simply made. The types come from the host's type cache, filled once at
// registration, so that no declaration is parsed for every emitter made.
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "script/lmScript.h"

#include <angelscript.h>

namespace {

// Slots of lmScript::cachedTypes.
enum : int { kEngineType = 3, kEmitterType = 4, kGlobalType = 5 };

void Announce(void* object, int slot)
{
    lmScript* host = lmScript::_instance;
    asIScriptEngine* engine = host ? host->GetEngine() : nullptr;
    if (!engine || !host->cachedTypes[slot])
        return;
    engine->NotifyGarbageCollectorOfNewObject(object, host->cachedTypes[slot]);
}

} // namespace

lmParticleEngine* lmScript::lmParticleEngine_Factory(lmRenderScene* scene, lmAudioScene* audio, lmFluid* wind,
                                                     const std::string& buffer)
{
    lmSpriteManager* sprites = s_spriteManager;
    lmSpriteBuffer* found = sprites ? sprites->GetSpriteBuffer(buffer) : nullptr;
    auto* engine = new lmParticleEngine(scene, audio, wind, sprites, found);
    Announce(engine, kEngineType);
    return engine;
}

lmParticleEmitterPrototype* lmScript::lmParticleEmitterPrototype_Factory(lmParticleEngine* engine,
                                                                        const std::string& name, uint32_t id)
{
    auto* global = new lmParticleEmitterPrototype(engine, name, id);
    Announce(global, kGlobalType);
    return global;
}

lmParticleEmitter* lmScript::lmParticleEmitter_Factory()
{
    auto* emitter = new lmParticleEmitter();
    Announce(emitter, kEmitterType);
    return emitter;
}
