#pragma once
// A view of one script array (lm_generic_array); elements are addressed by
// their position below the array's current size.
#include "plugins/lmGenericContainer.h"

#include <cstdint>

class CScriptArray;
class asITypeInfo;

class lmGenericArray : public lmGenericContainer {
public:
    lmGenericArray(asIScriptObject* root, lmGenericValue* parent, bool allProperties, bool derefParent);
    explicit lmGenericArray(lmCheckpoint& checkpoint);

    void* GetValueRaw(uint32_t position) override;
    lmGenericContainer* Tidemod_ForwardFork(lmForkState& state, lmGenericContainer* target) override;
    const char* GetContainerTypeString() override { return "lm_generic_array"; }
    void DoFinalization() override;
    virtual lmGenericValue* GetValue(uint32_t position);
    lmGenericArray* Tidemod_Fork(lmForkState& state, lmGenericArray* target);

    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);

    uint32_t GetSize() const;
    void Resize(uint32_t size);
    int32_t GetElementType() const;
    int32_t GetBaseElementType() const;

private:
    CScriptArray* Array() const;

    asITypeInfo* arrayType = nullptr;
};
