// Reading script values back: kind 1's allocator, inflator and finalizers.
// Objects are made bare or empty and filled directly; no script code runs.
#include "core/lmCheckpoint.h"
#include "core/lmRefCounted.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmScriptApi.h"
#include "savestate/lmSaveStateKind.h"
#include "savestate/lmScriptFunctionRecord.h"
#include "savestate/lmScriptValueTypes.h"
#include "savestate/lmScriptValues.h"
#include "script/lmScript.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <algorithm>
#include <string>

namespace {

// Arrays longer than this are refused whatever the bytes left.
constexpr uint32_t kMaxArrayLength = 0x0FFFFFFFu;
// What a load pays for making a function handle, an array, a dictionary or
// a string before its contents.
constexpr uint64_t kSmallObjectBytes = 64;
// What a delegate costs besides: the script engine makes a function object
// of its own for each (344 bytes and its allocations).
constexpr uint64_t kDelegateBytes = 512;
// The fewest bytes a dictionary entry takes: key length, typed flag, type id.
constexpr uint32_t kMinEntryBytes = 9;
// What a new dictionary entry costs the load besides its key: its node in
// the dictionary's table and its share of the table.
constexpr uint64_t kDictionaryEntryBytes = 96;

asITypeInfo* TypeOf(const lmCheckpointEntry& entry)
{
    return static_cast<asITypeInfo*>(const_cast<void*>(entry.type));
}

// A refusal's reason: the record names an object that its slot cannot take.
bool NamesWrongObject(lmCheckpoint& checkpoint, const lmCheckpointEntry& entry, const std::string& why)
{
    checkpoint.NoteFault("it names object " + std::to_string(entry.id) + " " + why);
    return false;
}

// Whether an object made as the entry says may go where `want` is expected:
// a handle takes its class or a subclass (or an implementing class), a
// function of a compatible signature; a slot held by value takes exactly
// its own type.
bool Fits(const lmCheckpointEntry& entry, asITypeInfo* want, bool byValue)
{
    asITypeInfo* have = TypeOf(entry);
    if (entry.kind != kSaveStateScriptValue || !have || !want)
        return false;
    if (LmIsFunctionType(want))
        return LmIsFunctionType(have) &&
               static_cast<asIScriptFunction*>(entry.object)->IsCompatibleWithTypeId(want->GetTypeId());
    if (have == want)
        return true;
    // A plug-in holds game objects as its mirrors of their classes: they are
    // the game's linked objects (whose calls check the game class).
    if (!byValue && lmScriptApi::MirroredGameType(want))
        return have == LmPluginScriptType(lmPluginType::LinkedObject);
    return !byValue && LmIsScriptClass(have) && LmIsScriptClass(want) &&
           (have->DerivesFrom(want) || have->Implements(want));
}

// Reads an id into a slot of type `want`. A handle may be null; a by-value
// slot never is. The slot takes a reference, or, for a value, the value
// itself, which no other slot may then take.
bool ReadSlot(lmCheckpoint& checkpoint, asITypeInfo* want, bool handle, void** slot)
{
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry) {
        *slot = nullptr;
        if (!handle)
            checkpoint.NoteFault("it names no object for a value it holds");
        return handle;
    }
    if (!Fits(*entry, want, !handle))
        return NamesWrongObject(checkpoint, *entry,
                                std::string("where its slot takes ") +
                                    (want ? want->GetEngine()->GetTypeDeclaration(want->GetTypeId(), true) : "nothing"));
    if (want->GetFlags() & asOBJ_VALUE) {
        if (handle)
            return NamesWrongObject(checkpoint, *entry, "as a handle, where values have none");
        if (!lmCheckpoint::Claim(*entry))
            return NamesWrongObject(checkpoint, *entry, "as a value of its own, which another slot holds");
    } else {
        want->GetEngine()->AddRefScriptObject(entry->object, want);
    }
    *slot = entry->object;
    return true;
}

bool LoadRow(lmCheckpoint& checkpoint, void* object, asITypeInfo* type)
{
    const lmSaveStateRecord* row = LmSaveStateRowOf(checkpoint.GetScriptHost(), type);
    if (!row) {
        LmSaveStateUnhandled(checkpoint, type->GetName());
        return false;
    }
    if (row->reset)
        row->reset(object);
    return row->load(checkpoint, object);
}

