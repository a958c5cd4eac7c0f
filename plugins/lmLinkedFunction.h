#pragma once
// A plug-in method found by the game (script type lm_linked_function), with
// the class name and declaration it was found by. It holds a reference on
// the function, dropped with its release step or the plug-in engine.
#include "core/lmRefCounted.h"

#include <string>

class asIScriptFunction;
class lmCheckpoint;
class lmForkState;
class lmScriptApi;

class lmLinkedFunction : public lmRefCounted {
public:
    lmLinkedFunction(lmScriptApi* api, asIScriptFunction* function, const std::string& className,
                     const std::string& declaration);
    explicit lmLinkedFunction(lmCheckpoint& checkpoint);
    ~lmLinkedFunction() override;
    void EnumRefs(lmEnumContext* ctx) override;

    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmLinkedFunction* Tidemod_Fork(lmForkState& state, lmLinkedFunction* target);

    std::string GetMetadata() const;
    lmScriptApi* GetApi() const { return api; }
    asIScriptFunction* GetFunction() const { return function; }
    const std::string& GetClassName() const { return className; }
    const std::string& GetDeclaration() const { return declaration; }
    void DropFunction();

private:
    lmScriptApi* api = nullptr;
    asIScriptFunction* function = nullptr;
    std::string className;
    std::string declaration;
};
