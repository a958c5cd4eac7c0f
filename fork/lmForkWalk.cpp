/*
 * Copies a graph of script objects, keeping its shape: an object reached twice gets one copy, and
 * cycles close on the copies. ForkObject makes or finds the empty copy and queues its filling; Run
 * takes the fills off a stack, and each may queue more. The objects map links a source to its copy
 * and to its place on that stack. The first failure stops further work, and Finish, called after
 * Run, either hands over the root's copy or releases what was made. Sources are read when their
 * fill runs, so they must stay alive and unchanged until then.
 */
#include "fork/lmForkWalk.h"

#include "savestate/lmScriptValueTypes.h"
#include "script/lmScript.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool IsScriptClass(const asITypeInfo* type)
{
    return (type->GetFlags() & asOBJ_SCRIPT_OBJECT) != 0;
}

// A script object's references go through the object itself: a handle may
// be declared as a base class or an interface of it.
void AddRefCopy(void* copy, asITypeInfo* type)
{
    if (IsScriptClass(type))
        static_cast<asIScriptObject*>(copy)->AddRef();
    else
        type->GetEngine()->AddRefScriptObject(copy, type);
}

// Gives back one reference, whether AddRefCopy took it or a new copy came with it; the test must
// match the one in AddRefCopy.
void ReleaseCopy(void* copy, asITypeInfo* type)
{
    if (IsScriptClass(type))
        static_cast<asIScriptObject*>(copy)->Release();
    else
        type->GetEngine()->ReleaseScriptObject(copy, type);
}

} // namespace

// The host's InitForkState must have run before the walk looks anything up in the tables. Without
// a registered lm_linked_object, plug-in objects fail as types that cannot be allocated.
lmForkWalk::lmForkWalk(lmEngineFrame* engine, lmScript* host)
    : lmForkState(engine, host), tables(host->forkTables), main(host->GetEngine())
{
    linkedObjectType = main ? main->GetTypeInfoByName("lm_linked_object") : nullptr;
}

int lmForkWalk::KeyOf(asITypeInfo* type) const
{
    // InitForkState masks type ids in the same way when it fills the tables; the two must agree or
    // no row is found.
    return type->GetTypeId() & lmForkTables::kSequenceMask;
}

void lmForkWalk::Unknown(const char* what, asITypeInfo* type)
{
    Fail(std::string("Unknown type to ") + what + ": " + type->GetName());
}

bool lmForkWalk::CanCopy(asITypeInfo* type) const
{
    if (!type)
        return false;
    if (IsScriptClass(type) || (type->GetFlags() & asOBJ_FUNCDEF))
        return true;
    if (LmIsScriptContainer(type, "array") || LmIsScriptContainer(type, "dictionary") ||
        LmIsScriptContainer(type, "string"))
        return true;
    // Only the main engine's sequence numbers key the table: another
    // engine's type could share a number with an unrelated row.
    return type->GetEngine() == main && tables.copies.count(KeyOf(type)) != 0;
}

// The result carries one reference that the caller owns. Null means either a null source or a
// failed fork, so a caller that must tell them apart checks the source. Only the first meeting
// queues a fill.
void* lmForkWalk::ForkObject(void* object, asITypeInfo* type)
{
    if (!object || !type || HasFailed())
        return nullptr;
    bool isNew = false;
    Entry* entry = nullptr;
    void* copy = Allocate(object, type, isNew, entry);
    if (copy && isNew)
        Queue(object, copy, type, entry);
    return copy;
}

