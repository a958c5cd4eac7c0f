#pragma once
// Registration of the script host's persistence functions and of its two
// utility objects "lm_lock" and "lm_data_cache". Each function is one run of
// the fixed registration order, called by RegisterAll where its comment says;
// they need the interfaces and the string type registered before them.
class asIScriptEngine;

// Step 4, among the system globals, right after "void clear_file_list()":
// "save_config_persist", "load_config_persist", "save_stats_persist",
// "load_stats_persist_engine".
void LmRegisterConfigStatsPersist(asIScriptEngine* engine);

// Step 4, right after "load_level_stats_full_path": "save_fog_presets",
// "load_fog_presets".
void LmRegisterFogPresetsPersist(asIScriptEngine* engine);

// Step 5, right after "set_thread_heap_tracker": the types "lm_lock" and
// "lm_data_cache" with their factories, behaviours and methods.
void LmRegisterLockAndDataCache(asIScriptEngine* engine);

// All three runs in the order above, for engines that do not need the fixed
// interleaving with the other system globals.
void LmRegisterPersistence(asIScriptEngine* engine);
