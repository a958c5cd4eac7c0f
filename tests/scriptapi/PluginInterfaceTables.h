/*
 * Lists, as plain data, the declarations that scripts must see for each plug-in type. The test
 * walks the list, looks up each type by name in the engine, compares the factory count and each
 * factory at its index, then hands the method list on to be compared in order. A change to a
 * registration therefore needs the same change here, at the same position. The list is built once
 * and shared read-only.
 */
#pragma once
// The tables of the plug-in objects of the script interface, in registration
// order: the eight collected reference types with their factories and
// methods. The whole-interface checks use them too.
#include <vector>

namespace twapi {

// One expected type. An empty factories list means a script cannot construct the type itself and
// gets it from a method of another object, as find_remote_type hands out an lm_remote_script_type.
// The pointers refer to string literals, so nothing has to be freed.
struct PluginType {
    const char* name;
    // Position counts: entry i must be the engine's factory number i.
    std::vector<const char*> factories;
    // Overloads are separate entries, such as the two get_value methods of lm_generic_struct.
    std::vector<const char*> methods;
};

// The static inside an inline function is a single object for the whole program, however many test
// files include this header. It is filled on the first call, and callers get a reference that
// stays valid until exit.
inline const std::vector<PluginType>& PluginTypes()
{
    // The invoke_method names follow a pattern: v, i or z for a void, int or bool result, then the
    // number of ?&in arguments after the function handle. So invoke_method_i2 returns int and
    // takes two, and each group runs from 0 to 6. Note that the host's type cache does not use
    // this order: its test expects lm_generic_struct before lm_generic_array, the reverse of the
    // last two entries here, so an index into this list is no index into that cache.
    static const std::vector<PluginType> types = {
        {"lm_script_api",
         {"lm_script_api@ f(linked_script_object@+)"},
         {"lm_remote_script_type@ find_remote_type(const string& in)", "bool load_script(const string &in, bool)",
          "string get_byte_code()", "void add_creatable_type(const string& in)",
          "entity_base@ create_entity_object(const string& in)", "void unload_remote_objects()",
          "void find_trigger_types(array<string>&)", "void find_enemy_types(array<string>&)",
          "bool has_embed_value(const string& in)", "string get_embed_value(const string& in)",
          "bool load_embed(const string& in, const string& in)",
          "void load_embed_stream(const string &in, const string &in, uint)",
          "void add_embed_sprite(lm_sprite_builder@+, int, int, const string& in, const string& in)"}},
        {"lm_linked_object",
         {"lm_linked_object@ f(linked_script_object@+)"},
         {"linked_script_object@ get_object()"}},
        {"lm_linked_function", {}, {"string get_metadata()"}},
        {"lm_remote_script_type",
         {},
         {"lm_remote_script_object@ instantiate()", "lm_linked_function@ find_method(const string& in)",
          "string get_name()", "string get_metadata()", "string get_var_metadata(const string& in)",
          "uint num_vars()", "string get_var_name(uint)", "int get_var_type_id(uint)",
          "lm_remote_script_type@ get_var_type(uint)", "lm_remote_script_type@ get_sub_type()",
          "bool implements(const string& in)"}},
        {"lm_remote_script_object",
         {},
         {"bool valid()",
          "void invoke_method_v0(lm_linked_function@+)",
          "void invoke_method_v1(lm_linked_function@+, ?&in)",
          "void invoke_method_v2(lm_linked_function@+, ?&in, ?&in)",
          "void invoke_method_v3(lm_linked_function@+, ?&in, ?&in, ?&in)",
          "void invoke_method_v4(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in)",
          "void invoke_method_v5(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in, ?&in)",
          "void invoke_method_v6(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in, ?&in, ?&in)",
          "int invoke_method_i0(lm_linked_function@+)",
          "int invoke_method_i1(lm_linked_function@+, ?&in)",
          "int invoke_method_i2(lm_linked_function@+, ?&in, ?&in)",
          "int invoke_method_i3(lm_linked_function@+, ?&in, ?&in, ?&in)",
          "int invoke_method_i4(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in)",
          "int invoke_method_i5(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in, ?&in)",
          "int invoke_method_i6(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in, ?&in, ?&in)",
          "bool invoke_method_z0(lm_linked_function@+)",
          "bool invoke_method_z1(lm_linked_function@+, ?&in)",
          "bool invoke_method_z2(lm_linked_function@+, ?&in, ?&in)",
          "bool invoke_method_z3(lm_linked_function@+, ?&in, ?&in, ?&in)",
          "bool invoke_method_z4(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in)",
          "bool invoke_method_z5(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in, ?&in)",
          "bool invoke_method_z6(lm_linked_function@+, ?&in, ?&in, ?&in, ?&in, ?&in, ?&in)",
          "lm_remote_script_type@ get_type()", "lm_generic_struct@ get_vars()", "lm_script_api@ get_api()"}},
        {"lm_generic_value",
         {},
         {"int get_type_id()", "bool get_bool()", "void set_bool(bool)", "int8 get_int8()", "void set_int8(int8)",
          "int16 get_int16()", "void set_int16(int16)", "int32 get_int32()", "void set_int32(int32)",
          "int64 get_int64()", "void set_int64(int64)", "float get_float()", "void set_float(float)",
          "string get_string()", "void set_string(const string& in)", "vec2 get_vec2()",
          "void set_vec2(const vec2& in)", "lm_generic_array@ dereference_array()",
          "lm_generic_struct@ dereference_struct()", "lm_generic_array@ get_array()",
          "lm_generic_struct@ get_struct()", "lm_remote_script_object@ get_remote_object(lm_script_api@+)"}},
        {"lm_generic_array",
         {},
         {"uint32 get_size()", "void resize(uint32)", "int get_element_type()", "int get_base_element_type()",
          "lm_generic_value@ get_value(uint32)", "void unload()"}},
        {"lm_generic_struct",
         {"lm_generic_struct@ f(entity_base@+, bool)", "lm_generic_struct@ f(serializable@+, bool)"},
         {"lm_generic_value@ get_value(uint)", "lm_generic_value@ get_value(const string& in)",
          "uint32 num_properties()", "string get_type_name()", "string get_property_name(uint32)",
          "void unload()"}},
    };
    return types;
}

} // namespace twapi
