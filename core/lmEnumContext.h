#pragma once
// What one reference walk does to each reference an object holds.
#include <functional>

class asIScriptEngine;

struct lmEnumContext {
    asIScriptEngine* gc = nullptr;                        // report to this engine's collector
    bool release = false;                                 // release each reference
    bool add = false;                                     // add one reference to each
    std::function<void(void*, bool)>* app = nullptr;      // called with (pointer, is engine object)
};