bool LoadScriptObject(lmCheckpoint& checkpoint, asIScriptObject* object, asITypeInfo* type)
{
    if (object->GetObjectType() != type) {
        checkpoint.NoteFault("its value is held as another type than its record's");
        return false;
    }
    asIScriptEngine* engine = object->GetEngine();
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i) {
        const int typeId = object->GetPropertyTypeId(i);
        void* slot = object->GetAddressOfProperty(i, false);
        if (LmPrimitiveBytes(typeId) >= 0) {
            if (!ReadPrimitiveByTypeId(checkpoint, typeId, slot))
                return false;
            continue;
        }
        asITypeInfo* member = engine->GetTypeInfoById(typeId);
        bool ok;
        if (typeId & asTYPEID_OBJHANDLE)
            ok = ReadSlot(checkpoint, member, true, static_cast<void**>(slot));
        else if (!(typeId & asTYPEID_MASK_OBJECT))
            ok = checkpoint.read(*static_cast<uint32_t*>(slot));
        else if (object->GetAddressOfProperty(i, true) == slot)
            ok = LoadRow(checkpoint, slot, member);  // a value kept in the slot
        else  // held through a pointer, which a bare object leaves null
            ok = !*static_cast<void**>(slot) && ReadSlot(checkpoint, member, false, static_cast<void**>(slot));
        if (!ok)
            return false;
    }
    return true;
}

bool LoadArray(lmCheckpoint& checkpoint, CScriptArray* array, asITypeInfo* type)
{
    if (array->GetArrayObjectType() != type || array->GetSize() != 0) {
        checkpoint.NoteFault("its value is held as another type than its record's");
        return false;
    }
    uint32_t n;
    if (!checkpoint.read(n))
        return false;
    const int element = array->GetElementTypeId();
    const bool objects = (element & asTYPEID_MASK_OBJECT) != 0;
    const int primitive = LmPrimitiveBytes(element);
    const uint32_t minBytes = objects || primitive < 0 ? 4u : uint32_t(primitive);
    if (n > kMaxArrayLength || uint64_t(n) * minBytes > checkpoint.Remaining())
        return checkpoint.Short();
    array->SetNoInit(true);
    array->Resize(n);
    array->SetNoInit(false);
    if (array->GetSize() != n)
        return false;
    if (objects) {
        asITypeInfo* want = type->GetEngine()->GetTypeInfoById(element);
        const bool handles = (element & asTYPEID_OBJHANDLE) != 0;
        void** slots = static_cast<void**>(array->GetBuffer());
        for (uint32_t i = 0; i < n; ++i)
            if (!ReadSlot(checkpoint, want, handles, &slots[i]))
                return false;
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const bool ok = primitive >= 0 ? ReadPrimitiveByTypeId(checkpoint, element, array->At(i))
                                           : checkpoint.read(*static_cast<uint32_t*>(array->At(i)));
            if (!ok)
                return false;
        }
    }
    return true;
}

