#include "tests/savestate/ParticleStateSupport.h"

#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSpriteBuffer.h"

namespace twsave {

void ParticleStateHost::SetUp()
{
    SaveStateHost::SetUp();
    if (HasFatalFailure())
        return;
    lmScript::s_renderer = &renderer;
    lmScript::s_spriteManager = &sprites;
    // "dot": 4 frames; "spark": 6 frames in 2 palettes; and a buffer.
    twfx::MakeSpriteSet(sprites, "fx", {{"dot", 4, 1}, {"spark", 6, 2}});
    sprites.CreateSpriteBuffer("fxbuf", 1020, 1020);
    // The wind file is read once per process: not inside a captured load.
    lmFluid primer(1, 1);
    (void)primer;
}

bool ParticleStateHost::BuildParticleGame(const std::string& code)
{
    // The type index is built from the module at the first look at the
    // tables: the game first.
    if (!BuildGame(code))
        return false;
    return true;
}

void ParticleStateHost::TearDown()
{
    SaveStateHost::TearDown();
    lmScript::s_renderer = nullptr;
    lmScript::s_spriteManager = nullptr;
}

asIScriptObject* ParticleStateHost::CallWith(const char* name,
                                             const std::function<void(asIScriptContext*)>& arguments)
{
    asIScriptFunction* f = module ? module->GetFunctionByName(name) : nullptr;
    if (!f) {
        ADD_FAILURE() << "no function " << name;
        return nullptr;
    }
    if (!context)
        context = engine->CreateContext();
    context->Prepare(f);
    arguments(context);
    const int r = context->Execute();
    asIScriptObject* made = nullptr;
    if (r != asEXECUTION_FINISHED) {
        ADD_FAILURE() << name << " ended with " << r
                      << (r == asEXECUTION_EXCEPTION ? std::string(": ") + context->GetExceptionString() : "");
    } else if (f->GetReturnTypeId() & asTYPEID_MASK_OBJECT) {
        made = static_cast<asIScriptObject*>(context->GetReturnObject());
        if (made)
            made->AddRef();
    }
    context->Unprepare();
    return made;
}

asIScriptObject* ParticleStateHost::BoxOf(lmParticleEngine* pe, lmFluid* wind, lmParticleType* type,
                                          lmParticleEmitter* emitter, lmParticleEmitterPrototype* global)
{
    asITypeInfo* boxType = module ? module->GetTypeInfoByName("Box") : nullptr;
    if (!boxType)
        return nullptr;
    auto* box = static_cast<asIScriptObject*>(engine->CreateScriptObject(boxType));
    // Each class derives from lmRefCounted alone: the base is at the
    // object's own address, which the handle holds.
    lmRefCounted* const held[] = {pe, wind, type, emitter, global};
    for (asUINT i = 0; i < 5; ++i) {
        if (held[i])
            held[i]->AddRef();
        *static_cast<void**>(box->GetAddressOfProperty(i)) = held[i];
    }
    return box;
}

} // namespace twsave
