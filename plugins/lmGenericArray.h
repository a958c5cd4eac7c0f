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
    // A view made by a load: finds its array through the chain (a member or
    // element array, or the array behind a handle); without a value view it
    // has nothing to find it from and stays empty.
    void DoFinalization() override;
    int GetValueTypeIdRaw(uint32_t position) override;
    virtual lmGenericValue* GetValue(uint32_t position);
    lmGenericArray* Tidemod_Fork(lmForkState& state, lmGenericArray* target);

    uint32_t GetSize() const;
    void Resize(uint32_t size);
    int32_t GetElementType() const;
    int32_t GetBaseElementType() const;

private:
    CScriptArray* Array() const;

    asITypeInfo* arrayType = nullptr;
};
