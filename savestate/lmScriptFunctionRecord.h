#pragma once
// The five fields that name a function handle's function (a delegate's bound
// method) in a save state: delegate flag, main-engine flag, module name ("" for
// a registered function), object type declaration without namespace ("" for a
// global function) and the function's declaration with namespace, without
// object name or parameter names.
#include <string>

class asIScriptEngine;
class asIScriptFunction;
class asIScriptModule;
class lmCheckpoint;

struct lmScriptFunctionRecord {
    bool delegate = false;
    bool mainEngine = true;
    std::string module;
    std::string objectType;
    std::string declaration;

    // The fields of a function handle (a delegate's bound method).
    static lmScriptFunctionRecord Of(asIScriptFunction* function, asIScriptEngine* mainEngine);
    void Write(lmCheckpoint& checkpoint) const;
    bool Read(lmCheckpoint& checkpoint);
    // The function the fields name, as a load finds it, or null.
    asIScriptFunction* Resolve(lmCheckpoint& checkpoint) const;

private:
    asIScriptFunction* Find(lmCheckpoint& checkpoint) const;
    // The function in that plug-in module, or null; with sharedOnly only a
    // shared function or a method of a shared class.
    asIScriptFunction* FindIn(asIScriptModule* owner, bool sharedOnly) const;
};
