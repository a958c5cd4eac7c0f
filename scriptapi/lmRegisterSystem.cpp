/*
 * Registers the global functions that scripts call outside any object: console, files, maths,
 * serialization, threads, garbage collection and input. Most entries bind a script declaration
 * straight to a C++ function, so the two signatures have to agree in argument types and order.
 * Some groups come from other areas and are pulled in by calls placed among the entries. The three
 * functions are separate so that the caller can put other registrations between them, and the
 * types named in their declarations must already be known to the engine.
 */
#include "scriptapi/lmRegisterSystem.h"

#include "core/LmMath.h"
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "core/input/lmInput.h"
#include "core/lmRectangle.h"
#include "core/lmVector2.h"
#include "core/lmVector3.h"
#include "graphics/lmCamera.h"
#include "script/lmScript.h"
#include "scriptapi/lmRegister.h"
#include "scriptapi/lmRegisterOnline.h"
#include "scriptapi/lmRegisterPersistence.h"
#include "scriptapi/lmScriptUtility.h"
#include "scriptapi/lmSystemNatives.h"

namespace {

using U = lmScriptUtility;
using Rect = lmRectangle<float>;

// lmLerp and Compress are overloaded, so the bare name does not say which function is meant. Each
// cast picks exactly one by its signature, and fails to compile if that overload disappears or
// changes its parameters. The named constants also keep commas from the casts out of the
// registration macros, where they could split an argument.
constexpr auto kLerpFloat = static_cast<float (*)(float, float, float)>(lmLerp);
constexpr auto kLerpVec2 = static_cast<lmVector2 (*)(const lmVector2&, const lmVector2&, float)>(lmLerp);
constexpr auto kLerpVec3 = static_cast<lmVector3 (*)(const lmVector3&, const lmVector3&, float)>(lmLerp);
constexpr auto kLerpCamera = static_cast<lmCamera (*)(const lmCamera&, const lmCamera&, float)>(lmLerp);
constexpr auto kLerpRect = static_cast<Rect (*)(const Rect&, const Rect&, float)>(lmLerp);
constexpr auto kCompress = static_cast<std::string (*)(const std::string&)>(&U::Compress);
constexpr auto kCompressLevel = static_cast<std::string (*)(const std::string&, int)>(&U::Compress);

} // namespace