// Returns the copy with a reference for the caller and changes type to the one the copy was made
// as, which the fill and the release must use. The found entry is held across a nested call for a
// delegate's target, so the map must not move its entries when it grows.
void* lmForkWalk::Allocate(void* object, asITypeInfo*& type, bool& isNew, Entry*& entry)
{
    isNew = false;
    Entry& found = objects[object];
    entry = &found;
    if (found.copy) {
        AddRefCopy(found.copy, type);
        return found.copy;
    }
    asIScriptEngine* engine = type->GetEngine();
    const asDWORD flags = type->GetFlags();
    void* copy = nullptr;
    if (flags & asOBJ_SCRIPT_OBJECT) {
        // The object's own class: a handle may be declared as a base class.
        type = static_cast<asIScriptObject*>(object)->GetObjectType();
        copy = engine->CreateBareScriptObject(type);
    } else if (flags & asOBJ_TEMPLATE) {
        copy = CScriptArray::Create(type);
    } else if (flags & asOBJ_FUNCDEF) {
        return AllocateFunction(object, type, found);
    } else if (LmIsScriptContainer(type, "dictionary")) {
        copy = CScriptDictionary::Create(engine);
    } else if (flags & asOBJ_VALUE) {
        if (!CanCopy(type)) {
            Unknown("copy", type);
            return nullptr;
        }
        copy = engine->CreateScriptObject(type);
    } else {
        // Every registered class of the plug-in engine is a linked object.
        if (engine != main && linkedObjectType)
            type = linkedObjectType;
        const int key = KeyOf(type);
        const auto allocator = type->GetEngine() == main ? tables.allocators.find(key) : tables.allocators.end();
        if (allocator == tables.allocators.end()) {
            // Only the wording depends on this: a type whose row lacks functions fails as one to
            // copy, a type without a row as one to allocate.
            Unknown(tables.listed.count(key) && type->GetEngine() == main ? "copy" : "allocate", type);
            return nullptr;
        }
        copy = allocator->second(*this, type);
    }
    if (!copy) {
        Fail(std::string("Cannot make a copy of ") + type->GetName());
        return nullptr;
    }
    // Entered before any member is filled. If A and B hold each other, filling B finds A's copy
    // here and takes a reference instead of making a second A.
    found.copy = copy;
    found.type = type;
    isNew = true;
    return copy;
}

// Leaves isNew false in Allocate, so a function is never queued for filling: a delegate is
// complete once it is bound to the copy of its target, and only that target may need a fill.
void* lmForkWalk::AllocateFunction(void* object, asITypeInfo* type, Entry& entry)
{
    auto* function = static_cast<asIScriptFunction*>(object);
    if (function->GetFuncType() != asFUNC_DELEGATE) {
        // Functions are shared, never copied.
        function->AddRef();
        entry.copy = function;
        return function;
    }
    void* target = function->GetDelegateObject();
    asITypeInfo* targetType = function->GetDelegateObjectType();
    void* targetCopy = nullptr;
    bool targetNew = false;
    Entry* targetEntry = nullptr;
    if (target && targetType) {
        targetCopy = Allocate(target, targetType, targetNew, targetEntry);
        if (!targetCopy)
            return nullptr;
    }
    asIScriptFunction* copy = type->GetEngine()->CreateDelegate(function->GetDelegateFunction(), targetCopy);
    // Entered before its object is filled: the object may hold this very
    // delegate, and must then find this copy rather than make a second.
    entry.copy = copy;
    entry.type = copy ? type : nullptr;
    if (targetNew)
        Queue(target, targetCopy, targetType, targetEntry);
    if (targetCopy)
        ReleaseCopy(targetCopy, targetType);  // the delegate holds its own
    if (!copy)
        Fail(std::string("Cannot make a copy of ") + type->GetName());
    return copy;
}

// Makes an empty object by its script name for a caller that fills it: it has no source, so it is
// neither entered in the map nor queued.
void* lmForkWalk::MakeCopy(const char* scriptType)
{
    if (HasFailed())
        return nullptr;
    asITypeInfo*& type = namedTypes[scriptType];
    if (!type && main)
        type = main->GetTypeInfoByName(scriptType);
    if (!type) {
        Fail(std::string("Unknown type to allocate: ") + scriptType);
        return nullptr;
    }
    const auto allocator = tables.allocators.find(KeyOf(type));
    if (allocator == tables.allocators.end()) {
        Unknown("allocate", type);
        return nullptr;
    }
    void* copy = allocator->second(*this, type);
    if (!copy)
        Fail(std::string("Cannot make a copy of ") + scriptType);
    return copy;
}

