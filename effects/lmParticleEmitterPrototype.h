#pragma once
// A global emitter: a named recipe of items (particle type, density,
// direction and speed with their extras), a burst flag and an optional sound.
// Live emitters made from it spawn its items. Script type
// "lm_global_emitter", tracked by the script collector; it reports the types
// of its items.
#include "core/lmRefCounted.h"
#include "effects/lmParticleEmitterProperties.h"

#include <cstdint>
#include <string>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmParticleEngine;
class lmParticleType;

class lmParticleEmitterPrototype : public lmRefCounted {
public:
    lmParticleEmitterPrototype(lmParticleEngine* engine, const std::string& name, uint32_t id);
    // The empty global emitter a save state fills: no engine, id 0, no name,
    // items or sound.
    explicit lmParticleEmitterPrototype(lmCheckpoint&) : engine(nullptr), id(0) {}
    ~lmParticleEmitterPrototype() override;
    lmParticleEmitterPrototype(const lmParticleEmitterPrototype&) = delete;
    lmParticleEmitterPrototype& operator=(const lmParticleEmitterPrototype&) = delete;

    void EnumRefs(lmEnumContext* ctx) override;

    // Appends an item of the type with the default density, direction and
    // speed; a null type is ignored.
    void AddParticleType(lmParticleType* type);
    // Appends an item with the given values (the data file reader).
    void AddItem(lmParticleType* type, const lmParticleEmitterProperties& values);
    void RemoveAt(uint32_t i);
    uint32_t GetId() const { return id; }
    std::string GetName() const { return name; }
    const std::string& Name() const { return name; }
    bool GetBurst() const { return burst; }
    void SetBurst(bool b) { burst = b; }
    uint32_t GetEmitterCount() const { return uint32_t(items.size()); }
    lmParticleType* GetParticleTypeAt(uint32_t i);

    // Item values; past the last item getters give 0 and setters do nothing.
    float GetDensity(uint32_t i) const { return i < items.size() ? items[i].density : 0.0f; }
    float GetDensityAdd(uint32_t i) const { return i < items.size() ? items[i].density_add : 0.0f; }
    float GetDirection(uint32_t i) const { return i < items.size() ? items[i].direction : 0.0f; }
    float GetDirectionAdd(uint32_t i) const { return i < items.size() ? items[i].direction_add : 0.0f; }
    float GetSpeed(uint32_t i) const { return i < items.size() ? items[i].speed : 0.0f; }
    float GetSpeedAdd(uint32_t i) const { return i < items.size() ? items[i].speed_add : 0.0f; }
    void SetDensity(uint32_t i, float v) { Set(i, &lmParticleEmitterProperties::density, v); }
    void SetDensityAdd(uint32_t i, float v) { Set(i, &lmParticleEmitterProperties::density_add, v); }
    void SetDirection(uint32_t i, float v) { Set(i, &lmParticleEmitterProperties::direction, v); }
    void SetDirectionAdd(uint32_t i, float v) { Set(i, &lmParticleEmitterProperties::direction_add, v); }
    void SetSpeed(uint32_t i, float v) { Set(i, &lmParticleEmitterProperties::speed, v); }
    void SetSpeedAdd(uint32_t i, float v) { Set(i, &lmParticleEmitterProperties::speed_add, v); }

    const std::vector<lmParticleEmitterProperties>& GetItems() const { return items; }
    // The engine it was made for, told when it goes (ForgetGlobal); null
    // once that engine has gone.
    lmParticleEngine* GetEngine() const { return engine; }
    void DetachEngine() { engine = nullptr; }

    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmParticleEmitterPrototype* Tidemod_Fork(lmForkState& state, lmParticleEmitterPrototype* destination);

    // The sound its particles play (no script access: the emitter file
    // reader sets it, save states carry it).
    bool hasSound = false;
    std::string soundName;

private:
    void Set(uint32_t i, float lmParticleEmitterProperties::*field, float v)
    {
        if (i < items.size())
            items[i].*field = v;
    }

    lmParticleEngine* engine;
    uint32_t id;
    std::string name;
    std::vector<lmParticleEmitterProperties> items;
    bool burst = false;
};
