/*
 * Exposes the particle system and its wind grid to scripts. LmRegisterParticles declares five
 * types, then calls one helper per type to attach the members. Only the engine gets a factory; its
 * add and get calls hand out emitters, global emitters and particle types. The flag given at
 * declaration must agree with the last call of the type's helper: asOBJ_GC with
 * RegisterGCBehaviors, plain asOBJ_REF with RegisterRefBehaviors. The rendering and audio types
 * that the engine's members name must be registered beforehand.
 */
#include "scriptapi/lmRegisterParticles.h"

#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "effects/lmParticleType.h"
#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterAudioNames.h"
#include "scriptapi/lmRegisterParticleNames.h"
#include "scriptapi/lmRegisterRenderingNames.h"

#include <angelscript.h>

namespace {

// No factory is registered, so this gives scripts a fluid to tune but no way to create one. The
// particle engine's factory accepts such a handle.
void RegisterFluid(asIScriptEngine* e)
{
    const char* T = "lm_fluid";
    using F = lmFluid;
    // The check splits parameters at commas and drops blanks, so the missing space after the first
    // comma is harmless: the four become "float", "float", "constvec2&in" and "float".
    LM_REG_METHOD(e, T, "void add_velocity(float,float, const vec2 &in, float)", F, &F::AddVelocity);
    LM_REG_METHOD(e, T, "void update(float)", F, &F::Update);
    LM_REG_METHOD(e, T, "void save()", F, &F::SaveConstants);
    LM_REG_METHOD(e, T, "void load()", F, &F::LoadConstants);
    // Nine float values have a getter here and a setter below. The getters share one signature, as
    // do the setters, so the check cannot tell friction a from b or c; the names must be paired by
    // hand.
    LM_REG_METHOD(e, T, "float get_velocity_diffusion()", F, &F::GetVelocityDiffusion);
    LM_REG_METHOD(e, T, "float get_pressure_diffusion()", F, &F::GetPressureDiffusion);
    LM_REG_METHOD(e, T, "float get_velocity_friction_a()", F, &F::GetVelocityFrictionA);
    LM_REG_METHOD(e, T, "float get_velocity_friction_b()", F, &F::GetVelocityFrictionB);
    LM_REG_METHOD(e, T, "float get_velocity_friction_c()", F, &F::GetVelocityFrictionC);
    LM_REG_METHOD(e, T, "float get_vorticity()", F, &F::GetVorticity);
    // The spelling with a double l is part of the script interface: scripts must write the name
    // exactly as it is declared here.
    LM_REG_METHOD(e, T, "float get_pressure_accelleration()", F, &F::GetPressureAccelleration);
    LM_REG_METHOD(e, T, "float get_velocity_advection()", F, &F::GetVelocityAdvection);
    LM_REG_METHOD(e, T, "float get_pressure_advection()", F, &F::GetPressureAdvection);
    LM_REG_METHOD(e, T, "void set_velocity_diffusion(float)", F, &F::SetVelocityDiffusion);
    LM_REG_METHOD(e, T, "void set_pressure_diffusion(float)", F, &F::SetPressureDiffusion);
    LM_REG_METHOD(e, T, "void set_velocity_friction_a(float)", F, &F::SetVelocityFrictionA);
    LM_REG_METHOD(e, T, "void set_velocity_friction_b(float)", F, &F::SetVelocityFrictionB);
    LM_REG_METHOD(e, T, "void set_velocity_friction_c(float)", F, &F::SetVelocityFrictionC);
    LM_REG_METHOD(e, T, "void set_vorticity(float)", F, &F::SetVorticity);
    LM_REG_METHOD(e, T, "void set_pressure_accelleration(float)", F, &F::SetPressureAccelleration);
    LM_REG_METHOD(e, T, "void set_velocity_advection(float)", F, &F::SetVelocityAdvection);
    LM_REG_METHOD(e, T, "void set_pressure_advection(float)", F, &F::SetPressureAdvection);
    lmScript::RegisterRefBehaviors(e, T);
}

// Its declarations name all four of the other particle types, which is why those must be declared,
// though not yet filled in, before this runs.
void RegisterEngine(asIScriptEngine* e)
{
    const char* T = "lm_particle_engine";
    using P = lmParticleEngine;
    // The vec2 goes by value here, so the check expects plain "vec2". Changing the C++ parameter
    // to a const reference means changing the declaration to "const vec2 &in" as well.
    LM_REG_METHOD(e, T, "void update(float, vec2, float, bool)", P, &P::Update);
    LM_REG_METHOD(e, T, "void draw(float)", P, &P::Render);
    LM_REG_METHOD(e, T, "void purge()", P, &P::Purge);
    LM_REG_METHOD(e, T, "void enable_wind(bool)", P, &P::EnableWind);
    // The "@+" lends the cache: the engine looks after the reference for the call, and a native
    // that stores the pointer must add its own.
    LM_REG_METHOD(e, T, "void add_sprite_set(lm_game_sprite_cache@+, const string &in)", P, &P::AddSpriteSet);
    // A handle result gives the script one reference. An emitter with a single C++ owner has count
    // 1, must come back with count 2, and falls to 1 again when the script lets go. Returning it
    // without the extra count would free it under its owner. The other handle results below follow
    // the same rule.
    LM_REG_METHOD(e, T, "lm_particle_emitter@ add_emitter(float, float, float, float, uint, uint, int)", P,
                  &P::AddEmitter);
    LM_REG_METHOD(e, T, "lm_global_emitter@ add_global_emitter(const string &in)", P, &P::AddEmitterPrototype);
    LM_REG_METHOD(e, T, "lm_global_emitter@ add_global_emitter_id(const string &in, uint)", P,
                  &P::AddEmitterPrototypeById);
    // Looks an emitter up by its name and returns the handle; the name itself is read with
    // get_name on the global emitter.
    LM_REG_METHOD(e, T, "lm_global_emitter@ get_global_emitter_name(const string &in)", P,
                  &P::GetEmitterPrototypeByName);
    LM_REG_METHOD(e, T, "lm_global_emitter@ get_global_emitter_id(uint)", P, &P::GetEmitterPrototypeById);
    LM_REG_METHOD(e, T, "lm_particle_type@ add_particle_type()", P, &P::AddParticleType);
    LM_REG_METHOD(e, T, "lm_particle_type@ add_particle_type_id(uint)", P, &P::AddParticleTypeById);
    LM_REG_METHOD(e, T, "lm_particle_type@ get_particle_type(uint)", P, &P::GetParticleType);
    LM_REG_METHOD(e, T, "uint get_type_count()", P, &P::GetTypeCount);
    LM_REG_METHOD(e, T, "uint get_global_count()", P, &P::GetGlobalCount);
    LM_REG_METHOD(e, T, "uint get_emitter_count()", P, &P::GetEmitterCount);
    // The _at calls and the _id calls both take a bare uint, so neither scripts nor the check can
    // notice one used for the other. Keep each bound to its own native.
    LM_REG_METHOD(e, T, "lm_global_emitter@ get_global_at(uint)", P, &P::GetGlobalAt);
    LM_REG_METHOD(e, T, "lm_particle_type@ get_particle_type_at(uint)", P, &P::GetParticleTypeAt);
    LM_REG_METHOD(e, T, "lm_particle_emitter@ get_emitter_at(uint)", P, &P::GetEmitterAt);
    LM_REG_METHOD(e, T, "void save_emitters()", P, &P::SaveEmitters);
    LM_REG_METHOD(e, T, "void load_emitters()", P, &P::LoadEmitters);
    LM_REG_METHOD(e, T, "void save_particles()", P, &P::SaveParticleTypes);
    LM_REG_METHOD(e, T, "void load_particles()", P, &P::LoadParticleTypes);
    LM_REG_METHOD(e, T, "void set_render_scene(lm_render_scene@+)", P, &P::SetRenderScene);
    LM_REG_METHOD(e, T, "void copy_particles(lm_particle_engine@+)", P, &P::CopyParticles);
    // The three handles are lent, and the new engine comes back with one reference for the script.
    // This line needs lm_render_scene and lm_audio_scene from other areas, and lm_fluid from the
    // declarations in LmRegisterParticles.
    LM_REG_FACTORY(e, T, "lm_particle_engine@ f(lm_render_scene@+, lm_audio_scene@+, lm_fluid@+, const string &in)",
                   lmScript::lmParticleEngine_Factory);
    // Required by the asOBJ_GC flag: reference counts alone never free objects that refer to each
    // other in a ring, so the collector must be able to list and release an engine's references.
    lmScript::RegisterGCBehaviors(e, T);
}

// Position and size are set as pairs but read one value at a time. The start position has getters
// only, so scripts cannot change it through this type.
void RegisterEmitter(asIScriptEngine* e)
{
    const char* T = "lm_particle_emitter";
    using E = lmParticleEmitter;
    LM_REG_METHOD(e, T, "void set_layer(uint, uint)", E, &E::SetLayer);
    LM_REG_METHOD(e, T, "void set_position(float, float)", E, &E::SetPosition);
    LM_REG_METHOD(e, T, "void set_rotation(float)", E, &E::SetRotation);
    LM_REG_METHOD(e, T, "void set_size(float, float)", E, &E::SetSize);
    LM_REG_METHOD(e, T, "lm_global_emitter@ get_global_emitter()", E, &E::GetPrototype);
    LM_REG_METHOD(e, T, "bool get_dead()", E, &E::GetDead);
    LM_REG_METHOD(e, T, "float get_x()", E, &E::GetX);
    LM_REG_METHOD(e, T, "float get_y()", E, &E::GetY);
    LM_REG_METHOD(e, T, "float get_rotation()", E, &E::GetRotation);
    LM_REG_METHOD(e, T, "float get_width()", E, &E::GetWidth);
    LM_REG_METHOD(e, T, "float get_height()", E, &E::GetHeight);
    LM_REG_METHOD(e, T, "float get_start_x()", E, &E::GetStartX);
    LM_REG_METHOD(e, T, "float get_start_y()", E, &E::GetStartY);
    LM_REG_METHOD(e, T, "void set_dead(bool)", E, &E::SetDead);
    lmScript::RegisterGCBehaviors(e, T);
}

void RegisterGlobalEmitter(asIScriptEngine* e)
{
    const char* T = "lm_global_emitter";
    using G = lmParticleEmitterPrototype;
    // The particle type is only lent, so the native needs a reference of its own if the global
    // emitter is to keep it after the call.
    LM_REG_METHOD(e, T, "void add_particle_type(lm_particle_type@+)", G, &G::AddParticleType);
    LM_REG_METHOD(e, T, "void remove_at(uint)", G, &G::RemoveAt);
    LM_REG_METHOD(e, T, "uint get_id()", G, &G::GetId);
    LM_REG_METHOD(e, T, "string get_name()", G, &G::GetName);
    LM_REG_METHOD(e, T, "bool get_burst()", G, &G::GetBurst);
    LM_REG_METHOD(e, T, "void set_burst(bool)", G, &G::SetBurst);
    // The engine has a method of the same script name. Methods are looked up on the object's type,
    // so the two stay separate and bind different C++ functions.
    LM_REG_METHOD(e, T, "uint get_emitter_count()", G, &G::GetEmitterCount);
    LM_REG_METHOD(e, T, "lm_particle_type@ get_particle_type_at(uint)", G, &G::GetParticleTypeAt);
    // Density, direction and speed, and an _add value for each, make six getters that take a uint
    // and six setters that take a uint and then the float. Within each group the signatures are
    // equal: set_speed bound to SetDensity would still build.
    LM_REG_METHOD(e, T, "float get_density(uint)", G, &G::GetDensity);
    LM_REG_METHOD(e, T, "float get_density_add(uint)", G, &G::GetDensityAdd);
    LM_REG_METHOD(e, T, "float get_direction(uint)", G, &G::GetDirection);
    LM_REG_METHOD(e, T, "float get_direction_add(uint)", G, &G::GetDirectionAdd);
    LM_REG_METHOD(e, T, "float get_speed(uint)", G, &G::GetSpeed);
    LM_REG_METHOD(e, T, "float get_speed_add(uint)", G, &G::GetSpeedAdd);
    LM_REG_METHOD(e, T, "void set_density(uint, float)", G, &G::SetDensity);
    LM_REG_METHOD(e, T, "void set_density_add(uint, float)", G, &G::SetDensityAdd);
    LM_REG_METHOD(e, T, "void set_direction(uint, float)", G, &G::SetDirection);
    LM_REG_METHOD(e, T, "void set_direction_add(uint, float)", G, &G::SetDirectionAdd);
    LM_REG_METHOD(e, T, "void set_speed(uint, float)", G, &G::SetSpeed);
    LM_REG_METHOD(e, T, "void set_speed_add(uint, float)", G, &G::SetSpeedAdd);
    lmScript::RegisterGCBehaviors(e, T);
}

// Methods handle the sprites by name and index, while the remaining values are exposed as plain
// fields. A script write to a field runs no C++ code, so the class gets no chance to check or
// react to it.
void RegisterType(asIScriptEngine* e)
{
    const char* T = "lm_particle_type";
    using PT = lmParticleType;
    LM_REG_METHOD(e, T, "void add_sprite(const string &in)", PT, &PT::AddSprite);
    LM_REG_METHOD(e, T, "void remove_sprite_at(uint)", PT, &PT::RemoveSpriteAt);
    LM_REG_METHOD(e, T, "uint get_sprite_count()", PT, &PT::GetSpriteCount);
    LM_REG_METHOD(e, T, "string get_sprite_name_at(uint)", PT, &PT::GetSpriteNameAt);
    // Each property at its field's offset; gravity and its direction come
    // before the frictions here, after them in the object.
    const lmParticleType s(nullptr, 0);
    // The local s is there only so that field offsets can be measured, and it is gone when this
    // function returns. A field 40 bytes into s is registered as offset 40, whatever line it
    // stands on, so the order here need not follow the class.
    LM_REG_OBJECT_PROPERTY(e, T, "float life", s, life);
    LM_REG_OBJECT_PROPERTY(e, T, "float life_add", s, life_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float frame", s, frame);
    LM_REG_OBJECT_PROPERTY(e, T, "float frame_add", s, frame_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float frame_speed", s, frame_speed);
    LM_REG_OBJECT_PROPERTY(e, T, "float frame_speed_add", s, frame_speed_add);
    // The declared type decides how many bytes the engine reads at the offset, so a field changed
    // from bool to int needs its declaration changed too.
    LM_REG_OBJECT_PROPERTY(e, T, "bool loop_animation", s, loop_animation);
    LM_REG_OBJECT_PROPERTY(e, T, "float rotation", s, rotation);
    LM_REG_OBJECT_PROPERTY(e, T, "float rotation_add", s, rotation_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float rotation_speed", s, rotation_speed);
    LM_REG_OBJECT_PROPERTY(e, T, "float rotation_speed_add", s, rotation_speed_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float scale", s, scale);
    LM_REG_OBJECT_PROPERTY(e, T, "float scale_add", s, scale_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float x_scale", s, x_scale);
    LM_REG_OBJECT_PROPERTY(e, T, "float x_scale_add", s, x_scale_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float y_scale", s, y_scale);
    LM_REG_OBJECT_PROPERTY(e, T, "float y_scale_add", s, y_scale_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float x_scale_end", s, x_scale_end);
    LM_REG_OBJECT_PROPERTY(e, T, "float x_scale_end_add", s, x_scale_end_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float y_scale_end", s, y_scale_end);
    LM_REG_OBJECT_PROPERTY(e, T, "float y_scale_end_add", s, y_scale_end_add);
    LM_REG_OBJECT_PROPERTY(e, T, "float gravity", s, gravity);
    LM_REG_OBJECT_PROPERTY(e, T, "float gravity_direction", s, gravity_direction);
    LM_REG_OBJECT_PROPERTY(e, T, "float x_friction", s, x_friction);
    LM_REG_OBJECT_PROPERTY(e, T, "float y_friction", s, y_friction);
    LM_REG_OBJECT_PROPERTY(e, T, "float wind_scale", s, wind_scale);
    LM_REG_OBJECT_PROPERTY(e, T, "float wind_scale_add", s, wind_scale_add);
    LM_REG_OBJECT_PROPERTY(e, T, "bool flip_x", s, flip_x);
    LM_REG_OBJECT_PROPERTY(e, T, "bool flip_y", s, flip_y);
    LM_REG_OBJECT_PROPERTY(e, T, "bool collision_tile", s, collision_tile);
    // These three are numbers, not handles, so setting one from a script adds no reference and
    // keeps no emitter alive.
    LM_REG_OBJECT_PROPERTY(e, T, "uint tile_emitter", s, tile_emitter);
    LM_REG_OBJECT_PROPERTY(e, T, "uint hitable_emitter", s, hitable_emitter);
    LM_REG_OBJECT_PROPERTY(e, T, "uint hitbox_emitter", s, hitbox_emitter);
    // Counting references is enough for this type, as it was declared without asOBJ_GC. Adding
    // that flag would mean switching this call to RegisterGCBehaviors.
    lmScript::RegisterRefBehaviors(e, T);
}

} // namespace

// Expects string, vec2, lm_render_scene, lm_game_sprite_cache and lm_audio_scene to be known to
// the engine already, since member declarations use them.
void LmRegisterParticles(asIScriptEngine* e)
{
    // Declared first, one after the other: their members name each other.
    e->RegisterObjectType("lm_particle_engine", 0, asOBJ_REF | asOBJ_GC);
    e->RegisterObjectType("lm_particle_emitter", 0, asOBJ_REF | asOBJ_GC);
    e->RegisterObjectType("lm_global_emitter", 0, asOBJ_REF | asOBJ_GC);
    // This type and the fluid are left out of garbage collection, so a reference cycle running
    // through either would not be found by the collector.
    e->RegisterObjectType("lm_particle_type", 0, asOBJ_REF);
    e->RegisterObjectType("lm_fluid", 0, asOBJ_REF);
    // Each helper can name types whose members come later: RegisterEngine returns
    // lm_global_emitter handles two calls before that type gets its methods.
    RegisterFluid(e);
    RegisterEngine(e);
    RegisterEmitter(e);
    RegisterGlobalEmitter(e);
    RegisterType(e);
}
