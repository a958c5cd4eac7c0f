/*
 * Collects newly made objects in a list, each with one reference of the tracker's own, and later
 * settles the whole list at once. MoveHeapToGC passes everything to the collector; PurgeHeap first
 * compares each object's reference count with the references found inside the list, then lets go
 * of what nothing else holds. KindOf, RefCountOf and VisitRefs supply the counts and edges for
 * this. Both take the list out first, and the calling thread's tracker pointer is cleared
 * meanwhile if it is this tracker.
 */
#include "script/lmHeapTracker.h"

#include "script/lmScript.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <cstring>
#include <functional>
#include <unordered_map>

namespace {

enum class lmObjKind { Script, Array, Dictionary, Delegate, Other };

// Script classes are told by their flag, the rest by type name. Anything unrecognised becomes
// Other, whose count and references cannot be read, so one such object makes PurgeHeap keep the
// entire list.
lmObjKind KindOf(asITypeInfo* type)
{
    const asDWORD flags = type->GetFlags();
    if (flags & asOBJ_SCRIPT_OBJECT)
        return lmObjKind::Script;
    const char* name = type->GetName();
    if (!name)
        return lmObjKind::Other;
    if (std::strcmp(name, "array") == 0)
        return lmObjKind::Array;
    if (std::strcmp(name, "dictionary") == 0)
        return lmObjKind::Dictionary;
    if (std::strcmp(name, "$func") == 0)
        return lmObjKind::Delegate;
    return lmObjKind::Other;
}

// The object's reference count, or -1 when this type's count cannot be read.
int RefCountOf(void* object, lmObjKind kind)
{
    switch (kind) {
    case lmObjKind::Script: {
        auto* o = static_cast<asIScriptObject*>(object);
        // AddRef returns the count including the reference just added, so one is taken off: an
        // object with 2 holders gives 3 here and yields 2.
        const int n = o->AddRef();
        o->Release();
        return n - 1;
    }
    case lmObjKind::Array:
        return static_cast<CScriptArray*>(object)->GetRefCount();
    case lmObjKind::Dictionary:
        return static_cast<CScriptDictionary*>(object)->GetRefCount();
    case lmObjKind::Delegate: {
        auto* f = static_cast<asIScriptFunction*>(object);
        const int n = f->AddRef();
        f->Release();
        return n - 1;
    }
    default:
        return -1;
    }
}

void VisitTypedValue(void* slot, int typeId, const std::function<void(void*)>& visit)
{
    if (!(typeId & asTYPEID_MASK_OBJECT) || !slot)
        return;
    void* target = *static_cast<void**>(slot);
    if (target)
        visit(target);
}

// Calls visit for every object reference the object holds that this code
// understands; false when the type's references cannot be walked.
bool VisitRefs(void* object, lmObjKind kind, const std::function<void(void*)>& visit)
{
    switch (kind) {
    case lmObjKind::Script: {
        auto* o = static_cast<asIScriptObject*>(object);
        for (asUINT i = 0; i < o->GetPropertyCount(); ++i) {
            const int typeId = o->GetPropertyTypeId(i);
            if (typeId & asTYPEID_MASK_OBJECT) {
                asITypeInfo* t = o->GetEngine()->GetTypeInfoById(typeId);
                // Value types stored inside the object hold nothing we track.
                if ((typeId & asTYPEID_OBJHANDLE) || (t && (t->GetFlags() & asOBJ_REF)))
                    VisitTypedValue(o->GetAddressOfProperty(i, false), typeId, visit);
            }
        }
        return true;
    }
    case lmObjKind::Array: {
        auto* a = static_cast<CScriptArray*>(object);
        const int typeId = a->GetElementTypeId();
        if (!(typeId & asTYPEID_MASK_OBJECT))
            return true;
        asITypeInfo* t = a->GetArrayObjectType()->GetSubType();
        // Elements held by value have no pointers to visit. If their type is garbage collected
        // they may still hold references, so the array counts as unwalkable.
        if (!(typeId & asTYPEID_OBJHANDLE) && t && !(t->GetFlags() & asOBJ_REF))
            return !(t->GetFlags() & asOBJ_GC);
        for (asUINT i = 0; i < a->GetSize(); ++i) {
            void* e = static_cast<void**>(a->GetBuffer())[i];
            if (e)
                visit(e);
        }
        return true;
    }
    case lmObjKind::Dictionary: {
        auto* d = static_cast<CScriptDictionary*>(object);
        for (auto it = d->begin(); it != d->end(); ++it) {
            const int typeId = it.GetTypeId();
            if (typeId & asTYPEID_MASK_OBJECT) {
                const void* addr = it.GetAddressOfValue();
                // Handles are stored as the pointer; objects by their address.
                void* target = (typeId & asTYPEID_OBJHANDLE) ? *static_cast<void* const*>(addr)
                                                             : const_cast<void*>(addr);
                if (target)
                    visit(target);
            }
        }
        return true;
    }
    case lmObjKind::Delegate: {
        void* held = static_cast<asIScriptFunction*>(object)->GetDelegateObject();
        if (held)
            visit(held);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

lmHeapTracker::lmHeapTracker(asIScriptEngine* e) : engine(e) {}

lmHeapTracker::~lmHeapTracker()
{
    for (const Entry& e : TakeList())
        e.second->GetEngine()->ReleaseScriptObject(e.first, e.second);
}

void lmHeapTracker::TrackAllocation(void* object, asITypeInfo* type)
{
    if (!object || !type)
        return;
    // This reference is the 1 that PurgeHeap subtracts from each count, and it keeps the pointer
    // valid while listed.
    type->GetEngine()->AddRefScriptObject(object, type);
    objects.emplace_back(object, type);
}

std::vector<lmHeapTracker::Entry> lmHeapTracker::TakeList()
{
    std::vector<Entry> list;
    // Swapping leaves objects empty, so an allocation tracked during the caller's walk cannot
    // disturb the list being walked.
    list.swap(objects);
    return list;
}

void lmHeapTracker::MoveToGC(const Entry& e)
{
    asIScriptEngine* owner = e.second->GetEngine();
    // Announced before the release, since the tracker's reference may be the last one.
    owner->NotifyGarbageCollectorOfNewObject(e.first, e.second);
    owner->ReleaseScriptObject(e.first, e.second);
}

void lmHeapTracker::MoveHeapToGC()
{
    lmHeapTracker*& current = lmScript::s_heapTracker._get();
    lmHeapTracker* saved = current;
    // Another tracker installed on this thread is left in place.
    if (saved == this)
        current = nullptr;
    const std::vector<Entry> list = TakeList();
    for (const Entry& e : list)
        MoveToGC(e);
    if (saved == this)
        current = saved;
}

void lmHeapTracker::PurgeHeap()
{
    lmHeapTracker*& current = lmScript::s_heapTracker._get();
    lmHeapTracker* saved = current;
    if (saved == this)
        current = nullptr;
    const std::vector<Entry> list = TakeList();

    // A small mark phase: an object is kept whole when something outside the
    // tracked set holds it (its count exceeds the tracker's reference plus the
    // references from tracked objects), and so is everything it reaches.
    std::unordered_map<void*, std::size_t> index;
    // Maps each address to its list position, so a visited target outside the list is told apart
    // and ignored.
    for (std::size_t i = 0; i < list.size(); ++i)
        index.emplace(list[i].first, i);
    std::vector<lmObjKind> kinds(list.size());
    std::vector<int> inner(list.size(), 0);
    bool opaque = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        kinds[i] = KindOf(list[i].second);
        // Counts every reference, repeats included: an array holding the same object twice adds 2,
        // matching the two references it took.
        const bool walked = VisitRefs(list[i].first, kinds[i], [&](void* target) {
            auto it = index.find(target);
            if (it != index.end())
                ++inner[it->second];
        });
        if (!walked)
            opaque = true;
    }
    std::vector<bool> live(list.size(), false);
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Two objects that hold only each other have count 2 and inner 1, so 2 - 1 - 1 = 0 and
        // both are dead. One extra handle from outside gives the first 3 - 1 - 1 = 1: it is live
        // and pulls in the second through pending.
        const int count = RefCountOf(list[i].first, kinds[i]);
        // An object whose references cannot be walked may hold anything: keep all.
        if (opaque || count < 0 || count - 1 - inner[i] > 0) {
            live[i] = true;
            pending.push_back(i);
        }
    }
    while (!pending.empty()) {
        const std::size_t i = pending.back();
        pending.pop_back();
        VisitRefs(list[i].first, kinds[i], [&](void* target) {
            auto it = index.find(target);
            // The live test queues an object at most once, so cycles end.
            if (it != index.end() && !live[it->second]) {
                live[it->second] = true;
                pending.push_back(it->second);
            }
        });
    }

    // First break every dead object's references, then drop the tracker's
    // own: cycles among the dead fall apart without a collection.
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The tracker's references are still held here, so no listed object is freed while
        // another's references are being broken.
        if (!live[i])
            list[i].second->GetEngine()->ReleaseAllRefsScriptObject(list[i].first, list[i].second);
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (live[i])
            MoveToGC(list[i]);
        else
            list[i].second->GetEngine()->ReleaseScriptObject(list[i].first, list[i].second);
    }
    // Restored last, so that neither handed-over objects nor ones created by destructors during
    // the releases come back into this list.
    if (saved == this)
        current = saved;
}
