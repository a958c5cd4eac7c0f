#include "tests/savestate/ParticleStateSupport.h"

#include "graphics/sprites/lmEntitySprites.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSpriteBuffer.h"
#include "savestate/lmSaveStateValueRecords.h"
#include "script/lmSaveStateReference.h"

namespace twsave {

namespace {

// The particle engine's record names its sprite lookup, a value of
// lm_entity_sprites bound to a game sprite cache; the records of those two
// come with the drawing records. Where this build's table has none yet, the
// tests put in these, written from the same layouts: the lookup as its
// cache, buffer name and entry name; the cache as its entries' names with
// the names of their sprite sets, the sprites looked up again by set.
void SaveLookup(lmCheckpoint& c, void* object)
{
    const auto* lookup = static_cast<const lmEntitySprites*>(object);
    WriteQueuedReference(c, "lm_game_sprite_cache", lookup->GetGameSpriteCache());
    c.write(lookup->GetBuffer() ? lookup->GetBuffer()->GetName() : std::string());
    c.write(lookup->GetCache() ? lookup->GetCache()->name : std::string());
}

bool LoadLookup(lmCheckpoint& c, void* object)
{
    lmGameSpriteCache* cache;
    std::string buffer, entry;
    if (!LmReadReference(c, "lm_game_sprite_cache", cache) || !c.read(buffer) || !c.read(entry))
        return false;
    auto* lookup = static_cast<lmEntitySprites*>(object);
    *lookup = lmEntitySprites(lmScript::s_spriteManager);
    if (!buffer.empty())
        lookup->SetBuffer(buffer);
    if (!entry.empty() && cache)
        lookup->Cache(cache, entry);
    return true;
}

void SaveCache(lmCheckpoint& c, void* object)
{
    const auto* cache = static_cast<const lmGameSpriteCache*>(object);
    c.write(uint32_t(cache->GetEntries().size()));
    for (const auto& entry : cache->GetEntries()) {
        c.write(entry.first);
        c.write(entry.second.IsNull() ? std::vector<std::string>() : entry.second->setList);
    }
}

bool LoadCache(lmCheckpoint& c, void* object)
{
    auto* cache = static_cast<lmGameSpriteCache*>(object);
    uint32_t n;
    if (!c.read(n) || uint64_t(n) * 8 > c.Remaining())
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        std::string name;
        std::vector<std::string> sets;
        if (!c.read(name) || !c.read(sets))
            return false;
        lmEntitySprites filler(lmScript::s_spriteManager);
        filler.Cache(cache, name);
        for (const std::string& set : sets)
            filler.AddSpriteSet(set);
    }
    return true;
}

void* NewCache(lmCheckpoint&, asITypeInfo*)
{
    return new lmGameSpriteCache();
}

void InstallSpriteRecordsWhereMissing(lmScript* host)
{
    host->InitCheckpointTypes();
    if (!host->saveStateTypes["lm_entity_sprites"].save) {
        host->saveStateTypes["lm_entity_sprites"] = {SaveLookup, LoadLookup, nullptr};
        host->saveStateFactories["lm_entity_sprites"] = LmSaveStateValueFactory;
    }
    if (!host->saveStateTypes["lm_game_sprite_cache"].save) {
        host->saveStateTypes["lm_game_sprite_cache"] = {SaveCache, LoadCache, nullptr};
        host->saveStateFactories["lm_game_sprite_cache"] = NewCache;
    }
}

} // namespace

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
}

bool ParticleStateHost::BuildParticleGame(const std::string& code)
{
    // The type index is built from the module at the first look at the
    // tables: the game first.
    if (!BuildGame(code))
        return false;
    InstallSpriteRecordsWhereMissing(host);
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
