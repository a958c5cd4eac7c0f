/*
 * Turns ids read from a checkpoint into engine objects, checking each entry's kind, engine and
 * type flags before its pointer is handed out. Both readers get the entry from readEntry, accept a
 * null one as a null object, and note a fault when an entry fails the check. The caller's object
 * is written only on success.
 */
#include "script/lmCheckpointReads.h"

#include "script/lmScript.h"

#include <angelscript.h>

#include <cstring>
#include <string>

namespace {

// Kind 1 of the directory: a script value.
constexpr uint32_t kScriptValue = 1;

asITypeInfo* TypeOf(const lmCheckpointEntry& entry)
{
    return static_cast<asITypeInfo*>(const_cast<void*>(entry.type));
}

asIScriptEngine* MainEngine(lmCheckpoint& checkpoint)
{
    lmScript* host = checkpoint.GetScriptHost();
    return host ? host->GetEngine() : nullptr;
}

} // namespace

bool LmEntryIsEngineObject(lmCheckpoint& checkpoint, const lmCheckpointEntry& entry, const char* typeName)
{
    asITypeInfo* type = TypeOf(entry);
    asIScriptEngine* engine = MainEngine(checkpoint);
    // The kind is tested before the type is used, because an entry stores its type as an untyped
    // pointer. GetModule is null for types the application registered, so a script class that
    // shares the name is refused.
    return entry.kind == kScriptValue && type && engine && type->GetEngine() == engine && !type->GetModule() &&
           !(type->GetFlags() & (asOBJ_SCRIPT_OBJECT | asOBJ_FUNCDEF | asOBJ_VALUE)) &&
           std::strcmp(type->GetName(), typeName) == 0;
}

bool LmReadEngineObject(lmCheckpoint& checkpoint, const char* typeName, void*& object)
{
    lmCheckpointEntry* entry = nullptr;
    if (!checkpoint.readEntry(entry))
        return false;
    if (entry && !LmEntryIsEngineObject(checkpoint, *entry, typeName)) {
        checkpoint.NoteFault("it names object " + std::to_string(entry->id) + ", which is no " + typeName);
        return false;
    }
    object = entry ? entry->object : nullptr;
    return true;
}

bool LmReadScriptClassObject(lmCheckpoint& checkpoint, asIScriptObject*& object)
{
    lmCheckpointEntry* entry = nullptr;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry) {
        object = nullptr;
        return true;
    }
    asITypeInfo* type = TypeOf(*entry);
    // Without a host MainEngine gives null, which equals no type's engine, so the entry is
    // refused.
    if (entry->kind != kScriptValue || !type || type->GetEngine() != MainEngine(checkpoint) ||
        !(type->GetFlags() & asOBJ_SCRIPT_OBJECT)) {
        checkpoint.NoteFault("it names object " + std::to_string(entry->id) + ", which is no script object");
        return false;
    }
    object = static_cast<asIScriptObject*>(entry->object);
    return true;
}
