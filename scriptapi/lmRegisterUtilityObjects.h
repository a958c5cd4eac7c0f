#pragma once
// lm_heap_tracker with the global "set_thread_heap_tracker".
class asIScriptEngine;

void LmRegisterHeapTracker(asIScriptEngine* engine);
