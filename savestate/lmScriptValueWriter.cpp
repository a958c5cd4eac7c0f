// Writing script values: a record per object, references as ids with the
// object queued on the checkpoint, values kept inside their holder inline.
#include "core/lmCheckpoint.h"
#include "savestate/lmSaveStateKind.h"
#include "savestate/lmScriptFunctionRecord.h"
#include "savestate/lmScriptValueTypes.h"
#include "plugins/lmScriptApi.h"
#include "savestate/lmScriptValues.h"
#include "script/lmScript.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <algorithm>
#include <vector>

namespace {

// The id goes out for a null reference too, so a reader finds one id per slot; only real objects
// are queued. Queueing rather than writing the object here keeps cycles and long chains from
// recursing.
void QueueReference(lmCheckpoint& checkpoint, void* object, asITypeInfo* type)
{
    checkpoint.writeObject(object);
    if (object)
        checkpoint.Queue(object, type);
}

// A script-class object is written as its own class, whatever the reference
// named; an object of a plug-in engine's mirror of a game class as the game's
// linked object it is. The plug-in engine's other registered types (but its
// arrays, dictionaries and strings) have no record.
asITypeInfo* WrittenType(lmScript* host, void* object, asITypeInfo* type)
{
    // The cast holds for script classes only, so this test comes first. A handle declared as a
    // base class but holding a subclass object yields the subclass, and its extra properties are
    // written too.
    if (LmIsScriptClass(type))
        return static_cast<asIScriptObject*>(object)->GetObjectType();
    // Function types, arrays, dictionaries and strings of a plug-in engine pass through unchanged,
    // as do the game engine's own types. Null tells SaveScriptValue to report the type instead of
    // writing contents.
    if (type->GetEngine() != host->GetEngine() && !LmIsFunctionType(type) && !LmIsScriptContainer(type, "array") &&
        !LmIsScriptContainer(type, "dictionary") && !LmIsScriptContainer(type, "string"))
        return lmScriptApi::MirroredGameType(type) ? host->GetEngine()->GetTypeInfoByName("lm_linked_object")
                                                  : nullptr;
    return type;
}

// Writes the bare property values in index order, with neither a count nor names. The bytes can
// therefore only be understood by walking the same class layout in the same order.
void WriteScriptObject(lmCheckpoint& checkpoint, asIScriptObject* object)
{
    asIScriptEngine* engine = object->GetEngine();
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i) {
        const int typeId = object->GetPropertyTypeId(i);
        void* slot = object->GetAddressOfProperty(i, false);
        // Primitives go first because the later branches assume a type id that is an enumeration,
        // an object or a handle.
        if (LmPrimitiveBytes(typeId) >= 0) {
            WritePrimitiveByTypeId(checkpoint, typeId, slot);
            continue;
        }
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        if (typeId & asTYPEID_OBJHANDLE) {
            QueueReference(checkpoint, *static_cast<void**>(slot), type);
        } else if (!(typeId & asTYPEID_MASK_OBJECT)) {
            // Two different addresses mean the slot only points at the object, which then gets a
            // record of its own; a null pointer also lands here and is written as a null
            // reference. Equal addresses mean the value lies within this object.
            checkpoint.write(*static_cast<uint32_t*>(slot));  // an enumeration
        } else if (void* held = object->GetAddressOfProperty(i, true); held != slot) {
            QueueReference(checkpoint, held, type);
        } else {
            // Passing the object as holder makes the value inline: it gets no record and no
            // descriptor, since the property's type already names it.
            SaveScriptValue(checkpoint, slot, type, object);
        }
    }
}

// Writes the element count and then the elements. The element type is not repeated, because it
// follows from the array's own type.
void WriteArray(lmCheckpoint& checkpoint, CScriptArray* array)
{
    const asUINT n = array->GetSize();
    checkpoint.write(uint32_t(n));
    const int element = array->GetElementTypeId();
    if (element & asTYPEID_MASK_OBJECT) {
        // Every object element is kept through a pointer of the array.
        asITypeInfo* type = array->GetArrayObjectType()->GetEngine()->GetTypeInfoById(element);
        // For handles At() gives the address of the stored pointer, which needs one dereference;
        // for objects it already gives the object itself.
        const bool handles = (element & asTYPEID_OBJHANDLE) != 0;
        for (asUINT i = 0; i < n; ++i)
            QueueReference(checkpoint, handles ? *static_cast<void**>(array->At(i)) : array->At(i), type);
    } else if (LmPrimitiveBytes(element) >= 0) {
        for (asUINT i = 0; i < n; ++i)
            WritePrimitiveByTypeId(checkpoint, element, array->At(i));
    } else {
        // What is neither object nor primitive is an enumeration, stored as four bytes.
        for (asUINT i = 0; i < n; ++i)
            checkpoint.write(*static_cast<const uint32_t*>(array->At(i)));
    }
}

// What a dictionary may hold by value in a state: nothing whose load would
// run an engine factory.
bool InlineAllowed(lmScript* host, asITypeInfo* type)
{
    // An array or dictionary held by value is a reference type without a place in these three
    // tests, so WriteDictionary reports it and the save counts as incomplete.
    return LmIsConcreteScriptClass(type) || LmIsScriptContainer(type, "string") ||
           ((type->GetFlags() & asOBJ_VALUE) && LmSaveStateRowOf(host, type));
}

