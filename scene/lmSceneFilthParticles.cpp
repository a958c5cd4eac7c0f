// The filth particle prototypes: three tables (continuous emitters, create
// bursts, destroy bursts) of 16 kinds by 3 side classes, filled by name from
// the bound particle engine.
#include "scene/lmScene.h"

#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"

#include <string>

namespace {

// Binds the scene to a particle engine and hands out emitters by filth kind and side class.
// SetParticleEngine looks prototypes up under composed names and stores them through the setters,
// which end in SetFilthPrototype; a filled slot holds one reference. The GetNew methods read the
// same tables and ask the engine for an emitter by the prototype's id, giving null while no engine
// is bound or the slot is empty.
constexpr unsigned kKinds = 16;
constexpr unsigned kSideClasses = 3;
constexpr unsigned kTableSize = kKinds * kSideClasses;

const char* const kSideClassNames[kSideClasses] = {"ground", "roof", "wall"};

struct KindName {
    uint8_t kind;
    const char* name;
};
const KindName kContinuousKinds[] = {{1, "soot"}, {2, "leaf"}, {3, "trash"}, {4, "slime"}, {5, "polygons"},
                                     {12, "sparks"}};
constexpr unsigned kBurstKindCount = 5;

// The index of (kind, side class), or kTableSize when outside the table.
unsigned Slot(unsigned kind, unsigned sideClass)
{
    if (kind >= kKinds || sideClass >= kSideClasses)
        return kTableSize;
    // Kind 12 on a wall gives 12 * 3 + 2 = 38. The last slot is 47, so kTableSize, 48, can't be
    // mistaken for a real one.
    return kind * kSideClasses + sideClass;
}

} // namespace

void lmScene::SetParticleEngine(lmParticleEngine* engine)
{
    // Referenced before the old engine is released, so that binding the same engine again can't
    // drop its last reference in between.
    if (engine)
        engine->AddRef();
    if (particleEngine)
        particleEngine->Release();
    particleEngine = engine;
    // Must precede the setters below, which ignore a slot beyond the table's size. Entries already
    // present are kept.
    for (auto& table : filthPrototypes)
        table.resize(kTableSize, nullptr);
    if (!engine)
        return;
    for (unsigned t = 0; t < 3; ++t) {
        for (const KindName& k : kContinuousKinds) {
            if (t > 0 && k.kind > kBurstKindCount)
                continue;
            for (unsigned c = 0; c < kSideClasses; ++c) {
                // Kind 1 on the ground gives soot_ground, then soot_ground_create and
                // soot_ground_destroy for the burst tables.
                std::string name = std::string(k.name) + "_" + kSideClassNames[c];
                if (t == 1)
                    name += "_create";
                else if (t == 2)
                    name += "_destroy";
                lmParticleEmitterPrototype* prototype = engine->GetEmitterPrototypeByName(name);
                if (t == 0)
                    SetFilthEmitter(k.kind, uint8_t(c), prototype);
                else if (t == 1)
                    SetFilthBurstCreate(k.kind, uint8_t(c), prototype);
                else
                    SetFilthBurstDestroy(k.kind, uint8_t(c), prototype);
                // Gives back the lookup's reference; the table took its own. A null prototype goes
                // to the setter too, which empties the slot of an earlier engine's entry.
                if (prototype)
                    prototype->Release();
            }
        }
    }
}

void lmScene::SetFilthPrototype(unsigned table, uint8_t kind, uint8_t sideClass,
                                lmParticleEmitterPrototype* prototype)
{
    const unsigned slot = Slot(kind, sideClass);
    // Catches both Slot's out-of-range value and a table not sized yet. The table number is not
    // checked here: the callers pass 0 to 2.
    if (slot >= filthPrototypes[table].size())
        return;
    if (prototype)
        prototype->AddRef();
    lmParticleEmitterPrototype*& entry = filthPrototypes[table][slot];
    if (entry)
        entry->Release();
    entry = prototype;
}

void lmScene::SetFilthEmitter(uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype)
{
    SetFilthPrototype(0, kind, sideClass, prototype);
}

void lmScene::SetFilthBurstCreate(uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype)
{
    if (prototype)
        prototype->SetBurst(true);
    SetFilthPrototype(1, kind, sideClass, prototype);
}

void lmScene::SetFilthBurstDestroy(uint8_t kind, uint8_t sideClass, lmParticleEmitterPrototype* prototype)
{
    if (prototype)
        prototype->SetBurst(true);
    SetFilthPrototype(2, kind, sideClass, prototype);
}

lmParticleEmitterPrototype* lmScene::GetFilthPrototype(unsigned table, unsigned kind, unsigned sideClass) const
{
    if (table >= 3)
        return nullptr;
    const unsigned slot = Slot(kind, sideClass);
    return slot < filthPrototypes[table].size() ? filthPrototypes[table][slot] : nullptr;
}

lmParticleEmitter* lmScene::NewFilthEmitter(unsigned table, uint8_t sideClass, uint8_t kind)
{
    lmParticleEmitterPrototype* prototype = GetFilthPrototype(table, kind, sideClass);
    if (!particleEngine || !prototype)
        return nullptr;
    return particleEngine->AddEmitter(0, 0, 1, 1, kFilthLayer, 0, int(prototype->GetId()));
}

lmParticleEmitter* lmScene::GetNewFilthEmitter(uint8_t sideClass, uint8_t kind)
{
    // Kind 0 passes, but SetParticleEngine fills no slot for it. The side class comes first here,
    // the reverse of the setters, and both are uint8_t, so swapped arguments still compile.
    if (kind > 5 && kind != 12)
        return nullptr;
    return NewFilthEmitter(0, sideClass, kind);
}

lmParticleEmitter* lmScene::GetNewFilthEmitterCreate(uint8_t sideClass, uint8_t kind)
{
    return kind <= 5 ? NewFilthEmitter(1, sideClass, kind) : nullptr;
}

lmParticleEmitter* lmScene::GetNewFilthEmitterDestroy(uint8_t sideClass, uint8_t kind)
{
    return kind <= 5 ? NewFilthEmitter(2, sideClass, kind) : nullptr;
}
