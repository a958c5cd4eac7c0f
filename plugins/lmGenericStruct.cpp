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

void lmGenericStruct::InitPropArray()
{
    auto* object = static_cast<asIScriptObject*>(ResolveTarget());
    if (!object)
        return;
    structType = object->GetObjectType();
    const bool gameObject = object->GetEngine() != lmScriptApi::GetEngine();
    lmScript* host = lmScript::_instance;
    if (gameObject && !allProperties) {
        // The persisted members, whatever their types.
        if (const lmScript::PropertyMap* persisted = host ? host->GetEntityType(structType->GetName()) : nullptr)
            for (const auto& entry : *persisted)
                properties.emplace_back(entry.first, uint32_t(entry.second.index));
    } else {
        for (asUINT i = 0; i < structType->GetPropertyCount(); ++i) {
            const char* name = nullptr;
            int typeId = 0;
            if (structType->GetProperty(i, &name, &typeId) >= 0 && name &&
                LmGenericTypeCode(object->GetEngine(), typeId) != 0)
                properties.emplace_back(name, uint32_t(i));
        }
    }
    // std::string compares bytes as unsigned, a prefix first.
    std::sort(properties.begin(), properties.end());
}

void lmGenericStruct::DoFinalization()
{
    if (structType)
        return;
    DepthGuard guard(true);
    // 9: a member object; 12: a handle to one.
    if (guard && TakeParentKind(9, 12))
        InitPropArray();
}

int lmGenericStruct::GetValueTypeIdRaw(uint32_t position)
{
    int typeId = 0;
    if (structType && position < properties.size())
        structType->GetProperty(properties[position].second, nullptr, &typeId);
    return typeId;
}

asIScriptObject* lmGenericStruct::StructObject() const
{
    auto* object = static_cast<asIScriptObject*>(ResolveTarget());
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
    auto* value = new lmGenericValue(this, position, typeId);
    LmAnnounceToCollector(value, lmPluginType::GenericValue);
    return value;
}

lmGenericValue* lmGenericStruct::GetValueByName(const std::string& name)
{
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