// The entry remembers an index, not an address, because the stack may move as it grows. A null
// entry marks a fill that Complete cannot find.
void lmForkWalk::Queue(const void* source, void* destination, asITypeInfo* type, Entry* entry)
{
    stack.push_back(Fill{source, destination, type, entry});
    if (entry)
        entry->pending = stack.size() - 1;
}

void lmForkWalk::RunFill(const Fill& fill)
{
    if (fill.entry)
        fill.entry->pending = kNotPending;
    // Fills queued by this copy lie above the mark. With one older fill below, members A, B, C
    // arrive at 1, 2, 3 and are reversed to C, B, A, so A is popped first and its own members come
    // before B. The move makes the remembered indexes stale: A's goes from 1 to 3.
    const std::size_t mark = stack.size();
    Copy(fill.source, fill.destination, fill.type);
    // Queued in member order, run in member order.
    std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
    for (std::size_t i = mark; i < stack.size(); ++i)
        if (stack[i].entry)
            stack[i].entry->pending = i;
}

void lmForkWalk::Run()
{
    while (!stack.empty() && !HasFailed()) {
        // Taken by value, since RunFill can push and so move the stack. Working from a stack lets
        // a long chain of objects run without deep recursion.
        const Fill next = stack.back();
        stack.pop_back();
        if (next.type)
            RunFill(next);
    }
}

// Fills a waiting object ahead of its turn, for a caller that needs its contents now. Objects it
// holds by pointer may still be empty afterwards. A source not yet met, already filled or being
// filled is left alone.
void lmForkWalk::Complete(const void* source)
{
    const auto found = objects.find(source);
    if (found == objects.end() || found->second.pending == kNotPending || HasFailed())
        return;
    Fill& waiting = stack[found->second.pending];
    const Fill now = waiting;
    // The slot is blanked rather than erased, so the indexes of other waiting fills stay right.
    waiting.type = nullptr;  // Run skips it
    waiting.entry = nullptr;
    RunFill(now);
}

// Fills a destination that already exists. Functions do not get here, and only the table lookup at
// the end is limited to the main engine's types.
void lmForkWalk::Copy(const void* source, void* destination, asITypeInfo* type)
{
    if (HasFailed())
        return;
    if (IsScriptClass(type)) {
        CopyScriptObject(source, destination);
    } else if (LmIsScriptContainer(type, "array")) {
        CopyArray(source, destination);
    } else if (LmIsScriptContainer(type, "dictionary")) {
        CopyDictionary(source, destination, type->GetEngine());
    } else if (LmIsScriptContainer(type, "string")) {
        *static_cast<std::string*>(destination) = *static_cast<const std::string*>(source);
    } else {
        const auto row = type->GetEngine() == main ? tables.copies.find(KeyOf(type)) : tables.copies.end();
        if (row == tables.copies.end())
            Unknown("copy", type);
        else
            row->second(*this, source, destination);
    }
}

// Both objects are of the same class, so a property index means the same member in each.
void lmForkWalk::CopyScriptObject(const void* source, void* destination)
{
    auto* from = static_cast<asIScriptObject*>(const_cast<void*>(source));
    auto* to = static_cast<asIScriptObject*>(destination);
    asIScriptEngine* engine = from->GetEngine();
    const asUINT count = from->GetPropertyCount();
    for (asUINT i = 0; i < count && !HasFailed(); ++i) {
        const int typeId = from->GetPropertyTypeId(i);
        // The slots themselves, never what a slot points at.
        void* slot = from->GetAddressOfProperty(i, false);
        void* target = to->GetAddressOfProperty(i, false);
        const int bytes = LmPrimitiveBytes(typeId);
        if (bytes >= 0) {
            std::memcpy(target, slot, std::size_t(bytes));
            continue;
        }
        asITypeInfo* member = engine->GetTypeInfoById(typeId);
        // Objects stored behind a pointer go through the map even when declared by value, so a
        // handle elsewhere to that same member finds this copy.
        if ((typeId & asTYPEID_OBJHANDLE) || from->GetAddressOfProperty(i, true) != slot) {
            // Held by pointer: a null one stays null, as the bare copy has it.
            if (void* held = *static_cast<void**>(slot))
                *static_cast<void**>(target) = ForkObject(held, member);
        } else if (!member || (member->GetFlags() & asOBJ_ENUM)) {
            std::memcpy(target, slot, 4);
        } else {
            Copy(slot, target, member);
        }
    }
}

