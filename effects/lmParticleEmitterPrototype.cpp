/*
 * Keeps a global emitter's items and the reference held on each item's particle type. AddItem
 * takes that reference; RemoveAt or the release in the destructor gives it back. The destructor
 * first has the engine, if there is one, forget this object.
 */
#include "effects/lmParticleEmitterPrototype.h"

#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"

lmParticleEmitterPrototype::lmParticleEmitterPrototype(lmParticleEngine* engine_, const std::string& name_,
                                                       uint32_t id_)
    : engine(engine_), id(id_), name(name_)
{
}

lmParticleEmitterPrototype::~lmParticleEmitterPrototype()
{
    if (engine)
        engine->ForgetGlobal(this);
    ReleaseAllReferences();
}

void lmParticleEmitterPrototype::EnumRefs(lmEnumContext* ctx)
{
    for (lmParticleEmitterProperties& item : items)
        EnumObject(ctx, item.type);
    if (IsReleaseContext(ctx))
        items.clear();
}

void lmParticleEmitterPrototype::AddParticleType(lmParticleType* type)
{
    AddItem(type, lmParticleEmitterProperties());
}

void lmParticleEmitterPrototype::AddItem(lmParticleType* type, const lmParticleEmitterProperties& values)
{
    if (!type)
        return;
    type->AddRef();
    lmParticleEmitterProperties item = values;
    // Replaces whatever type the passed values carry with the one just referenced.
    item.type = type;
    items.push_back(item);
}

void lmParticleEmitterPrototype::RemoveAt(uint32_t i)
{
    if (i >= items.size())
        return;
    // The item leaves the list before Release, so the list never holds a type that this release
    // may have destroyed.
    lmParticleType* type = items[i].type;
    items.erase(items.begin() + i);
    if (type)
        type->Release();
}

lmParticleType* lmParticleEmitterPrototype::GetParticleTypeAt(uint32_t i)
{
    if (i >= items.size() || !items[i].type)
        return nullptr;
    items[i].type->AddRef();
    return items[i].type;
}
