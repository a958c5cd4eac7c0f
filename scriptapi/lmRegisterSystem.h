#pragma once
// The system global functions of the script interface, in their three runs.
class asIScriptEngine;

// From "print" to the end of the first run (console, frame values,
// conversions, file lists, system queries, math, compression, workers and
// the collector). Functions whose engine part is not built are left out.
void LmRegisterSystemFunctions(asIScriptEngine* engine);
// "write_float" and "read_float".
void LmRegisterFloatBytes(asIScriptEngine* engine);
// "create_path", "set_protocol" and the input functions up to "update_input_end".
void LmRegisterPathAndInput(asIScriptEngine* engine);