void lmForkWalk::CopyArray(const void* source, void* destination)
{
    auto* from = static_cast<CScriptArray*>(const_cast<void*>(source));
    auto* to = static_cast<CScriptArray*>(destination);
    const int elementId = from->GetElementTypeId();
    asITypeInfo* element = from->GetArrayObjectType()->GetEngine()->GetTypeInfoById(elementId);
    // Numbers, flags and enums hold no references, so the array's own assignment is enough.
    if (!element || (element->GetFlags() & asOBJ_ENUM)) {
        *to = *from;
        return;
    }
    const asUINT size = from->GetSize();
    // New slots stay null: each is given its element's copy below.
    to->SetNoInit(true);
    to->Resize(size);
    to->SetNoInit(false);
    if (to->GetSize() != size) {
        Fail("Cannot make a copy of an array");
        return;
    }
    // Fetched after the resize, which can replace the buffer. Object elements are stored as
    // pointers, values included, and two slots holding one object receive one copy with two
    // references.
    void** in = static_cast<void**>(from->GetBuffer());
    void** out = static_cast<void**>(to->GetBuffer());
    for (asUINT i = 0; i < size && !HasFailed(); ++i)
        out[i] = in[i] ? ForkObject(in[i], element) : nullptr;
}

void lmForkWalk::CopyDictionary(const void* source, void* destination, asIScriptEngine* engine)
{
    auto* from = static_cast<CScriptDictionary*>(const_cast<void*>(source));
    auto* to = static_cast<CScriptDictionary*>(destination);
    to->DeleteAll();
    for (CScriptDictionary::CIterator it = from->begin(); it != from->end() && !HasFailed(); it++) {
        const std::string& key = it.GetKey();
        const int typeId = it.GetTypeId();
        void* value = const_cast<void*>(it.GetAddressOfValue());
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        if (typeId & asTYPEID_OBJHANDLE) {
            void* held = *static_cast<void**>(value);
            void* copy = held ? ForkObject(held, type) : nullptr;
            // A null handle is stored as null so that its key survives; a null copy of a held
            // object means the fork has failed.
            if (held && !copy)
                return;
            to->Set(key, &copy, typeId);
            if (copy)
                ReleaseCopy(copy, type);  // the dictionary took its own
        } else if (!type || (type->GetFlags() & asOBJ_ENUM)) {
            to->Set(key, value, typeId);
        } else {
            // Held by value: a fresh object of the entry's own, outside the
            // map (nothing else can hold it).
            if (IsScriptClass(type))
                type = static_cast<asIScriptObject*>(value)->GetObjectType();
            if (!CanCopy(type)) {
                Unknown("copy", type);
                return;
            }
            void* made = (*to)[key]->AllocObject(engine, type);
            if (!made) {
                Fail(std::string("Cannot make a copy of ") + type->GetName());
                return;
            }
            // Queued without an entry, as no handle can lead to this value.
            Queue(value, made, type, nullptr);
        }
    }
}

void* lmForkWalk::Finish(void* rootCopy, asITypeInfo* rootType)
{
    // The checks can fail the fork too, hence the second test: success actions run only when all
    // is well, and the caller then owns the root's reference.
    if (!HasFailed())
        RunChecks();
    if (!HasFailed()) {
        RunSuccessActions();
        ReleaseKept();
        return rootCopy;
    }
    // Everything made hangs from the root's copy, the kept list or the
    // unowned copies, which go first: they may point at kept ones; what is
    // left in cycles goes with the collector.
    stack.clear();
    DeleteUnowned();
    if (rootCopy)
        ReleaseCopy(rootCopy, rootType);
    ReleaseKept();
    return nullptr;
}
