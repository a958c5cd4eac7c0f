#pragma once
// Shared by the tests of the particle and wind records: a save-state host
// with a sprite manager holding the set "fx" made in memory, script calls
// with arguments, the objects a root's handles hold, and the records of the
// particle engine, its objects and the wind grid written byte by byte from
// their layouts.
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "tests/effects/EffectsTestSupport.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <cstring>
#include <functional>
#include <utility>

namespace twsave {

// Record fields as the layouts give them.
inline Bytes& F32(Bytes& b, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return b.u32(bits);
}

// A script value of a registered type: kind 1 and its type by position.
inline Bytes ValueRecord(int position)
{
    return Bytes().u32(1).indexed(position);
}

// One particle record: 23 floats (four reserved), two flags, five words
// (one reserved).
struct ParticleFields {
    float x = 0, y = 0, scaleX = 0, scaleY = 0, rotation = 0, previousX = 0, previousY = 0, previousRotation = 0;
    float velocityX = 0, velocityY = 0, rotationSpeed = 0, windFactor = 0, gravityX = 0, gravityY = 0;
    float frictionX = 0, frictionY = 0, life = 0, frame = 0, frameSpeed = 0;
    bool dead = false, loop = false;
    uint32_t animationLength = 0, spriteId = 0, layer = 0, subLayer = 0;

    Bytes Record() const
    {
        Bytes b;
        for (int i = 0; i < 4; ++i)
            F32(b, 0);
        for (float v : {x, y, scaleX, scaleY, rotation, previousX, previousY, previousRotation, velocityX, velocityY,
                        rotationSpeed, windFactor, gravityX, gravityY, frictionX, frictionY, life, frame, frameSpeed})
            F32(b, v);
        b.u8(dead).u8(loop).u32(0).u32(animationLength).u32(spriteId).u32(layer).u32(subLayer);
        return b;
    }
    lmParticle Particle(bool burst) const
    {
        lmParticle p;
        p.x = x, p.y = y, p.scaleX = scaleX, p.scaleY = scaleY, p.rotation = rotation;
        p.previousX = previousX, p.previousY = previousY, p.previousRotation = previousRotation;
        p.velocityX = velocityX, p.velocityY = velocityY, p.rotationSpeed = rotationSpeed;
        p.windFactor = windFactor, p.gravityX = gravityX, p.gravityY = gravityY;
        p.frictionX = frictionX, p.frictionY = frictionY, p.life = life, p.frame = frame;
        p.frameSpeed = frameSpeed, p.dead = dead, p.loop = loop, p.burst = burst;
        p.animationLength = animationLength, p.spriteId = spriteId, p.layer = layer, p.subLayer = subLayer;
        return p;
    }
};

// A particle whose every field differs from its neighbours.
inline ParticleFields DistinctParticle()
{
    ParticleFields p;
    p.x = 1.5f, p.y = -2.0f, p.scaleX = 0.5f, p.scaleY = -0.75f, p.rotation = 30.0f;
    p.previousX = 1.25f, p.previousY = -2.5f, p.previousRotation = 29.0f, p.velocityX = 3.0f, p.velocityY = -4.0f;
    p.rotationSpeed = 2.0f, p.windFactor = 12.0f, p.gravityX = 0.125f, p.gravityY = -0.25f, p.frictionX = 0.75f;
    p.frictionY = 0.625f, p.life = 6.5f, p.frame = 1.75f, p.frameSpeed = 0.375f, p.loop = true;
    p.animationLength = 4, p.spriteId = 7, p.layer = 19, p.subLayer = 2;
    return p;
}

// The particle engine's record after its kind and type.
struct EngineFields {
    uint32_t renderScene = 0, audioScene = 0, lookup = 0, wind = 0;
    float cooldown = 0;
    uint32_t variation = 0;
    bool windOn = false;
    float step = 0;
    std::vector<ParticleFields> particles;
    uint32_t nextType = 1, nextGlobal = 1, random = 0xBEEFBEEFu;
    std::vector<uint32_t> emitters;
    std::vector<std::pair<uint32_t, uint32_t>> types, globals;  // (id, object id)
    std::vector<std::pair<std::string, uint32_t>> named;
    std::string buffer;
    // Set: written as the count in place of the number of particles.
    int64_t countOverride = -1;

    Bytes Body() const
    {
        Bytes b;
        b.u32(renderScene).u32(audioScene).u32(lookup).u32(wind);
        F32(b, cooldown).u32(variation).u8(windOn);
        F32(b, step).u32(countOverride >= 0 ? uint32_t(countOverride) : uint32_t(particles.size()));
        b.u32(nextType).u32(nextGlobal).u32(random);
        for (const ParticleFields& p : particles)
            b.add(p.Record());
        b.u32(uint32_t(emitters.size()));
        for (uint32_t e : emitters)
            b.u32(e);
        b.u32(uint32_t(types.size()));
        for (const auto& t : types)
            b.u32(t.first).u32(t.second);
        b.u32(uint32_t(globals.size()));
        for (const auto& g : globals)
            b.u32(g.first).u32(g.second);
        b.u32(uint32_t(named.size()));
        for (const auto& n : named)
            b.str(n.first).u32(n.second);
        return b.str(buffer);
    }
};

// A particle type's record: the properties as a new type has them.
struct TypeFields {
    uint32_t engine = 0;
    float lifeAndFrames[6] = {1, 1, 0, 0, 15, 4};
    bool loop = false;
    float shapeAndMotion[20] = {0, 0, 0, 0, 0.8f, 0.4f, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 10, 10, 0, 0};
    bool flags[3] = {true, true, false};
    uint32_t emitterIds[3] = {0, 0, 0};
    uint32_t id = 0;
    std::vector<uint32_t> sprites;
    int64_t countOverride = -1;