// string, vec2, vec3, camera, lm_rectangle, serializable, entity_base and level_persist_base all
// appear below, so they have to be registered before this runs.
void LmRegisterSystemFunctions(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "void print(const string &in)", U::PrintString);
    LM_REG_GLOBAL(e, "void _puts(const string &in)", LmPuts);
    LM_REG_GLOBAL(e, "void show_console()", U::ShowConsole);
    LM_REG_GLOBAL(e, "void clear_console()", LmClearConsole);
    LM_REG_GLOBAL(e, "void hide_console()", U::HideConsole);
    LM_REG_GLOBAL(e, "float get_time_delta()", U::GetTimeDelta);
    LM_REG_GLOBAL(e, "float get_time_delta_offset()", U::GetTimeDeltaOffset);
    LM_REG_GLOBAL(e, "void set_step_rate(float)", U::SetStepRate);
    LM_REG_GLOBAL(e, "uint get_user_uid()", U::GetUserUid);
    LM_REG_GLOBAL(e, "int string_to_int(const string &in)", LmStringToInt);
    LM_REG_GLOBAL(e, "float string_to_float(const string &in)", LmStringToFloat);
    // This call and the two further down, for configuration and for fog presets, insert another
    // area's functions at this point, which keeps the overall order of registration.
    LmRegisterLevelSharingSystemFunctions(e);
    LM_REG_GLOBAL(e, "uint get_level_list_download()", U::GetLevelListDownload);
    LM_REG_GLOBAL(e, "uint get_level_list_user()", U::GetLevelListUser);
    LM_REG_GLOBAL(e, "uint get_level_list_dlc()", U::GetLevelListDlc);
    LM_REG_GLOBAL(e, "uint get_level_save_list()", U::GetLevelSaveList);
    LM_REG_GLOBAL(e, "uint get_plugin_list()", U::GetPluginList);
    LM_REG_GLOBAL(e, "uint get_recording_list()", U::GetRecordingList);
    // The list calls above return only a uint, so the strings are fetched one at a time by index.
    // The list itself stays on the C++ side until clear_file_list or another call changes it.
    LM_REG_GLOBAL(e, "string get_file_at_index(uint)", U::GetFileAtIndex);
    LM_REG_GLOBAL(e, "void clear_file_list()", U::ClearFileList);
    LmRegisterConfigStatsPersist(e);
    LM_REG_GLOBAL(e, "bool load_level_stats(level_persist_base@+, const string &in)", lmScript::LoadLevelStats);
    LM_REG_GLOBAL(e, "bool load_level_stats_download(level_persist_base@+, const string &in)",
                  lmScript::LoadLevelStatsDownload);
    LM_REG_GLOBAL(e, "bool load_level_stats_user(level_persist_base@+, const string &in)",
                  lmScript::LoadLevelStatsUser);
    LM_REG_GLOBAL(e, "bool load_level_stats_dlc(level_persist_base@+, const string &in)", lmScript::LoadLevelStatsDlc);
    LM_REG_GLOBAL(e, "bool load_level_stats_full_path(level_persist_base@+, const string &in)",
                  lmScript::LoadLevelStatsFullPath);
    LmRegisterFogPresetsPersist(e);
    LM_REG_GLOBAL(e, "bool delete_level_user(const string &in)", lmScript::DeleteLevelUser);
    LM_REG_GLOBAL(e, "bool delete_level_download(const string &in)", lmScript::DeleteLevelDownload);
    LM_REG_GLOBAL(e, "bool delete_level_save(const string &in)", lmScript::DeleteLevelSave);
    LM_REG_GLOBAL(e, "bool swap_files(const string &in, const string& in)", U::SwapFiles);
    LM_REG_GLOBAL(e, "string platform()", U::Platform);
    LM_REG_GLOBAL(e, "string argv0()", U::ArgV0);
    LM_REG_GLOBAL(e, "void set_backend_index(uint)", U::SetBackendIndex);
    LM_REG_GLOBAL(e, "void set_tracking_version(uint)", U::SetTrackingVersion);
    LM_REG_GLOBAL(e, "void set_fullscreen(bool)", U::SetFullscreen);
    LM_REG_GLOBAL(e, "bool get_fullscreen()", U::GetFullscreen);
    LM_REG_GLOBAL(e, "void exit_game()", U::ExitGame);
    LM_REG_GLOBAL(e, "string get_memory_stats_string()", U::GetMemoryStatsString);
    LM_REG_GLOBAL(e, "string get_memory_stats_size()", U::GetStatsStringSize);
    LM_REG_GLOBAL(e, "string get_memory_stats_total()", U::GetStatsStringTotal);
    LM_REG_GLOBAL(e, "string get_memory_stats_total_size()", U::GetStatsStringTotalSize);
    LM_REG_GLOBAL(e, "string get_memory_stats_blocks_free()", U::GetStatsStringBlocksFree);
    LM_REG_GLOBAL(e, "string get_memory_stats_blocks_used()", U::GetStatsStringBlocksUsed);
    LM_REG_GLOBAL(e, "string get_memory_stats_new_used()", U::GetStatsStringNewUsed);
    LM_REG_GLOBAL(e, "string get_memory_stats_new_returned()", U::GetStatsStringNewReturned);
    LM_REG_GLOBAL(e, "float round(float)", LmRoundf);
    LM_REG_GLOBAL(e, "float min(float, float)", minf);
    LM_REG_GLOBAL(e, "float max(float, float)", maxf);
    LM_REG_GLOBAL(e, "uint blend_colours(uint, uint, float)", LmBlendColours);
    // Five script functions share the name lerp, and the engine picks one from the types of the
    // first two arguments. The constants defined above supply the matching C++ overload for each.
    LM_REG_GLOBAL(e, "float lerp(float, float, float)", kLerpFloat);
    LM_REG_GLOBAL(e, "vec2 lerp(const vec2 &in, const vec2 &in, float)", kLerpVec2);
    LM_REG_GLOBAL(e, "vec3 lerp(const vec3 &in, const vec3 &in, float)", kLerpVec3);
    LM_REG_GLOBAL(e, "camera lerp(const camera &in, const camera &in, float)", kLerpCamera);
    // The rectangle version alone goes through the generic macro, as get_collision_rect does for
    // the same script type, also returned by value.
    LM_REG_GLOBAL_GENERIC(e, "lm_rectangle lerp(const lm_rectangle &in, const lm_rectangle &in, float)",
                          kLerpRect);
    LM_REG_GLOBAL(e, "uint hex_to_int(const string &in)", LmHexToInt);
    LM_REG_GLOBAL(e, "string int_to_hex(uint)", LmIntToHex);
    LM_REG_GLOBAL(e, "float point_distance(float,float,float,float)", LmPointDistance);
    LM_REG_GLOBAL(e, "float point_angle(float,float,float,float)", LmPointAngle);
    LM_REG_GLOBAL(e, "float lengthdir_x(float,float)", LmLengthDirX);
    LM_REG_GLOBAL(e, "float lengthdir_y(float,float)", LmLengthDirY);
    // The argument's + means the engine releases that handle after the call. The result has no +,
    // so it arrives with a reference that the script then owns; the same holds for
    // deserialize_object and get_thread_game.
    LM_REG_GLOBAL(e, "serializable@ fork_object(serializable@+)", lmScript::ForkGame);
    LM_REG_GLOBAL(e, "string serialize_object(serializable@+)", lmScript::SerializeGame);
    LM_REG_GLOBAL(e, "serializable@ deserialize_object(const string& in)", lmScript::DeserializeGame);
    LM_REG_GLOBAL(e, "void set_thread_game(serializable@+)", lmScript::SetThreadGame);
    // The overloads are told apart by the number of arguments; the second adds an int, passed on
    // to the two-parameter Compress.
    LM_REG_GLOBAL(e, "string compress(const string& in)", kCompress);
    LM_REG_GLOBAL(e, "string compress(const string& in, int)", kCompressLevel);
    LM_REG_GLOBAL(e, "string uncompress(const string& in)", U::Uncompress);
    LM_REG_GLOBAL(e, "string sha2(const string& in)", U::Sha2);
    LM_REG_GLOBAL(e, "serializable@ get_thread_game()", lmScript::GetThreadGame);
    LM_REG_GLOBAL(e, "void install_heap_filter(bool)", lmScript::SetTrackersCatch);
    LM_REG_GLOBAL(e, "void thread_signal_work(uint, bool)", lmScript::ThreadSignalWork);
    LM_REG_GLOBAL(e, "void thread_wait(uint)", lmScript::ThreadWait);
    LM_REG_GLOBAL(e, "bool thread_try_wait(uint)", lmScript::ThreadTryWait);
    LM_REG_GLOBAL(e, "void gc_set_aggressive(bool)", lmScript::GCSetAggressive);
    LM_REG_GLOBAL(e, "void collect_some_garbage()", lmScript::CollectSomeGarbage);
    LM_REG_GLOBAL(e, "void collect_all_garbage()", lmScript::CollectAllGarbage);
    LM_REG_GLOBAL(e, "string get_entity_type_name(entity_base@+)", U::GetEntityTypeName);
    LM_REG_GLOBAL(e, "void print_stack_trace()", lmScript::PrintCallStack);
    LM_REG_GLOBAL(e, "void print_worker_stack_trace(uint)", lmScript::PrintWorkerCallStack);
    // A 32-bit count of microseconds wraps after 2^32, about 71.6 minutes. Unsigned subtraction
    // still gives the right interval across one wrap: from 4294967290 to 5 it yields 11. Comparing
    // two readings with less-than does not.
    LM_REG_GLOBAL(e, "uint32 get_time_us()", U::GetTimeUs);
    LM_REG_GLOBAL(e, "string get_user_directory()", LmGetUserDirectory);
    LM_REG_GLOBAL(e, "void sleep(int)", LmSleepMs);
    // "set_vsync" and "reset_scenes" come with the rendering interface.
}

