/*
 * Holds the expected script interface of the scene area as plain data: a list of types, each with
 * its kind, its property and method declarations and its number of factories. SceneAreaTypes
 * builds the list on its first call and hands out the same one afterwards, so its users read a
 * shared table that can't be changed. Nothing here registers a type or talks to the script engine;
 * a change to the registration has to be repeated here by hand, at the matching place in the
 * order.
 */
#pragma once
// The tables of the scene area of the script interface: its types with
// their properties and methods, each in registration order. The
// whole-interface checks use them too.
#include <angelscript.h>

#include <vector>

namespace twapi {

// One script type as it is expected to be registered. The table fills this aggregate by position,
// so the order of the fields matters: a field put in the middle would shift the values in the
// entries.
struct SceneAreaType {
    // How scripts hold the type: by value, as a counted reference, or as a reference that the
    // garbage collector also follows. lm_prop is a plain reference here, while lm_scene, lm_entity
    // and lm_collision_shape are collected.
    enum Kind { kValue, kRef, kCollected };
    const char* name;
    Kind kind;
    // Declarations with type and name, such as "int x". In this table tile_collision is the one
    // type that has them; the others are reached through methods.
    std::vector<const char*> properties;
    // Full declarations, with overloads as entries of their own: set_tile stands four times in the
    // list of lm_scene.
    std::vector<const char*> methods;
    // Ways for a script to create a reference type by its name. It is 0 for lm_collision_shape,
    // which scripts get from add_collision, and for the value types, which are made by
    // constructors and not by factories.
    asUINT factories;
};

// The result refers to a table that lives until the program ends, so callers may keep the
// reference or pointers into it. Being inline, the function has one table for the whole program,
// however many sources include it.
inline const std::vector<SceneAreaType>& SceneAreaTypes()
{
    // Built once, on the first call. The entry for lm_scene is not the full set of what scripts
    // can call on a scene: draw_tiles and replay_start_recording, for example, are used by scripts
    // but not listed, so a comparison has to allow for methods beyond these.
    static const std::vector<SceneAreaType> types = {
        {"lm_scene",
         SceneAreaType::kCollected,
         {},
         {"void add_prop(lm_prop@+)", "void add_entity(lm_entity@+)", "void remove_prop(lm_prop@+)",
          "bool remove_entity(lm_entity@+)", "void set_layer_scale(uint, float)", "void set_layer_fog(uint, uint)",
          "void set_layer_visible(uint, bool)", "float get_sub_layer_scale(uint, uint)",
          "void set_sub_layer_scale(uint, uint, float)", "void set_sub_layer_fog(uint, uint, uint)",
          "void set_sub_layer_visible(uint, uint, bool)", "float get_star_scale_top()",
          "float get_star_scale_middle()", "float get_star_scale_bottom()", "float get_star_gradient_middle()",
          "void set_star_scale_top(float)", "void set_star_scale_middle(float)", "void set_star_scale_bottom(float)",
          "void set_star_gradient_middle(float)", "void set_particle_engine(lm_particle_engine@+)",
          "lm_audio_scene@ get_audio_scene()",
          "lm_collision_shape@ add_collision(lm_entity@+, const lm_rectangle &in, float, float, uint)",
          "int32 remove_collision(lm_entity@+, uint)", "int32 get_collision_rect(const lm_rectangle &in, uint)",
          "entity_base@ get_collision_index(int)", "lm_prop@ get_prop_collision_index(int)",
          "void clear_collision_lists()", "camera get_camera(int)", "void set_camera(int, const camera& in)",
          "void set_camera_count(int)", "int prepare_all()", "int prepare_step()", "int prepare_draw(int)",
          "entity_base@ get_prepared_element(int)", "lm_render_scene@ get_render_scene()",
          "void set_render_scene(lm_render_scene@+)", "lm_fluid@ get_fluid_wind()", "float get_prop_timer()",
          "void set_prop_timer(float)",
          "void set_scale_props_override(int)", "void set_default_collision_layer(uint)",
          "uint get_default_collision_layer()", "void update()", "void process_pending()",
          "void set_stream_sizes(uint32, uint32)", "int prepare_step_initialise()", "int prepare_step_stream_out()",
          "void add_entity_streaming(lm_entity@+, bool)", "entity_base@ get_entity_by_uid(uint)",
          "lm_prop@ get_prop_by_uid(uint)", "void set_tile(int, int, uint, bool, int16, uint8, uint8, uint8)",
          "void set_tile(int, int, uint, tile_info)", "void set_tile(int, int, uint, tile_info, bool)",
          "void set_tile(int, int, uint, bool, int16, uint8, uint8, uint8, uint8, uint8, uint8, uint8, bool)",
          "tile_info get_tile(int, int, uint)", "tile_collision ray_cast_tiles(float,float,float,float)",
          "tile_collision ray_cast_tiles(float,float,float,float,int)",
          "tile_collision collision_ground(float,float,float,float)",
          "tile_collision collision_left(float,float,float,float)",
          "tile_collision collision_right(float,float,float,float)",
          "tile_collision collision_roof(float,float,float,float)",
          "tile_collision ray_cast_tiles_ex(float,float,float,float,uint)",
          "tile_collision ray_cast_tiles_ex(float,float,float,float,uint,int)",
          "tile_collision collision_ground_ex(float,float,float,float,uint)",
          "tile_collision collision_left_ex(float,float,float,float,uint)",
          "tile_collision collision_right_ex(float,float,float,float,uint)",
          "tile_collision collision_roof_ex(float,float,float,float,uint)", "int get_running_filth_total()",
          "int get_running_filth_block_total()"},
         1},
        {"lm_entity",
         SceneAreaType::kCollected,
         {},
         {"uint get_uid()", "void set_stream_step(bool)", "void set_stream_out(bool)", "void set_stream_persist(bool)"},
         1},
        {"lm_prop",
         SceneAreaType::kRef,
         {},
         {"uint get_uid()", "float get_x()", "float get_y()", "float get_rotation()", "float get_scale_x()",
          "float get_scale_y()", "uint get_prop_set()", "uint get_prop_group()", "uint get_prop_index()",
          "uint get_palette()", "uint get_layer_group()", "uint get_layer_sub()", "void set_x(float)",
          "void set_y(float)", "void set_rotation(float)", "void set_scale_x(float)", "void set_scale_y(float)",
          "void set_prop_set(uint)", "void set_prop_group(uint)", "void set_prop_index(uint)",
          "void set_palette(uint)", "void set_layer_group(uint)", "void set_layer_sub(uint)"},
         1},
        {"lm_collision_shape",
         SceneAreaType::kCollected,
         {},
         {"void update_rectangle(const lm_rectangle &in, float, float)", "void set_type(uint)", "uint get_type()",
          "void remove()", "void set_entity(lm_entity@+)", "entity_base@ get_entity()",
          "lm_rectangle get_collision_rect()"},
         0},
        {"tile_collision",
         SceneAreaType::kValue,
         {"int x", "int y", "float outside_x", "float outside_y", "bool is_solid", "int type", "int angle",
          "int edge"},
         {},
         0},
        {"tile_info",
         SceneAreaType::kValue,
         {},
         {"uint8 get_index()", "bool is_solid()", "int32 get_angle()", "int32 get_offset()",
          "uint8 get_sprite_set()", "uint8 get_sprite_tile()", "uint8 get_sprite_palette()",
          "uint16 get_sprite_data()", "bool get_edge_priority()", "void set_sprite_set(uint8)",
          "void set_sprite_tile(uint8)", "void set_sprite_palette(uint8)", "uint8 get_edge_top()",
          "uint8 get_edge_bottom()", "uint8 get_edge_left()", "uint8 get_edge_right()"},
         0},
        {"tile_filth",
         SceneAreaType::kValue,
         {},
         {"uint8 get_top()", "uint8 get_bottom()", "uint8 get_left()", "uint8 get_right()"},
         0},
    };
    return types;
}

} // namespace twapi
