// The particle engine's construction, references and tables: live emitters,
// global emitters by id and by name, particle types by id.
#include "effects/lmParticleEngine.h"

#include "audio/lmAudioScene.h"
#include "core/HackCout.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleType.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmGameSpriteCache.h"
#include "graphics/sprites/lmSprite.h"
#include "graphics/sprites/lmSpriteManager.h"
#include "script/lmScript.h"

#include <cstring>

namespace {

// Walks the keys in ascending order while counting up from 0; the first key that differs from the
// count marks a gap. Keys 0, 1, 3 give 2, keys 0, 1, 2 give 3, and an empty table gives 0.
template <class T>
uint32_t LowestFreeId(const std::map<uint32_t, T*>& table)
{
    uint32_t id = 0;
    for (const auto& entry : table) {
        if (entry.first != id)
            break;
        ++id;
    }
    return id;
}

// Makes the slot own one reference to the object; a null object just empties the slot. The new
// reference is taken before the old one is dropped, so storing the object already held cannot
// delete it on the way.
template <class T>
void Hold(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

} // namespace

// Takes references on both scenes and the wind grid; the sprite manager and buffer are kept as
// plain pointers.
lmParticleEngine::lmParticleEngine(lmRenderScene* renderScene_, lmAudioScene* audioScene_, lmFluid* wind_,
                                   lmSpriteManager* sprites, lmSpriteBuffer* buffer)
    : spriteManager(sprites), spriteBuffer(buffer), spriteLookup(sprites)
{
    Hold(renderScene, renderScene_);
    Hold(wind, wind_);
    Hold(audioScene, audioScene_);
    // Slots past the live count are never read: the pool is left
    // uninitialised rather than zeroed (3 MB each engine).
    pool = static_cast<lmParticle*>(::operator new(sizeof(lmParticle) * kPoolSize));
    // Type 0 exists from the start. The table keeps its own reference, so the one returned to this
    // call is given back at once.
    AddParticleTypeById(0)->Release();
    nextTypeId = 1;
    nextGlobalId = 1;
}

lmParticleEngine::~lmParticleEngine()
{
    // The particles still alive when the engine goes, for the log of a run.
    if (liveCount != 0)
        lmDbg << "Particle engine released with " << liveCount << " live particles\n";
    ReleaseAllReferences();
    // Types and global emitters deleted by these releases take themselves out of madeTypes and
    // madeGlobals, so the loops below must come afterwards: they then meet only survivors, and no
    // set changes while it is being walked.
    ReleaseTables();
    // Types and global emitters that scripts still hold stop reaching this
    // engine.
    for (lmParticleType* type : madeTypes)
        type->DetachEngine();
    madeTypes.clear();
    for (lmParticleEmitterPrototype* global : madeGlobals)
        global->DetachEngine();
    madeGlobals.clear();
    ::operator delete(pool);
}

// Visits one entry per reference held, so a global emitter filed by id and by name is visited
// twice. A reference added to this class must be visited here and cleared in the release branch.
void lmParticleEngine::EnumRefs(lmEnumContext* ctx)
{
    // A loaded engine completes itself when it first takes its references.
    if (restorePending && IsAddContext(ctx))
        FinishRestore();
    for (auto& entry : globalsById)
        EnumObject(ctx, entry.second);
    for (auto& entry : globalsByName)
        EnumObject(ctx, entry.second);
    for (auto& entry : types)
        EnumObject(ctx, entry.second);
    // Emitters that others still hold stop reaching this engine; told
    // before the release that may delete them.
    if (IsReleaseContext(ctx))
        for (lmParticleEmitter* emitter : emitters)
            emitter->DetachEngine();
    for (lmParticleEmitter* emitter : emitters)
        EnumObject(ctx, emitter);
    EnumObject(ctx, renderScene);
    EnumObject(ctx, wind);
    EnumObject(ctx, audioScene);
    EnumObject(ctx, spriteCache);
    // The walk has given these references back, so the pointers are dropped too; a second release
    // walk then finds empty tables and releases nothing twice.
    if (IsReleaseContext(ctx)) {
        globalsById.clear();
        globalsByName.clear();
        types.clear();
        emitters.clear();
        renderScene = nullptr;
        wind = nullptr;
        audioScene = nullptr;
        spriteCache = nullptr;
    }
}

void lmParticleEngine::ReleaseTables()
{
    // Everything is released by the walk; this only makes sure nothing is
    // left should a walk have run before the tables were refilled.
    lmEnumContext ctx;
    ctx.release = true;
    EnumRefs(&ctx);
}

// Drops the live emitters and particles but keeps types, global emitters, id counters and the
// generator's state. The list is swapped out first, so it is already empty while the releases run.
void lmParticleEngine::Reset()
{
    std::vector<lmParticleEmitter*> dropped;
    dropped.swap(emitters);
    for (lmParticleEmitter* emitter : dropped) {
        emitter->DetachEngine();
        emitter->Release();
    }
    liveCount = 0;
}

void lmParticleEngine::SetRenderScene(lmRenderScene* scene)
{
    Hold(renderScene, scene);
}

void lmParticleEngine::AddSpriteSet(lmGameSpriteCache* cache, const std::string& set)
{
    if (cache != spriteCache)
        Hold(spriteCache, cache);
    spriteLookup.Cache(cache, "pengine");
    spriteLookup.AddSpriteSet(set, 1.0f);
}

// The manager is held without a reference, so it is asked whether it still lives before it is
// used. A result of 0 makes ForEachDraw skip the particle, which also keeps its modulo from
// dividing by zero.
uint32_t lmParticleEngine::GetAnimationLength(uint32_t spriteId) const
{
    if (!spriteManager || !lmSpriteManager::IsLive(spriteManager))
        return 0;
    const lmSprite* sprite = spriteManager->GetSprite(spriteId);
    return sprite ? sprite->GetFramesPerPalette() : 0;
}

std::string lmParticleEngine::GetSpriteName(uint32_t spriteId) const
{
    if (!spriteManager || !lmSpriteManager::IsLive(spriteManager))
        return std::string();
    const lmSprite* sprite = spriteManager->GetSprite(spriteId);
    if (!sprite)
        return std::string();
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read within it.
    return std::string(sprite->name, strnlen(sprite->name, sizeof(sprite->name)));
}

// ---- ids ---------------------------------------------------------------------

uint32_t lmParticleEngine::TakeTypeId()
{
    // Id 0xFFFFFFFF is still handed out by the counter, which then stands at 0x100000000; from
    // there on gaps in the table are used.
    if (nextTypeId > 0xFFFFFFFFull)
        return LowestFreeId(types);
    return uint32_t(nextTypeId++);
}

uint32_t lmParticleEngine::TakeGlobalId()
{
    if (nextGlobalId > 0xFFFFFFFFull)
        return LowestFreeId(globalsById);
    return uint32_t(nextGlobalId++);
}

// ---- particle types ------------------------------------------------------------

void lmParticleEngine::FileType(lmParticleType* type)
{
    // A new id starts as a null slot. An id in use has its type replaced: the table's reference to
    // the old one goes, but other holders keep it alive.
    lmParticleType*& slot = types[type->GetId()];
    Hold(slot, type);
}

lmParticleType* lmParticleEngine::AddParticleType()
{
    return AddParticleTypeById(TakeTypeId());
}

// The caller receives the creation reference and the table holds another. The id counter is not
// moved here; LoadParticleTypesImage raises it after its records.
lmParticleType* lmParticleEngine::AddParticleTypeById(uint32_t id)
{
    auto* type = new lmParticleType(this, id);
    madeTypes.insert(type);
    FileType(type);
    return type;
}

lmParticleType* lmParticleEngine::GetParticleType(uint32_t id)
{
    auto found = types.find(id);
    if (found == types.end())
        return nullptr;
    found->second->AddRef();
    return found->second;
}

lmParticleType* lmParticleEngine::GetParticleTypeAt(uint32_t i)
{
    if (i >= types.size())
        return nullptr;
    // The index counts in ascending id order and is not an id: with types 0, 5 and 9, index 1
    // gives type 5. Each call steps through the map from its start.
    auto it = types.begin();
    std::advance(it, i);
    it->second->AddRef();
    return it->second;
}

// ---- global emitters -------------------------------------------------------------

void lmParticleEngine::FileGlobal(lmParticleEmitterPrototype* global)
{
    // The two tables are replaced independently. Two global emitters named "no name" with ids 7
    // and 8 are both found by id, but the name leads only to the one filed last.
    Hold(globalsById[global->GetId()], global);
    Hold(globalsByName[global->Name()], global);
}

lmParticleEmitterPrototype* lmParticleEngine::AddEmitterPrototype(const std::string& name)
{
    return AddEmitterPrototypeById(name, TakeGlobalId());
}

lmParticleEmitterPrototype* lmParticleEngine::AddEmitterPrototypeById(const std::string& name, uint32_t id)
{
    lmParticleEmitterPrototype* global = lmScript::lmParticleEmitterPrototype_Factory(this, name, id);
    madeGlobals.insert(global);
    FileGlobal(global);
    return global;
}

// Creates a missing global emitter instead of returning null; LoadEmittersImage relies on this to
// give its spark emitters a sound even when the file lacks them. The caller owns one reference
// either way.
lmParticleEmitterPrototype* lmParticleEngine::GetEmitterPrototypeByName(const std::string& name)
{
    auto found = globalsByName.find(name);
    if (found == globalsByName.end())
        return AddEmitterPrototype(name);
    found->second->AddRef();
    return found->second;
}

// An unknown id creates an empty global emitter under that id, so AddEmitter has one to bind.
lmParticleEmitterPrototype* lmParticleEngine::GetEmitterPrototypeById(uint32_t id)
{
    auto found = globalsById.find(id);
    if (found == globalsById.end())
        return AddEmitterPrototypeById("no name", id);
    found->second->AddRef();
    return found->second;
}

lmParticleEmitterPrototype* lmParticleEngine::GetGlobalAt(uint32_t i)
{
    if (i >= globalsById.size())
        return nullptr;
    auto it = globalsById.begin();
    std::advance(it, i);
    it->second->AddRef();
    return it->second;
}

// ---- live emitters -----------------------------------------------------------------

lmParticleEmitter* lmParticleEngine::AddEmitter(float x, float y, float width, float height, uint32_t layer,
                                                uint32_t subLayer, int globalId)
{
    lmParticleEmitter* emitter = lmScript::lmParticleEmitter_Factory();
    // A negative id wraps to unsigned, so -1 looks up 4294967295.
    lmParticleEmitterPrototype* global = GetEmitterPrototypeById(uint32_t(globalId));
    emitter->rotation = 0.0f;
    emitter->fade = 1.0f;
    emitter->dead = false;
    emitter->Bind(this, global);
    // Gives back the reference the lookup took for this call; the tables keep theirs.
    global->Release();
    emitter->layer = layer;
    emitter->x = x;
    emitter->subLayer = subLayer;
    emitter->y = y;
    emitter->width = width;
    emitter->height = height;
    emitter->area = width * height;
    // Comes after the global emitter is bound and the area is set, for instance 200 for 20 by 10.
    emitter->RollTimerAll();
    // This reference belongs to the list and is returned by Reset or the release walk; the
    // factory's goes to the caller.
    emitter->AddRef();
    emitters.push_back(emitter);
    return emitter;
}

lmParticleEmitter* lmParticleEngine::GetEmitterAt(uint32_t i)
{
    if (i >= emitters.size())
        return nullptr;
    emitters[i]->AddRef();
    return emitters[i];
}