// Registered apart from the other system functions to hold its own place in the order. Scripts see
// the written form of a float as a string, and that string is what read_float takes.
void LmRegisterFloatBytes(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "string write_float(float)", LmWriteFloat);
    LM_REG_GLOBAL(e, "float read_float(const string& in)", LmReadFloat);
}

void LmRegisterPathAndInput(asIScriptEngine* e)
{
    LM_REG_GLOBAL(e, "int create_path(const string& in)", LmCreatePath);
    LM_REG_GLOBAL(e, "void set_protocol()", U::SetProtocol);
    LM_REG_GLOBAL(e, "bool keyboard_check(uint)", lmInput::IsKeyDown);
    LM_REG_GLOBAL(e, "bool keyboard_check_pressed(uint)", lmInput::WasKeyPressed);
    LM_REG_GLOBAL(e, "bool keyboard_check_released(uint)", lmInput::WasKeyReleased);
    LM_REG_GLOBAL(e, "bool keyboard_double_tap(uint)", lmInput::WasKeyDoublePressed);
    LM_REG_GLOBAL(e, "uint get_current_input()", lmInput::GetCurrentInput);
    LM_REG_GLOBAL(e, "void remove_key_press(uint)", LmRemoveKeyPress);
    // The three mouse button checks go through free functions, whereas the keyboard checks bind to
    // lmInput directly. The button is a uint8, unlike the uint key codes.
    LM_REG_GLOBAL(e, "bool mouse_check(uint8)", LmMouseCheck);
    LM_REG_GLOBAL(e, "bool mouse_check_pressed(uint8)", LmMouseCheckPressed);
    LM_REG_GLOBAL(e, "bool mouse_check_released(uint8)", LmMouseCheckReleased);
    LM_REG_GLOBAL(e, "int mouse_scroll()", lmInput::GetMouseScroll);
    LM_REG_GLOBAL(e, "string text_input()", lmInput::GetTextInput);
    LM_REG_GLOBAL(e, "string get_clipboard_text()", lmInput::GetClipboardText);
    // Without const, an &in parameter hands the function a reference to a copy, so the script's
    // own string stays unchanged whatever the C++ side does with it.
    LM_REG_GLOBAL(e, "bool set_clipboard_text(string &in)", lmInput::SetClipboardText);
    LM_REG_GLOBAL(e, "float _get_mouse_x()", lmInput::GetMousePositionX);
    LM_REG_GLOBAL(e, "float _get_mouse_y()", lmInput::GetMousePositionY);
    LM_REG_GLOBAL(e, "void set_input_main()", lmInput::SetStateMain);
    LM_REG_GLOBAL(e, "void set_input_game()", lmInput::SetStateGame);
    // Two separate calls, so script code can run its own step between them.
    LM_REG_GLOBAL(e, "void update_input()", lmInput::Update);
    LM_REG_GLOBAL(e, "void update_input_end()", lmInput::UpdateEnd);
}
