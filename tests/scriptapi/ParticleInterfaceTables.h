/*
 * Describes the particle and wind types as the script engine should report them. The interface
 * test walks the table, finds each type by name and compares its factories, members and reference
 * behaviours. It also walks the order of the entries, so the table fixes where each type sits
 * among the engine's registered types as well as what it contains.
 */
#pragma once
// The tables of the particles and wind area of the script interface: its
// five types, declared in this order, with their properties and methods in
// registration order, with the declarations as registered. The area has
// no global function. The whole-interface
// checks use them too.
#include <vector>

namespace twapi {

// Expected shape of one reference type. Unlike in OnlineType, a factory count of 0 does not mean a
// value type: the same reference checks run for every entry here.
struct ParticleType {
    const char* name;
    bool collected;  // asOBJ_GC with the seven collector behaviours
    // In registration order, which is the order scripts see and need not be that of the C++
    // fields; a separate test compares the offsets of some of them.
    std::vector<const char*> properties;
    std::vector<const char*> methods;
    // Nonzero only for lm_particle_engine, which scripts can create directly. Emitters, global
    // emitters and particle types are obtained from methods of the engine, such as add_emitter.
    unsigned factories;
};

// Returns a reference to one table shared by all callers, so it can be kept but not changed.
inline const std::vector<ParticleType>& ParticleTypes()
{
    // The entries must follow each other without a gap in the engine's type list. If
    // lm_entity_sprites has index 20, these five take 21 to 25 and http_score has 26, so a type
    // registered in between fails the test. The three collected types come first and, in this
    // order, match cachedTypes[3] to cachedTypes[5] of the host. Spellings follow the
    // registration, as in get_pressure_accelleration, since scripts call the methods by these
    // names.
    static const std::vector<ParticleType> types = {
        {"lm_particle_engine",
         true,
         {},
         {"void update(float, vec2, float, bool)", "void draw(float)", "void purge()", "void enable_wind(bool)",
          "void add_sprite_set(lm_game_sprite_cache@+, const string &in)",
          "lm_particle_emitter@ add_emitter(float, float, float, float, uint, uint, int)",
          "lm_global_emitter@ add_global_emitter(const string &in)",
          "lm_global_emitter@ add_global_emitter_id(const string &in, uint)",
          "lm_global_emitter@ get_global_emitter_name(const string &in)",
          "lm_global_emitter@ get_global_emitter_id(uint)", "lm_particle_type@ add_particle_type()",
          "lm_particle_type@ add_particle_type_id(uint)", "lm_particle_type@ get_particle_type(uint)",
          "uint get_type_count()", "uint get_global_count()", "uint get_emitter_count()",
          "lm_global_emitter@ get_global_at(uint)", "lm_particle_type@ get_particle_type_at(uint)",
          "lm_particle_emitter@ get_emitter_at(uint)", "void save_emitters()", "void load_emitters()",
          "void save_particles()", "void load_particles()", "void set_render_scene(lm_render_scene@+)",
          "void copy_particles(lm_particle_engine@+)"},
         1},
        {"lm_particle_emitter",
         true,
         {},
         {"void set_layer(uint, uint)", "void set_position(float, float)", "void set_rotation(float)",
          "void set_size(float, float)", "lm_global_emitter@ get_global_emitter()", "bool get_dead()",
          "float get_x()", "float get_y()", "float get_rotation()", "float get_width()", "float get_height()",
          "float get_start_x()", "float get_start_y()", "void set_dead(bool)"},
         0},
        {"lm_global_emitter",
         true,
         {},
         {"void add_particle_type(lm_particle_type@+)", "void remove_at(uint)", "uint get_id()",
          "string get_name()", "bool get_burst()", "void set_burst(bool)", "uint get_emitter_count()",
          "lm_particle_type@ get_particle_type_at(uint)", "float get_density(uint)", "float get_density_add(uint)",
          "float get_direction(uint)", "float get_direction_add(uint)", "float get_speed(uint)",
          "float get_speed_add(uint)", "void set_density(uint, float)", "void set_density_add(uint, float)",
          "void set_direction(uint, float)", "void set_direction_add(uint, float)", "void set_speed(uint, float)",
          "void set_speed_add(uint, float)"},
         0},
        {"lm_particle_type",
         false,
         {"float life", "float life_add", "float frame", "float frame_add", "float frame_speed",
          "float frame_speed_add", "bool loop_animation", "float rotation", "float rotation_add",
          "float rotation_speed", "float rotation_speed_add", "float scale", "float scale_add", "float x_scale",
          "float x_scale_add", "float y_scale", "float y_scale_add", "float x_scale_end", "float x_scale_end_add",
          "float y_scale_end", "float y_scale_end_add", "float gravity", "float gravity_direction",
          "float x_friction", "float y_friction", "float wind_scale", "float wind_scale_add", "bool flip_x",
          "bool flip_y", "bool collision_tile", "uint tile_emitter", "uint hitable_emitter",
          "uint hitbox_emitter"},
         {"void add_sprite(const string &in)", "void remove_sprite_at(uint)", "uint get_sprite_count()",
          "string get_sprite_name_at(uint)"},
         0},
        {"lm_fluid",
         false,
         {},
         {"void add_velocity(float,float, const vec2 &in, float)", "void update(float)", "void save()",
          "void load()", "float get_velocity_diffusion()", "float get_pressure_diffusion()",
          "float get_velocity_friction_a()", "float get_velocity_friction_b()", "float get_velocity_friction_c()",
          "float get_vorticity()", "float get_pressure_accelleration()", "float get_velocity_advection()",
          "float get_pressure_advection()", "void set_velocity_diffusion(float)",
          "void set_pressure_diffusion(float)", "void set_velocity_friction_a(float)",
          "void set_velocity_friction_b(float)", "void set_velocity_friction_c(float)", "void set_vorticity(float)",
          "void set_pressure_accelleration(float)", "void set_velocity_advection(float)",
          "void set_pressure_advection(float)"},
         0},
    };
    return types;
}

} // namespace twapi
