#pragma once
// A view of one script object's member variables (lm_generic_struct), by a
// property list sorted by name (bytes, then property index). Over a game
// object without the all-properties flag it lists the class's persisted
// members, whatever their types; otherwise every member of a supported type.
#include "plugins/lmGenericContainer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class asITypeInfo;

class lmGenericStruct : public lmGenericContainer {
public:
    lmGenericStruct(asIScriptObject* root, lmGenericValue* parent, bool allProperties, bool derefParent = false);
    explicit lmGenericStruct(lmCheckpoint& checkpoint);

    void* GetValueRaw(uint32_t position) override;
    lmGenericContainer* Tidemod_ForwardFork(lmForkState& state, lmGenericContainer* target) override;
    const char* GetContainerTypeString() override { return "lm_generic_struct"; }
    // A view made by a load: finds its object through the chain (a member
    // object, or the object behind a handle) and lists its members.
    void DoFinalization() override;
    int GetValueTypeIdRaw(uint32_t position) override;
    virtual lmGenericValue* GetValue(uint32_t position);
    virtual lmGenericStruct* Tidemod_Fork(lmForkState& state, lmGenericStruct* target);

    lmGenericValue* GetValueByName(const std::string& name);
    uint32_t GetNumProperties() const { return uint32_t(properties.size()); }
    std::string GetPropertyName(uint32_t position) const;
    std::string GetTypeName() const;
    // Appends the members of the viewed object's class to the list.
    void InitPropArray();
    // A value read by a load names a member of this view by its position and
    // script type id; a view read by a load keeps these until it resolves.
    void NoteLoadedValue(uint32_t position, int typeId);

private:
    using PropertyList = std::vector<std::pair<std::string, uint32_t>>;

    // The viewed object when it is still of the class the list was made for.
    asIScriptObject* StructObject() const;
    // The members a view with or without the all-properties flag lists, in
    // the list's order.
    PropertyList Listing(asIScriptObject* object, bool all) const;
    // How many of the loaded values find a member of their kind of type at
    // their position in the list.
    size_t LoadedValuesFitting(asIScriptObject* object, const PropertyList& list) const;

    PropertyList properties;
    asITypeInfo* structType = nullptr;
    // (position, script type id) of each value a load read for this view.
    std::vector<std::pair<uint32_t, int>> loadedValues;
};
