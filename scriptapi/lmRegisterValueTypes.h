#pragma once
// The interfaces without methods and the plain value types of the script
// interface, with the time-of-day functions.
class asIScriptEngine;

// entity_base, serializable, level_persist_base, stats_persist_base,
// config_persist_base, fog_presets_base, linked_script_object.
void LmRegisterInterfaces(asIScriptEngine* engine);
// lm_time (declared first), vec2, vec3, matrix2x2, lm_transform,
// lm_rectangle, lm_time's members, camera.
void LmRegisterValueTypes(asIScriptEngine* engine);
// timedate, then "localtime", "gmtime" and "timestamp_now".
void LmRegisterTimeDate(asIScriptEngine* engine);
