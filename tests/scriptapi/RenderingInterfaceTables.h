/*
 * Lists what scripts must see of the rendering area: the types with their methods, and the global
 * functions in two runs. The interface test looks up each type by name, compares the number of
 * methods and finds each one by its declaration, then uses the factory count to choose between the
 * checks for reference types and those for value types. The globals are only looked up by
 * declaration. Because the method count is compared too, a method added to a registration fails
 * the test until it is listed here.
 */
#pragma once
// The tables of the rendering area of the script interface: its types with
// their methods, and its global functions. The whole-interface checks use
// them too.
#include <angelscript.h>

#include <vector>

namespace twapi {

// One expected type. The tests for this table compare the number of methods and look up each text,
// so a wrong order inside methods is not noticed there.
struct AreaType {
    const char* name;
    std::vector<const char*> methods;
    // Picks the branch of the check as well as giving the count. Any other number demands a
    // reference type of size 0 with addref and release as its sole behaviours; 0 demands a
    // plain-data value type with the size of lmEntitySprites and one constructor.
    asUINT factories;  // 0: a value type
};

// Filled on the first call and shared by all files that include the header, so callers must treat
// the reference as read-only.
inline const std::vector<AreaType>& AreaTypes()
{
    // The number closing each entry is its factory count: lm_sprite_builder has two, and
    // lm_entity_sprites has 0 because it is a value. lm_game_sprite_cache has no methods; scripts
    // only create it and pass it to cache. The two draw entries of lm_text_field are overloads,
    // with five and eight arguments.
    static const std::vector<AreaType> types = {
        {"lm_render_scene",
         {"void draw_sprite(uint, uint, string, uint, float, float, float, float, float, uint)",
          "bool draw_line(uint, uint, float, float, float, float, float, uint)",
          "bool draw_rectangle(uint, uint, float, float, float, float, float, uint)",
          "bool draw_gradient(uint, uint, float, float, float, float, uint, uint, uint, uint)",
          "bool draw_gradient_dithered(uint, uint, float, float, float, float, uint, uint, uint, uint)",
          "void draw_rectangle_glass(uint, uint, float, float, float, float, float, uint)",
          "bool update_last_quad(uint, uint, float, float, float, float, float, float, float, float)",
          "void update_glass_texture(uint, uint)", "void begin_trail(uint, uint)", "void end_trail()",
          "void swap_in_scene()", "void copy_render_settings(lm_render_scene@+)", "void reset_layer_order()",
          "void swap_layer_order(uint, uint)", "uint get_layer_position(uint)",
          "void set_script_transform(float, float, float, float, float, float)", "void reset_script_transform()",
          "void set_viewport(float, float, float, float)"},
         1},
        {"lm_sprite_builder",
         {"void add(int, int, const string &in)", "void add_raw(int, int, const string &in, const string& in)",
          "void add_force_length(int, int, const string &in, uint)", "void add_tile(int)", "void add_filth()",
          "void set_path(const string &in)", "void build()"},
         2},
        {"lm_game_sprite_cache", {}, 1},
        {"lm_entity_sprites",
         {"void draw(lm_render_scene@+, uint, uint, const string &in, uint, uint, float, float, float, float, float, "
          "uint)",
          "void cache(lm_game_sprite_cache@+, const string &in)", "void add_sprite_set(const string &in, float)",
          "void set_buffer(const string &in)", "int get_animation_length(const string &in)",
          "uint get_palette_count(const string &in)", "uint get_sprite_count(const string &in)",
          "uint get_tile_count(const string &in)", "string get_sprite_name(const string &in, uint)",
          "lm_rectangle get_sprite_rect(const string &in, uint)",
          "void draw_trail_sprite(lm_render_scene@+, const string &in, uint, uint, float, float, float, float, "
          "float, float, float, float)"},
         0},
        {"lm_text_field",
         {"void set_text(const string &in)", "string get_text()", "int get_width()", "int get_text_width()",
          "int get_text_height()", "void set_colour(uint)", "void set_width(uint)", "void set_align(uint)",
          "void set_align_v(uint)", "void set_font(const string &in, uint)",
          "void draw(lm_render_scene@+, uint, uint, float, float)",
          "void draw(lm_render_scene@+, uint, uint, float, float, float, float, float)",
          "void draw_count(lm_render_scene@+, uint, uint, float, float, uint)"},
         1},
        {"lm_font_builder", {"void add_font(const string &in, const string &in, uint)", "void build_font()"}, 1},
    };
    return types;
}

// The area's globals come in two runs of the registration order: the
// graphics globals after lm_render_scene, and the sprite globals before
// lm_sprite_builder. ("set_vsync" and "reset_scenes" belong to the system
// functions' run.)
inline const std::vector<const char*> kRenderingGlobals = {
    "void add_scene_to_renderer(lm_render_scene@+)", "void set_background_colour(uint)", "void save_screenshot()",
    "int _get_screen_width()", "int _get_screen_height()", "void set_emu_screen_width(int)",
    "int get_render_triangle_count()", "float get_render_overdraw()",
    "void create_sprite_buffer(const string &in, uint, uint, uint)",
    "void set_sprite_buffer_scale(const string &in, uint)",
};
// A list of its own, so that each list stays one unbroken run of the registration order. A check
// of all globals has to walk both.
inline const std::vector<const char*> kSpriteGlobals = {
    "void unload_sprite_set(const string &in)", "void build_virtual_texture_space()",
};

} // namespace twapi
