/*
 * Keeps a list of one script object's members as pairs of name and property index, sorted by name,
 * so that a position in the list stands for a member. A view built on an object fills the list in
 * its constructor; one built from a checkpoint stays empty until DoFinalization finds its object.
 * Until then NoteLoadedValue gathers the types of the values read with it, which can decide what
 * gets listed. A set structType marks the list as made, while member addresses are looked up
 * afresh on each access.
 */
#include "plugins/lmGenericStruct.h"

#include "plugins/lmGenericTypeCode.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <algorithm>

lmGenericStruct::lmGenericStruct(asIScriptObject* r, lmGenericValue* p, bool all, bool deref)
    : lmGenericContainer(r, p, all, deref)
{
    InitPropArray();
}

lmGenericStruct::lmGenericStruct(lmCheckpoint& checkpoint) : lmGenericContainer(checkpoint) {}

lmGenericStruct::PropertyList lmGenericStruct::Listing(asIScriptObject* object, bool all) const
{
    PropertyList list;
    asITypeInfo* type = object->GetObjectType();
    const bool gameObject = object->GetEngine() != lmScriptApi::GetEngine();
    lmScript* host = lmScript::_instance;
    // A class without persisted members, or a missing script host, gives an empty list here; there
    // is no fall back to all members.
    if (gameObject && !all) {
        // The persisted members, whatever their types.
        if (const lmScript::PropertyMap* persisted = host ? host->GetEntityType(type->GetName()) : nullptr)
            for (const auto& entry : *persisted)
                list.emplace_back(entry.first, uint32_t(entry.second.index));
    } else {
        // The index kept is the engine's, not the position after sorting. Members b (0) and a (1)
        // become (a, 1), (b, 0), so position 0 reads property 1.
        for (asUINT i = 0; i < type->GetPropertyCount(); ++i) {
            const char* name = nullptr;
            int typeId = 0;
            if (type->GetProperty(i, &name, &typeId) >= 0 && name &&
                LmGenericTypeCode(object->GetEngine(), typeId) != 0)
                list.emplace_back(name, uint32_t(i));
        }
    }
    // std::string compares bytes as unsigned, a prefix first.
    std::sort(list.begin(), list.end());
    return list;
}

void lmGenericStruct::InitPropArray()
{
    auto* object = static_cast<asIScriptObject*>(ResolveTarget());
    if (!object)
        return;
    structType = object->GetObjectType();
    const PropertyList list = Listing(object, allProperties);
    // This appends, so a second run over the same object would list its members twice;
    // DoFinalization avoids that by its structType test.
    properties.insert(properties.end(), list.begin(), list.end());
    std::sort(properties.begin(), properties.end());
}

void lmGenericStruct::NoteLoadedValue(uint32_t position, int typeId)
{
    if (!structType)
        loadedValues.emplace_back(position, typeId);
}

// Scores a candidate list. Values noted as int32 at 0 and float at 2, held against members of
// types int32, bool and string, score 1; a position past the end counts as not fitting.
size_t lmGenericStruct::LoadedValuesFitting(asIScriptObject* object, const PropertyList& list) const
{
    asITypeInfo* type = object->GetObjectType();
    size_t fitting = 0;
    for (const auto& value : loadedValues) {
        int typeId = 0;
        if (value.first < list.size() && type->GetProperty(list[value.first].second, nullptr, &typeId) >= 0 &&
            LmSameKindOfTypeId(value.second, typeId))
            ++fitting;
    }
    return fitting;
}

void lmGenericStruct::DoFinalization()
{
    if (structType)
        return;
    DepthGuard guard(true);
    // 9: a member object; 12: a handle to one.
    if (guard && TakeParentKind(9, 12)) {
        // A view made from an object whose record did not hold its
        // all-properties flag (a derived view takes it from the view above)
        // lists the members under which more of the values read with it find
        // a member of their type at their position: all of them, or the
        // persisted ones, as the flag would have chosen; on a tie the
        // persisted ones, under which every value of a view without the flag
        // fits.
        auto* object = parent || listingRecorded ? nullptr : static_cast<asIScriptObject*>(ResolveTarget());
        // This must come before InitPropArray, which reads the flag. Scores of 3 for all members
        // and 2 for the persisted ones set it, 2 and 2 clear it. For a plug-in object both lists
        // are the same, so the tie clears the flag without changing what is listed.
        if (object && !loadedValues.empty())
            allProperties = LoadedValuesFitting(object, Listing(object, true)) >
                            LoadedValuesFitting(object, Listing(object, false));
        InitPropArray();
    }
    loadedValues.clear();
    loadedValues.shrink_to_fit();
}

int lmGenericStruct::GetValueTypeIdRaw(uint32_t position)
{
    // Zero is left for a position without a member, and lmGenericValue::DoFinalization takes it as
    // nothing found.
    int typeId = 0;
    if (structType && position < properties.size())
        structType->GetProperty(properties[position].second, nullptr, &typeId);
    return typeId;
}

asIScriptObject* lmGenericStruct::StructObject() const
{
    auto* object = static_cast<asIScriptObject*>(ResolveTarget());
    // The stored indices only fit the class they were read from. If a handle now points to an
    // object of another class, null is returned instead of the address of some unrelated member.
    return object && structType && object->GetObjectType() == structType ? object : nullptr;
}

void* lmGenericStruct::GetValueRaw(uint32_t position)
{
    if (position >= properties.size())
        return nullptr;
    asIScriptObject* object = StructObject();
    return object ? object->GetAddressOfProperty(properties[position].second) : nullptr;
}

lmGenericValue* lmGenericStruct::GetValue(uint32_t position)
{
    if (position >= properties.size() || !structType)
        return nullptr;
    int typeId = 0;
    structType->GetProperty(properties[position].second, nullptr, &typeId);
    // Only the list is needed here, so a value is made even when the object can't be reached, and
    // then reads as empty. It holds a reference on this view.
    auto* value = new lmGenericValue(this, position, typeId);
    LmAnnounceToCollector(value, lmPluginType::GenericValue);
    return value;
}

lmGenericValue* lmGenericStruct::GetValueByName(const std::string& name)
{
    // The search compares names alone, which agrees with the sort order because the name is its
    // first key.
    const auto it = std::lower_bound(properties.begin(), properties.end(), name,
                                     [](const std::pair<std::string, uint32_t>& entry, const std::string& key) {
                                         return entry.first < key;
                                     });
    if (it == properties.end() || it->first != name)
        return nullptr;
    return GetValue(uint32_t(it - properties.begin()));
}

std::string lmGenericStruct::GetPropertyName(uint32_t position) const
{
    return position < properties.size() ? properties[position].first : std::string();
}

std::string lmGenericStruct::GetTypeName() const
{
    return structType ? structType->GetName() : std::string();
}

lmGenericContainer* lmGenericStruct::Tidemod_ForwardFork(lmForkState& state, lmGenericContainer* target)
{
    return Tidemod_Fork(state, static_cast<lmGenericStruct*>(target));
}

lmGenericStruct* lmScript::lmGenericStruct_Factory(asIScriptObject* object, bool allProperties)
{
    if (!object)
        return nullptr;
    auto* view = new lmGenericStruct(object, nullptr, allProperties);
    LmAnnounceToCollector(view, lmPluginType::GenericStruct);
    return view;
}