// Each entry is its key, a flag, and then either a primitive's type id and value, or a handle
// flag, a type descriptor and the value. An int64 of 7 under "hp" becomes "hp", false, 5, 7. The
// engine must be the one that owns the dictionary, as type ids other than primitives differ
// between engines.
void WriteDictionary(lmCheckpoint& checkpoint, CScriptDictionary* dictionary, asIScriptEngine* engine)
{
    lmScript* host = checkpoint.GetScriptHost();
    checkpoint.write(uint32_t(dictionary->GetSize()));
    // In key order: the dictionary's own order is its hash table's, which
    // differs between dictionaries of the same entries.
    std::vector<std::pair<std::string, const CScriptDictValue*>> entries;
    // The const cast picks the operator[] that only looks up; the other one may insert an entry.
    // The collected pointers lead into the dictionary, which must not change until the entries are
    // written.
    for (CScriptDictionary::CIterator it = dictionary->begin(); it != dictionary->end(); it++)
        entries.emplace_back(it.GetKey(), (*static_cast<const CScriptDictionary*>(dictionary))[it.GetKey()]);
    // Keys are unique, so the pointers in the pairs never decide the order and equal dictionaries
    // give their entries in the same sequence.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        checkpoint.write(entry.first);
        const CScriptDictValue& it = *entry.second;
        const int typeId = it.GetTypeId();
        void* value = const_cast<void*>(it.GetAddressOfValue());
        if (LmPrimitiveBytes(typeId) >= 0) {
            checkpoint.write(false);
            checkpoint.write(int32_t(typeId));
            WritePrimitiveByTypeId(checkpoint, typeId, value);
            continue;
        }
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        if (!type) {
            LmSaveStateUnhandled(checkpoint, "dictionary value");
            return;
        }
        const bool handle = (typeId & asTYPEID_OBJHANDLE) != 0;
        checkpoint.write(true);
        // The flag is needed because an object type and a handle to it share one type info, so the
        // descriptor alone cannot tell them apart.
        checkpoint.write(handle);
        WriteTypeDescriptor(checkpoint, type);
        if (handle)
            QueueReference(checkpoint, *static_cast<void**>(value), type);
        else if (!(typeId & asTYPEID_MASK_OBJECT))
            checkpoint.write(*static_cast<uint32_t*>(value));
        else if (InlineAllowed(host, type))
            SaveScriptValue(checkpoint, value, type, dictionary);
        else
            LmSaveStateUnhandled(checkpoint, type->GetName());
    }
}

// Writes the function's record, then resolves that same record at once to learn whether a look-up
// leads back to the function. For a delegate the method behind it is what gets compared.
void WriteFunction(lmCheckpoint& checkpoint, asIScriptFunction* function, asITypeInfo* type)
{
    lmScript* host = checkpoint.GetScriptHost();
    const lmScriptFunctionRecord record = lmScriptFunctionRecord::Of(function, host->GetEngine());
    record.Write(checkpoint);
    // Only what a load finds again: a function of the main module or a
    // registered global one, a delegate of a script method.
    asIScriptFunction* target = record.delegate ? function->GetDelegateFunction() : function;
    asIScriptFunction* found = record.Resolve(checkpoint);
    // A method passes when the function found belongs to the same object type; a global function
    // must be the very same function.
    const bool same = found && (target->GetObjectType() ? found->GetObjectType() == target->GetObjectType()
                                                        : found == target);
    // A delegate without an object is reported as well. Writing goes on after the report, which
    // has marked the save incomplete.
    if (!same || (record.delegate && !function->GetDelegateObject()))
        LmSaveStateUnhandled(checkpoint, type->GetName());
    // The bound object follows the record as a reference, so it keeps its identity when other
    // values refer to it too.
    if (record.delegate)
        QueueReference(checkpoint, function->GetDelegateObject(), function->GetDelegateObjectType());
}

} // namespace

// Entry point for queued objects and, through the holder, for values nested in script objects and
// dictionaries, which call back into it. A null object, type or host returns before anything is
// written, so callers needing a null reference must write its id themselves, as QueueReference
// does.
void SaveScriptValue(lmCheckpoint& checkpoint, void* object, asITypeInfo* type, void* holder)
{
    lmScript* host = checkpoint.GetScriptHost();
    if (!object || !type || !host)
        return;
    // An object reached by several references is queued each time, but its record is begun once;
    // later calls stop here.
    if (!holder) {
        if (!checkpoint.BeginDynamicObject(kSaveStateScriptValue, object))
            return;
    } else {
        checkpoint.NoteInlineObject(object);
    }
    host->InitCheckpointTypes();
    // Settled before the descriptor is written, so that the descriptor and the contents below
    // agree on the actual type rather than the one the reference declared.
    asITypeInfo* written = WrittenType(host, object, type);
    if (!written) {
        LmSaveStateUnhandled(checkpoint, type->GetName());
        return;
    }
    // An inline value's type is known from its holder: the property's declaration or the
    // descriptor in the dictionary entry.
    if (!holder)
        WriteTypeDescriptor(checkpoint, written);

    // The first match decides the format. Each cast relies on its test, and the test is made on
    // the written type, not on the type passed in. Table rows come last, after the categories that
    // have a format of their own.
    if (LmIsScriptClass(written))
        WriteScriptObject(checkpoint, static_cast<asIScriptObject*>(object));
    else if (LmIsFunctionType(written))
        WriteFunction(checkpoint, static_cast<asIScriptFunction*>(object), written);
    else if (LmIsScriptContainer(written, "array"))
        WriteArray(checkpoint, static_cast<CScriptArray*>(object));
    else if (LmIsScriptContainer(written, "dictionary"))
        WriteDictionary(checkpoint, static_cast<CScriptDictionary*>(object), written->GetEngine());
    else if (LmIsScriptContainer(written, "string"))
        checkpoint.write(*static_cast<std::string*>(object));
    else if (const lmSaveStateRecord* row = LmSaveStateRowOf(host, written))
        row->save(checkpoint, object);
    else
        LmSaveStateUnhandled(checkpoint, written->GetName());
}
