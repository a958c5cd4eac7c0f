// The save-state records of particle types, live emitters and global
// emitters. Objects they hold are object ids; a record read back stores
// them without references, which the load's first finalizer pass takes.
#include "core/lmCheckpoint.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "script/lmSaveStateReference.h"

namespace {

using TypeFloat = float lmParticleType::*;
using TypeBool = bool lmParticleType::*;
using TypeWord = uint32_t lmParticleType::*;

// The properties of a type in record order: six floats, a flag, twenty
// floats, three flags, three words.
constexpr TypeFloat kLifeAndFrames[] = {&lmParticleType::life,        &lmParticleType::life_add,
                                        &lmParticleType::frame,       &lmParticleType::frame_add,
                                        &lmParticleType::frame_speed, &lmParticleType::frame_speed_add};
constexpr TypeFloat kShapeAndMotion[] = {
    &lmParticleType::rotation,        &lmParticleType::rotation_add,    &lmParticleType::rotation_speed,
    &lmParticleType::rotation_speed_add, &lmParticleType::scale,       &lmParticleType::scale_add,
    &lmParticleType::x_scale,         &lmParticleType::x_scale_add,     &lmParticleType::y_scale,
    &lmParticleType::y_scale_add,     &lmParticleType::x_scale_end,     &lmParticleType::x_scale_end_add,
    &lmParticleType::y_scale_end,     &lmParticleType::y_scale_end_add, &lmParticleType::x_friction,
    &lmParticleType::y_friction,      &lmParticleType::wind_scale,      &lmParticleType::wind_scale_add,
    &lmParticleType::gravity,         &lmParticleType::gravity_direction};
constexpr TypeBool kFlags[] = {&lmParticleType::flip_x, &lmParticleType::flip_y, &lmParticleType::collision_tile};
constexpr TypeWord kEmitterIds[] = {&lmParticleType::tile_emitter, &lmParticleType::hitable_emitter,
                                    &lmParticleType::hitbox_emitter};

// The six numbers of an item of a global emitter, in record order.
using ItemFloat = float lmParticleEmitterProperties::*;
constexpr ItemFloat kItemNumbers[] = {&lmParticleEmitterProperties::density,
                                      &lmParticleEmitterProperties::density_add,
                                      &lmParticleEmitterProperties::direction,
                                      &lmParticleEmitterProperties::direction_add,
                                      &lmParticleEmitterProperties::speed,
                                      &lmParticleEmitterProperties::speed_add};

// Bytes of one item: the type's id and six floats.
constexpr uint32_t kItemBytes = 4 + 6 * 4;

} // namespace

// ---- particle types -------------------------------------------------------------

lmParticleType::lmParticleType(lmCheckpoint&) : id(0), engine(nullptr)
{
    for (TypeFloat f : kLifeAndFrames)
        this->*f = 0.0f;
    for (TypeFloat f : kShapeAndMotion)
        this->*f = 0.0f;
    loop_animation = false;
    for (TypeBool f : kFlags)
        this->*f = false;
}

void lmParticleType::Tidemod_SaveState(lmCheckpoint& c)
{
    WriteQueuedReference(c, "lm_particle_engine", engine);
    for (TypeFloat f : kLifeAndFrames)
        c.write(this->*f);
    c.write(loop_animation);
    for (TypeFloat f : kShapeAndMotion)
        c.write(this->*f);
    for (TypeBool f : kFlags)
        c.write(this->*f);
    for (TypeWord f : kEmitterIds)
        c.write(this->*f);
    c.write(id);
    c.write(spriteCount);
    c.write(sprites);
}

bool lmParticleType::Tidemod_LoadState(lmCheckpoint& c)
{
    lmParticleEngine* owner;
    if (!LmReadReference(c, "lm_particle_engine", owner))
        return false;
    // Joins the engine's made types at once, so that whichever goes first,
    // the other is told.
    if (owner != engine) {
        if (engine)
            engine->ForgetType(this);
        engine = owner;
        if (engine)
            engine->AdoptType(this);
    }
    for (TypeFloat f : kLifeAndFrames)
        if (!c.read(this->*f))
            return false;
    if (!c.read(loop_animation))
        return false;
    for (TypeFloat f : kShapeAndMotion)
        if (!c.read(this->*f))
            return false;
    for (TypeBool f : kFlags)
        if (!c.read(this->*f))
            return false;
    for (TypeWord f : kEmitterIds)
        if (!c.read(this->*f))
            return false;
    uint32_t count;
    std::vector<uint32_t> list;
    if (!c.read(id) || !c.read(count) || !c.read(list))
        return false;
    // Sprites are picked by the count: one beyond the list would pick past
    // its end.
    if (count != list.size())
        return false;
    sprites.swap(list);
    spriteCount = count;
    return true;
}