    Bytes Body() const
    {
        Bytes b;
        b.u32(engine);
        for (float v : lifeAndFrames)
            F32(b, v);
        b.u8(loop);
        for (float v : shapeAndMotion)
            F32(b, v);
        for (bool f : flags)
            b.u8(f);
        for (uint32_t w : emitterIds)
            b.u32(w);
        b.u32(id).u32(countOverride >= 0 ? uint32_t(countOverride) : uint32_t(sprites.size()));
        b.u32(uint32_t(sprites.size()));
        for (uint32_t s : sprites)
            b.u32(s);
        return b;
    }
};

struct EmitterFields {
    std::vector<float> timers;
    int32_t timerCountOverride = 0;
    bool overrideTimerCount = false;
    float x = 0, y = 0, rotation = 0, width = 0, height = 0, area = 0;
    bool flip = false;
    uint32_t layer = 0, subLayer = 0;
    bool dead = false;
    float fade = 0;
    bool spare = false;
    uint32_t global = 0, engine = 0;

    Bytes Body() const
    {
        Bytes b;
        b.u32(uint32_t(overrideTimerCount ? timerCountOverride : int32_t(timers.size())));
        for (float t : timers)
            F32(b, t);
        for (float v : {x, y, rotation, width, height, area})
            F32(b, v);
        b.u8(flip).u32(layer).u32(subLayer).u8(dead);
        F32(b, fade).u8(spare);
        return b.u32(global).u32(engine);
    }
};

struct GlobalItem {
    uint32_t type = 0;
    float numbers[6] = {10, 0.0001f, 0, 0, 5, 5};
};

struct GlobalFields {
    uint32_t engine = 0, id = 0;
    std::string name;
    bool burst = false, hasSound = false;
    std::string sound;
    std::vector<GlobalItem> items;

    Bytes Body() const
    {
        Bytes b;
        b.u32(engine).u32(id).str(name).u8(burst).u8(hasSound).str(sound).u32(uint32_t(items.size()));
        for (const GlobalItem& item : items) {
            b.u32(item.type);
            for (float v : item.numbers)
                F32(b, v);
        }
        return b;
    }
};

// The lookup's record: its cache, buffer name and entry name.
inline Bytes LookupBody(uint32_t cache, const std::string& buffer, const std::string& entry)
{
    return Bytes().u32(cache).str(buffer).str(entry);
}

// Game code shared by the particle record tests: a root that holds one of
// each object by handle.
inline std::string ParticleBoxClass()
{
    return R"(
class Box : serializable {
  lm_particle_engine@ pe;
  lm_fluid@ wind;
  lm_particle_type@ type;
  lm_particle_emitter@ emitter;
  lm_global_emitter@ global;
}
)";
}

class ParticleStateHost : public SaveStateHost {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds the game code as the main module, then fills in the sprite
    // records where the table lacks them.
    bool BuildParticleGame(const std::string& code);

    // Calls a function of the game module whose arguments the caller sets;
    // the returned handle of a script object, if any, with a reference.
    asIScriptObject* CallWith(const char* name, const std::function<void(asIScriptContext*)>& arguments);

    // The object a handle property of a script object holds (no reference).
    template <typename T>
    static T* Held(asIScriptObject* object, const char* property)
    {
        for (asUINT i = 0; object && i < object->GetPropertyCount(); ++i)
            if (std::strcmp(object->GetPropertyName(i), property) == 0)
                return *static_cast<T**>(object->GetAddressOfProperty(i));
        return nullptr;
    }

    // A root of class Box holding the given objects (any may be null).
    asIScriptObject* BoxOf(lmParticleEngine* pe, lmFluid* wind = nullptr, lmParticleType* type = nullptr,
                           lmParticleEmitter* emitter = nullptr, lmParticleEmitterPrototype* global = nullptr);

    // A state: the root record, then the records given, ids from 2 on.
    static std::string StateOf(const std::vector<Bytes>& records)
    {
        std::vector<Bytes> all = {RootRecord(2)};
        all.insert(all.end(), records.begin(), records.end());
        return State(all);
    }
    Bytes BoxRecord(uint32_t pe, uint32_t wind = 0, uint32_t type = 0, uint32_t emitter = 0, uint32_t global = 0)
    {
        return ValueRecord(PositionOf("Box")).u32(pe).u32(wind).u32(type).u32(emitter).u32(global);
    }
    Bytes Record(const char* type, const Bytes& body) { return ValueRecord(PositionOf(type)).add(body); }

    lmRenderer renderer{4096, nullptr};
    std::shared_ptr<twtest::UploadLog> uploads = std::make_shared<twtest::UploadLog>();
    lmSpriteManager sprites{&renderer, twtest::RecordingFactory(uploads)};
};

} // namespace twsave
