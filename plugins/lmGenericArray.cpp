/*
 * Gives access to a script array that is looked up again at each use. DoFinalization learns the
 * array's type once, through the parent value; Array() then follows the chain and returns the
 * array only while its type still matches, and reading, sizing and resizing all go through it.
 */
#include "plugins/lmGenericArray.h"

#include "plugins/lmGenericTypeCode.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmPluginCollector.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>

lmGenericArray::lmGenericArray(asIScriptObject* r, lmGenericValue* p, bool all, bool deref)
    : lmGenericContainer(r, p, all, deref)
{
    DoFinalization();
}

lmGenericArray::lmGenericArray(lmCheckpoint& checkpoint) : lmGenericContainer(checkpoint) {}

void lmGenericArray::DoFinalization()
{
    // A failed attempt leaves arrayType null, so a later call tries again; once found, the type
    // stays.
    if (arrayType || !parent)
        return;
    DepthGuard guard(true);
    // 8: a member or element array; 11: a handle to one.
    if (!guard || !TakeParentKind(8, 11))
        return;
    if (auto* array = static_cast<CScriptArray*>(ResolveTarget()))
        arrayType = array->GetArrayObjectType();
}

int lmGenericArray::GetValueTypeIdRaw(uint32_t)
{
    return arrayType ? arrayType->GetSubTypeId() : 0;
}

CScriptArray* lmGenericArray::Array() const
{
    // The root is a script object, never an array.
    auto* array = parent ? static_cast<CScriptArray*>(ResolveTarget()) : nullptr;
    return array && arrayType && array->GetArrayObjectType() == arrayType ? array : nullptr;
}

// The pointer leads into the array's own storage, which a resize may move, so it must not be kept
// across one.
void* lmGenericArray::GetValueRaw(uint32_t position)
{
    CScriptArray* array = Array();
    return array && position < array->GetSize() ? array->At(position) : nullptr;
}

lmGenericValue* lmGenericArray::GetValue(uint32_t position)
{
    CScriptArray* array = Array();
    if (!array || position >= array->GetSize())
        return nullptr;
    auto* value = new lmGenericValue(this, position, array->GetElementTypeId());
    LmAnnounceToCollector(value, lmPluginType::GenericValue);
    return value;
}

uint32_t lmGenericArray::GetSize() const
{
    CScriptArray* array = Array();
    return array ? array->GetSize() : 0;
}

void lmGenericArray::Resize(uint32_t size)
{
    if (CScriptArray* array = Array())
        array->Resize(size);
}

int32_t lmGenericArray::GetElementType() const
{
    return arrayType ? LmGenericTypeCode(engine, arrayType->GetSubTypeId()) : 0;
}

// Peels off nested element types: for array<array<int>> the first id is array<int>, the next is
// int, which has no type info and ends the loop.
int32_t lmGenericArray::GetBaseElementType() const
{
    if (!arrayType || !engine)
        return 0;
    int typeId = arrayType->GetSubTypeId();
    for (asITypeInfo* t = engine->GetTypeInfoById(typeId); t && t->GetSubTypeCount() > 0;
         t = engine->GetTypeInfoById(typeId))
        typeId = t->GetSubTypeId();
    return LmGenericTypeCode(engine, typeId);
}

// The cast is unchecked: a target that is not null must be an array view.
lmGenericContainer* lmGenericArray::Tidemod_ForwardFork(lmForkState& state, lmGenericContainer* target)
{
    return Tidemod_Fork(state, static_cast<lmGenericArray*>(target));
}
