#include "savestate/lmSaveStateHolding.h"

#include "core/lmCheckpoint.h"
#include "core/lmRefCounted.h"
#include "savestate/lmSaveStateKind.h"
#include "savestate/lmScriptValueTypes.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// A walk over the references of the load's script values, from the root.
// Only objects the load made are entered (nothing it made is held by an
// object it did not make); each is walked once, so the walk costs what the
// state's references are.
class HeldWalk {
public:
    explicit HeldWalk(lmCheckpoint& checkpoint) : host(checkpoint.GetScriptHost())
    {
        for (const lmCheckpointEntry& e : checkpoint.GetEntries())
            if (e.object && e.kind == kSaveStateScriptValue && e.type)
                made.emplace(e.object, static_cast<asITypeInfo*>(const_cast<void*>(e.type)));
    }

    std::unordered_set<const void*> From(const void* root)
    {
        Reach(root);
        while (!pending.empty()) {
            const std::pair<void*, asITypeInfo*> next = pending.back();
            pending.pop_back();
            Enumerate(next.first, next.second);
        }
        return std::move(held);
    }

private:
    void Reach(const void* object)
    {
        auto found = made.find(object);
        if (found != made.end() && held.insert(object).second)
            pending.emplace_back(const_cast<void*>(object), found->second);
    }

    // The references an object counts, as its kind keeps them.
    void Enumerate(void* object, asITypeInfo* type)
    {
        if (LmIsScriptClass(type)) {
            Members(static_cast<asIScriptObject*>(object));
        } else if (LmIsFunctionType(type)) {
            auto* function = static_cast<asIScriptFunction*>(object);
            if (function->GetFuncType() == asFUNC_DELEGATE)
                Reach(function->GetDelegateObject());
        } else if (LmIsScriptContainer(type, "array")) {
            Elements(static_cast<CScriptArray*>(object));
        } else if (LmIsScriptContainer(type, "dictionary")) {
            Entries(static_cast<CScriptDictionary*>(object), type->GetEngine());
        } else if ((type->GetFlags() & asOBJ_REF) && LmSaveStateRowOf(host, type)) {
            // An engine object: what it reports to the collector.
            static_cast<lmRefCounted*>(object)->EnumRefsApp([this](void* reference, bool) { Reach(reference); });
        }
    }

    void Members(asIScriptObject* object)
    {
        for (asUINT i = 0; i < object->GetPropertyCount(); ++i) {
            const int typeId = object->GetPropertyTypeId(i);
            if (!(typeId & asTYPEID_MASK_OBJECT))
                continue;
            void* slot = object->GetAddressOfProperty(i, false);
            if (typeId & asTYPEID_OBJHANDLE)
                Reach(*static_cast<void**>(slot));
            else if (void* kept = object->GetAddressOfProperty(i, true); kept != slot)
                Reach(kept);
            // A value kept in the slot holds no counted reference.
        }
    }

    void Elements(CScriptArray* array)
    {
        if (!(array->GetElementTypeId() & asTYPEID_MASK_OBJECT))
            return;
        // Every object element is kept through a pointer of the array.
        void** slots = static_cast<void**>(array->GetBuffer());
        for (asUINT i = 0; i < array->GetSize(); ++i)
            Reach(slots[i]);
    }

    void Entries(CScriptDictionary* dictionary, asIScriptEngine* engine)
    {
        for (CScriptDictionary::CIterator it = dictionary->begin(); it != dictionary->end(); it++) {
            const int typeId = it.GetTypeId();
            if (!(typeId & asTYPEID_MASK_OBJECT))
                continue;
            const void* value = it.GetAddressOfValue();
            if (typeId & asTYPEID_OBJHANDLE) {
                Reach(*static_cast<void* const*>(value));
            } else if (asITypeInfo* type = engine->GetTypeInfoById(typeId); LmIsScriptClass(type)) {
                // An object the dictionary owns, made by the load inline.
                Members(static_cast<asIScriptObject*>(const_cast<void*>(value)));
            }
        }
    }

    lmScript* host;
    std::unordered_map<const void*, asITypeInfo*> made;
    std::unordered_set<const void*> held;
    std::vector<std::pair<void*, asITypeInfo*>> pending;
};

} // namespace

std::unordered_set<const void*> LmHeldFromRoot(lmCheckpoint& checkpoint)
{
    return HeldWalk(checkpoint).From(checkpoint.rootObject);
}
