#pragma once
// A plug-in class seen from the game (script type lm_remote_script_type). It
// holds a reference on the type, so a replaced module cannot leave it
// dangling; the reference goes with its release step or the plug-in engine.
#include "core/lmRefCounted.h"

#include <cstdint>
#include <string>

class asITypeInfo;
class lmCheckpoint;
class lmForkState;
class lmLinkedFunction;
class lmRemoteScriptObject;
class lmScriptApi;

class lmRemoteScriptType : public lmRefCounted {
public:
    lmRemoteScriptType(lmScriptApi* api, asITypeInfo* type);
    explicit lmRemoteScriptType(lmCheckpoint& checkpoint);
    ~lmRemoteScriptType() override;
    void EnumRefs(lmEnumContext* ctx) override;

    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmRemoteScriptType* Tidemod_Fork(lmForkState& state, lmRemoteScriptType* target);

    // A new object made by the class's default constructor, or null.
    lmRemoteScriptObject* Instantiate();
    // The method of that declaration (its virtual entry), or null.
    lmLinkedFunction* FindMethod(const std::string& declaration);
    std::string GetName() const;
    std::string GetMetadata() const;
    std::string GetVarMetadata(const std::string& name) const;
    // Member variables, walked over the class and then each base class.
    uint32_t NumVars() const;
    std::string GetVarName(uint32_t index) const;
    int32_t GetVarTypeId(uint32_t index) const;
    lmRemoteScriptType* GetVarType(uint32_t index) const;
    lmRemoteScriptType* GetSubType() const;
    bool Implements(const std::string& name) const;

    asITypeInfo* GetTypeInfo() const { return type; }
    // Releases the type (the plug-in engine is going).
    void DropType();

private:
    // The type holding property index and that property's index in it.
    asITypeInfo* VarOwner(uint32_t index, uint32_t* local) const;

    lmScriptApi* api = nullptr;
    asITypeInfo* type = nullptr;
};