// ---- live emitters ---------------------------------------------------------------

void lmParticleEmitter::Tidemod_SaveState(lmCheckpoint& c)
{
    c.write(int32_t(timers.size()));
    for (float t : timers)
        c.write(t);
    for (float v : {x, y, rotation, width, height, area})
        c.write(v);
    c.write(flip);
    c.write(layer);
    c.write(subLayer);
    c.write(dead);
    c.write(fade);
    c.write(spare);
    WriteQueuedReference(c, "lm_global_emitter", prototype);
    WriteQueuedReference(c, "lm_particle_engine", engine);
}

bool lmParticleEmitter::Tidemod_LoadState(lmCheckpoint& c)
{
    // A count of 0 or less is no timers.
    int32_t count;
    if (!c.read(count) || (count > 0 && uint64_t(count) * 4 > c.Remaining()))
        return false;
    std::vector<float> read(count > 0 ? size_t(count) : 0u);
    for (float& t : read) {
        if (!c.read(t))
            return false;
        // A timer owes particles to its item, and no update emits more of
        // an item than kMaxPerItemUpdate: one that owes more (up to
        // infinity, which never counts down) owes that many.
        if (t > float(kMaxPerItemUpdate))
            t = float(kMaxPerItemUpdate);
    }
    timers.swap(read);
    for (float* v : {&x, &y, &rotation, &width, &height, &area})
        if (!c.read(*v))
            return false;
    // The engine the record names is checked, not kept: an emitter steps
    // with the engine that lists it, which binds it once the load is done
    // (an engine that does not list it could go first and leave it
    // pointing at nothing).
    lmParticleEngine* named;
    engine = nullptr;
    return c.read(flip) && c.read(layer) && c.read(subLayer) && c.read(dead) && c.read(fade) && c.read(spare) &&
           LmReadReference(c, "lm_global_emitter", prototype) && LmReadReference(c, "lm_particle_engine", named);
}

// ---- global emitters ---------------------------------------------------------------

void lmParticleEmitterPrototype::Tidemod_SaveState(lmCheckpoint& c)
{
    WriteQueuedReference(c, "lm_particle_engine", engine);
    c.write(id);
    c.write(name);
    c.write(burst);
    c.write(hasSound);
    c.write(soundName);
    c.write(uint32_t(items.size()));
    for (lmParticleEmitterProperties& item : items) {
        WriteQueuedReference(c, "lm_particle_type", item.type);
        for (ItemFloat f : kItemNumbers)
            c.write(item.*f);
    }
}

bool lmParticleEmitterPrototype::Tidemod_LoadState(lmCheckpoint& c)
{
    lmParticleEngine* owner;
    if (!LmReadReference(c, "lm_particle_engine", owner))
        return false;
    // Joins the engine's made global emitters at once, as a type does.
    if (owner != engine) {
        if (engine)
            engine->ForgetGlobal(this);
        engine = owner;
        if (engine)
            engine->AdoptGlobal(this);
    }
    uint32_t count;
    if (!c.read(id) || !c.read(name) || !c.read(burst) || !c.read(hasSound) || !c.read(soundName) || !c.read(count) ||
        uint64_t(count) * kItemBytes > c.Remaining())
        return false;
    // Items are kept as they are read; every one has a type, as every item
    // added to a global emitter has.
    items.clear();
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        lmParticleEmitterProperties item;
        if (!LmReadRequiredReference(c, "lm_particle_type", item.type))
            return false;
        items.push_back(item);
        for (ItemFloat f : kItemNumbers)
            if (!c.read(items.back().*f))
                return false;
    }
    return true;
}
