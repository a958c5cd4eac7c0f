#pragma once
// The plug-in objects of the script interface: lm_script_api,
// lm_linked_object, lm_linked_function, lm_remote_script_type,
// lm_remote_script_object and the generic views lm_generic_value,
// lm_generic_array and lm_generic_struct, all collected reference types.
class asIScriptEngine;

void LmRegisterPluginObjects(asIScriptEngine* engine);