bool LoadDictionaryEntry(lmCheckpoint& checkpoint, CScriptDictionary* dictionary, asIScriptEngine* engine)
{
    std::string key;
    bool typed;
    if (!checkpoint.read(key) || !checkpoint.read(typed))
        return false;
    // A few bytes of the state make an entry many times their size.
    if (!dictionary->Exists(key) &&
        !checkpoint.Spend(kDictionaryEntryBytes + key.size(), "dictionary entries"))
        return false;
    uint64_t value = 0;  // primitives and enumerations, in place
    if (!typed) {
        int32_t typeId;
        if (!checkpoint.read(typeId))
            return false;
        if (LmPrimitiveBytes(typeId) < 0) {
            checkpoint.NoteFault("a dictionary entry of type id " + std::to_string(typeId) +
                                 ", which is no number or bool");
            return false;
        }
        if (!ReadPrimitiveByTypeId(checkpoint, typeId, &value))
            return false;
        dictionary->Set(key, &value, typeId);
        return true;
    }
    bool handle;
    if (!checkpoint.read(handle))
        return false;
    asITypeInfo* type = ReadTypeDescriptor(checkpoint);
    if (!type || type->GetEngine() != engine) {
        checkpoint.NoteFault("a dictionary entry names no type of its engine");
        return false;
    }
    const bool enumeration = (type->GetFlags() & asOBJ_ENUM) != 0;
    if (handle) {
        if (enumeration || (type->GetFlags() & asOBJ_VALUE)) {
            checkpoint.NoteFault("a dictionary entry holds a handle of a type that has none");
            return false;
        }
        void* object;
        if (!ReadSlot(checkpoint, type, true, &object))
            return false;
        // The dictionary takes its own reference; the one read is dropped.
        dictionary->Set(key, &object, type->GetTypeId() | asTYPEID_OBJHANDLE);
        type->GetEngine()->ReleaseScriptObject(object, type);
        return true;
    }
    if (enumeration) {
        uint32_t number;
        if (!checkpoint.read(number))
            return false;
        dictionary->Set(key, &number, type->GetTypeId());
        return true;
    }
    // By value: only what needs no engine factory is made from inline data.
    const bool allowed = LmIsConcreteScriptClass(type) || LmIsScriptContainer(type, "string") ||
                         ((type->GetFlags() & asOBJ_VALUE) && LmSaveStateRowOf(checkpoint.GetScriptHost(), type));
    if (!allowed) {
        checkpoint.NoteFault(std::string("a dictionary entry holds a ") + type->GetName() +
                             " by value, which is not made from a state's bytes");
        return false;
    }
    if (!checkpoint.Spend(std::max<uint64_t>(type->GetSize(), kSmallObjectBytes), type->GetName()))
        return false;
    void* object = (*dictionary)[key]->AllocObject(engine, type);
    return object && LoadScriptValue(object, checkpoint, type);
}

bool LoadDictionary(lmCheckpoint& checkpoint, CScriptDictionary* dictionary, asIScriptEngine* engine)
{
    uint32_t n;
    if (!checkpoint.read(n))
        return false;
    if (uint64_t(n) * kMinEntryBytes > checkpoint.Remaining())
        return checkpoint.Short();
    for (uint32_t i = 0; i < n; ++i)
        if (!LoadDictionaryEntry(checkpoint, dictionary, engine))
            return false;
    return true;
}

bool LoadFunction(lmCheckpoint& checkpoint, asIScriptFunction* function)
{
    lmScriptFunctionRecord record;
    if (!record.Read(checkpoint))
        return false;
    const bool delegate = function->GetFuncType() == asFUNC_DELEGATE;
    if (delegate != record.delegate || (delegate && function->GetDelegateObject())) {
        checkpoint.NoteFault("its function is held as another kind of function than its record's");
        return false;
    }
    if (!record.delegate)
        return true;
    asIScriptFunction* method = function->GetDelegateFunction();
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry) {
        checkpoint.NoteFault("a delegate names no object");
        return false;
    }
    if (!Fits(*entry, method->GetObjectType(), false))
        return NamesWrongObject(checkpoint, *entry, "where its delegate takes an object of its method's class");
    function->SetDelegateObject(entry->object);
    return true;
}

void* CreateFunction(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    lmScriptFunctionRecord record;
    if (!record.Read(checkpoint))
        return nullptr;
    asIScriptFunction* found = record.Resolve(checkpoint);
    if (!found) {
        checkpoint.NoteFault("it names a function this game does not have");
        return nullptr;
    }
    asIScriptFunction* made;
    if (record.delegate) {
        if (!checkpoint.Spend(kDelegateBytes, "delegates"))
            return nullptr;
        made = found->GetEngine()->CreateDelegate(found, nullptr);
    } else {
        made = found;
        made->AddRef();
    }
    if (made && !made->IsCompatibleWithTypeId(type->GetTypeId())) {
        checkpoint.NoteFault("it names a function of another signature than its type's");
        made->Release();
        made = nullptr;
    }
    return made;
}

// The type of an entry's record, read again by the later passes.
asITypeInfo* RecordType(lmCheckpoint& checkpoint)
{
    asITypeInfo* type = ReadTypeDescriptor(checkpoint);
    const lmCheckpointEntry* entry = checkpoint.GetCurrentEntry();
    return entry && type == entry->type ? type : nullptr;
}

} // namespace

