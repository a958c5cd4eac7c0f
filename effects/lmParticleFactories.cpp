// The factories of the particle objects that the script collector tracks.
// Each new object is announced to the collector of the main script engine,
// which takes a reference of its own (unless the host's heap filter hands it
// to the calling thread's heap tracker); without a script engine the object
// is simply made. The type is looked up by its declaration on every call,
// so an object is announced as whatever the running script engine calls
// that type, whether or not a cache of the host's types was filled.
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "script/lmScript.h"

#include <angelscript.h>

namespace {

void Announce(void* object, const char* declaration)
{
    lmScript* host = lmScript::_instance;
    asIScriptEngine* engine = host ? host->GetEngine() : nullptr;
    if (!engine)
        return;
    const int typeId = engine->GetTypeIdByDecl(declaration);
    asITypeInfo* type = typeId < 0 ? nullptr : engine->GetTypeInfoById(typeId);
    if (!type)
        return;
    engine->NotifyGarbageCollectorOfNewObject(object, type);
}

} // namespace

lmParticleEngine* lmScript::lmParticleEngine_Factory(lmRenderScene* scene, lmAudioScene* audio, lmFluid* wind,
                                                     const std::string& buffer)
{
    lmSpriteManager* sprites = s_spriteManager;
    lmSpriteBuffer* found = sprites ? sprites->GetSpriteBuffer(buffer) : nullptr;
    auto* engine = new lmParticleEngine(scene, audio, wind, sprites, found);
    Announce(engine, "lm_particle_engine");
    return engine;
}

lmParticleEmitterPrototype* lmScript::lmParticleEmitterPrototype_Factory(lmParticleEngine* engine,
                                                                        const std::string& name, uint32_t id)
{
    auto* global = new lmParticleEmitterPrototype(engine, name, id);
    Announce(global, "lm_global_emitter");
    return global;
}

lmParticleEmitter* lmScript::lmParticleEmitter_Factory()
{
    auto* emitter = new lmParticleEmitter();
    Announce(emitter, "lm_particle_emitter");
    return emitter;
}
