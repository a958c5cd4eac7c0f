/*
 * Publishes sounds and audio scenes to scripts by pairing declaration strings with C++ functions
 * on the AngelScript engine passed in. Methods bind to members of lmAudioSource and lmAudioScene,
 * globals to functions in lmAudioNatives. Types are declared in order of dependency: the sound
 * comes before the scene, whose play calls return it. The string and vec3 types named in the
 * declarations must already be registered.
 */
#include "scriptapi/lmRegisterAudio.h"

#include "audio/lmAudioScene.h"
#include "audio/lmAudioSource.h"
#include "script/lmScript.h"
#include "scriptapi/lmAudioNatives.h"
#include "scriptapi/lmLockedCall.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterAudioNames.h"
#include "scriptapi/lmRegisterRenderingGeneric.h"

#include <angelscript.h>

namespace N = lmAudioNatives;

void LmRegisterAudio(asIScriptEngine* e)
{
    // A sound has no factory: scripts get one from an audio scene's play
    // calls, with the play call's creation reference and nothing added.
    const char* S = "lm_sound";
    using AS = lmAudioSource;
    // Size 0 goes with asOBJ_REF: scripts hold these objects by handle, so the engine has no need
    // of their byte size.
    e->RegisterObjectType(S, 0, asOBJ_REF);
    LM_REG_LOCKED_METHOD(e, S, "void stop()", AS, &AS::Stop);
    LM_REG_LOCKED_METHOD(e, S, "bool is_playing()", AS, &AS::IsPlaying);
    LM_REG_LOCKED_METHOD(e, S, "void set_volume(float v)", AS, &AS::SetVolume);
    LM_REG_LOCKED_METHOD(e, S, "float get_volume()", AS, &AS::GetVolume);
    LM_REG_LOCKED_METHOD(e, S, "void set_position(float x, float y)", AS, &AS::SetPosition);
    LM_REG_LOCKED_METHOD(e, S, "string get_sound_name()", AS, &AS::GetSoundName);
    LM_REG_LOCKED_METHOD(e, S, "float get_time_scale()", AS, &AS::GetTimeScale);
    LM_REG_LOCKED_METHOD(e, S, "void set_time_scale(float)", AS, &AS::SetTimeScale);
    LM_REG_LOCKED_METHOD(e, S, "void set_is_script(bool)", AS, &AS::SetIsScript);
    LM_REG_LOCKED_METHOD(e, S, "bool is_script()", AS, &AS::IsScript);
    LM_REG_LOCKED_METHOD(e, S, "bool get_positional()", AS, &AS::GetPositional);
    LM_REG_LOCKED_METHOD(e, S, "void set_positional(bool)", AS, &AS::SetPositional);
    // With no asOBJ_GC flag on the type, the sound lives by its reference count alone.
    lmScript::RegisterRefBehaviors(e, S);

    // The globals name only strings and numbers, so they depend on neither audio type.
    LM_REG_LOCKED_GLOBAL(e, "void load_sound(const string &in, const string &in)", N::LoadSound);
    LM_REG_LOCKED_GLOBAL(e, "void load_stream(const string &in, const string &in, uint)", N::LoadStream);
    // Takes the same arguments as load_stream, so the types would not reveal the two natives
    // swapped; keep each name with its function by hand.
    LM_REG_LOCKED_GLOBAL(e, "void load_script_stream(const string &in, const string &in, uint)",
                         N::LoadScriptStream);
    LM_REG_LOCKED_GLOBAL(e, "void clear_script_sounds()", N::ClearScriptSounds);
    LM_REG_LOCKED_GLOBAL(e, "void set_volume_sfx(float)", N::SetVolumeSfx);
    LM_REG_LOCKED_GLOBAL(e, "void set_volume_music(float)", N::SetVolumeMusic);
    LM_REG_LOCKED_GLOBAL(e, "void set_volume_ambience(float)", N::SetVolumeAmbience);

    // No factory either: each game scene makes its own and announces it to
    // the collector.
    const char* A = "lm_audio_scene";
    using SC = lmAudioScene;
    e->RegisterObjectType(A, 0, asOBJ_REF | asOBJ_GC);
    LM_REG_LOCKED_METHOD_N(e, A, "lm_sound@ play_sound(const string &in, float, float, bool, float, bool)", SC,
                           &SC::PlaySnd);
    LM_REG_LOCKED_METHOD_N(e, A, "lm_sound@ play_stream(const string &in, uint, float, float, bool, float)", SC,
                           &SC::PlayStream);
    LM_REG_LOCKED_METHOD_N(e, A, "lm_sound@ play_script_stream(const string &in, uint, float, float, bool, float)",
                           SC, &SC::PlayScriptStream);
    LM_REG_LOCKED_METHOD_N(e, A, "void update_sounds(float, float, float, const vec3 &in, const vec3 &in)", SC,
                           &SC::UpdateSounds);
    LM_REG_LOCKED_METHOD(e, A, "void mute(bool, bool)", SC, &SC::Mute);
    // The "@+" lends the other scene for the length of the call; a native that keeps the pointer
    // must take its own reference.
    LM_REG_LOCKED_METHOD(e, A, "void reparent_sources(lm_audio_scene@+)", SC, &SC::ReparentSources);
    LM_REG_LOCKED_METHOD(e, A, "void stop_script_audio()", SC, &SC::StopScriptAudio);
    // Has to accompany the asOBJ_GC flag above: the collector can break a reference cycle only if
    // the type lets it list and release what the object holds.
    lmScript::RegisterGCBehaviors(e, A);
}
