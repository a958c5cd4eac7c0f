#pragma once
// The tables of the audio area of the script interface, in registration
// order: lm_sound, the seven sound globals, lm_audio_scene. The
// whole-interface checks use them too.
#include <vector>

namespace twapi {

struct AudioType {
    const char* name;
    std::vector<const char*> methods;
    bool collected;  // asOBJ_GC with the seven collector behaviours
};

inline const std::vector<AudioType>& AudioTypes()
{
    static const std::vector<AudioType> types = {
        {"lm_sound",
         {"void stop()", "bool is_playing()", "void set_volume(float v)", "float get_volume()",
          "void set_position(float x, float y)", "string get_sound_name()", "float get_time_scale()",
          "void set_time_scale(float)", "void set_is_script(bool)", "bool is_script()", "bool get_positional()",
          "void set_positional(bool)"},
         false},
        {"lm_audio_scene",
         {"lm_sound@ play_sound(const string &in, float, float, bool, float, bool)",
          "lm_sound@ play_stream(const string &in, uint, float, float, bool, float)",
          "lm_sound@ play_script_stream(const string &in, uint, float, float, bool, float)",
          "void update_sounds(float, float, float, const vec3 &in, const vec3 &in)", "void mute(bool, bool)",
          "void reparent_sources(lm_audio_scene@+)", "void stop_script_audio()"},
         true},
    };
    return types;
}

inline const std::vector<const char*> kAudioGlobals = {
    "void load_sound(const string &in, const string &in)",
    "void load_stream(const string &in, const string &in, uint)",
    "void load_script_stream(const string &in, const string &in, uint)",
    "void clear_script_sounds()",
    "void set_volume_sfx(float)",
    "void set_volume_music(float)",
    "void set_volume_ambience(float)",
};

} // namespace twapi