void* CreateScriptValueObject(lmCheckpoint& checkpoint)
{
    lmScript* host = checkpoint.GetScriptHost();
    asITypeInfo* type = ReadTypeDescriptor(checkpoint);
    if (!host || !type) {
        checkpoint.NoteFault("its record names no type of this game");
        return nullptr;
    }
    host->InitCheckpointTypes();
    void* made = nullptr;
    if (LmIsScriptClass(type)) {
        if (LmIsConcreteScriptClass(type) && checkpoint.Spend(type->GetSize(), type->GetName()))
            made = type->GetEngine()->CreateBareScriptObject(type);
    } else if (LmIsFunctionType(type)) {
        if (checkpoint.Spend(kSmallObjectBytes, "functions"))
            made = CreateFunction(checkpoint, type);
    } else if (LmIsScriptContainer(type, "array") || LmIsScriptContainer(type, "dictionary") ||
               LmIsScriptContainer(type, "string")) {
        // Their elements and entries are paid for by the bytes that hold them.
        if (lmSaveStateFactory factory = LmSaveStateFactoryOf(host, type))
            made = checkpoint.Spend(kSmallObjectBytes, type->GetName()) ? factory(checkpoint, type) : nullptr;
    } else if (type->GetEngine() != host->GetEngine()) {
        // The plug-in engine's other registered types are never written (its
        // mirrors of game classes are the game's linked objects): none is made
        // from a state, whatever its name.
    } else {
        if (lmSaveStateFactory factory = LmSaveStateFactoryOf(host, type))
            made = factory(checkpoint, type);
    }
    if (made)
        checkpoint.SetAllocatedType(type);
    else
        checkpoint.NoteFault(std::string("its record names the type ") + type->GetName() +
                             ", of which a state makes nothing");
    return made;
}

bool LoadScriptValueObject(void* object, lmCheckpoint& checkpoint)
{
    asITypeInfo* type = RecordType(checkpoint);
    return type && LoadScriptValue(object, checkpoint, type);
}

bool LoadScriptValue(void* object, lmCheckpoint& checkpoint, asITypeInfo* type)
{
    lmScript* host = checkpoint.GetScriptHost();
    if (!object || !type || !host)
        return false;
    host->InitCheckpointTypes();
    if (LmIsScriptClass(type))
        return LoadScriptObject(checkpoint, static_cast<asIScriptObject*>(object), type);
    if (LmIsFunctionType(type))
        return LoadFunction(checkpoint, static_cast<asIScriptFunction*>(object));
    if (LmIsScriptContainer(type, "array"))
        return LoadArray(checkpoint, static_cast<CScriptArray*>(object), type);
    if (LmIsScriptContainer(type, "dictionary"))
        return LoadDictionary(checkpoint, static_cast<CScriptDictionary*>(object), type->GetEngine());
    if (LmIsScriptContainer(type, "string"))
        return checkpoint.read(*static_cast<std::string*>(object));
    return LoadRow(checkpoint, object, type);
}

bool FinalizeAddReferences(void* object, lmCheckpoint& checkpoint)
{
    asITypeInfo* type = RecordType(checkpoint);
    if (!type)
        return false;
    // Engine objects stored plain pointers while they were read; now they
    // take their references.
    if ((type->GetFlags() & asOBJ_REF) && LmSaveStateRowOf(checkpoint.GetScriptHost(), type))
        static_cast<lmRefCounted*>(object)->AddAllReferences();
    return true;
}

bool FinalizeReleaseCreationReference(void* object, lmCheckpoint& checkpoint)
{
    asITypeInfo* type = RecordType(checkpoint);
    lmCheckpointEntry* entry = checkpoint.GetCurrentEntry();
    if (!type || !entry)
        return false;
    // A value no slot took is freed here; one that a slot took is its own.
    if (!(type->GetFlags() & asOBJ_VALUE) || lmCheckpoint::Claim(*entry))
        type->GetEngine()->ReleaseScriptObject(object, type);
    return true;
}
