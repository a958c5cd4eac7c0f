#pragma once
// Walks a graph of script values breadth first, children in member order
// (members, elements, dictionary entries by key, delegates' objects, engine
// objects through their own reference walks), so that two graphs of one
// shape are visited in the same order; records each object with its
// reference count, and the plain functions met, which are shared by design.
#include "core/lmRefCounted.h"

#include <angelscript.h>
#include <gtest/gtest.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace twfork {

struct Visit {
    const void* object;
    std::string kind;
    int count;
};

class GraphWalk {
public:
    explicit GraphWalk(asIScriptEngine* e) : engine(e) {}

    void Walk(asIScriptObject* root)
    {
        Enqueue(root, root->GetObjectType());
        while (!queue.empty()) {
            const auto next = queue.front();
            queue.pop_front();
            VisitOne(next.first, next.second);
        }
    }

    std::vector<Visit> visits;
    std::set<const void*> objects;
    std::vector<const void*> functions;

private:
    void Enqueue(void* object, asITypeInfo* type)
    {
        if (object && objects.insert(object).second)
            queue.emplace_back(object, type);
    }

    void EnqueueSlot(void* at, int typeId)
    {
        asITypeInfo* type = engine->GetTypeInfoById(typeId);
        if (!type || (type->GetFlags() & asOBJ_ENUM))
            return;
        Enqueue((typeId & asTYPEID_OBJHANDLE) ? *static_cast<void**>(at) : at, type);
    }

    // A registered reference type other than the add-ons' containers.
    static bool IsEngineObject(asITypeInfo* type)
    {
        const std::string name = type->GetName();
        return (type->GetFlags() & asOBJ_REF) && !(type->GetFlags() & (asOBJ_SCRIPT_OBJECT | asOBJ_FUNCDEF)) &&
               name != "array" && name != "dictionary";
    }

    void VisitOne(void* object, asITypeInfo* type)
    {
        const asDWORD flags = type ? type->GetFlags() : 0;
        if (!type || IsEngineObject(type)) {
            auto* counted = static_cast<lmRefCounted*>(object);
            visits.push_back({object, "engine", counted->GetRefCount()});
            counted->EnumRefsApp([&](void* held, bool isEngine) {
                Enqueue(held, isEngine ? nullptr : static_cast<asIScriptObject*>(held)->GetObjectType());
            });
        } else if (flags & asOBJ_SCRIPT_OBJECT) {
            auto* o = static_cast<asIScriptObject*>(object);
            o->AddRef();
            visits.push_back({object, type->GetName(), o->Release()});
            for (asUINT i = 0; i < o->GetPropertyCount(); ++i) {
                const int typeId = o->GetPropertyTypeId(i);
                // Values kept inside the object are part of it.
                if (!(typeId & asTYPEID_OBJHANDLE) && o->GetAddressOfProperty(i) == o->GetAddressOfProperty(i, false))
                    continue;
                EnqueueSlot(o->GetAddressOfProperty(i), typeId);
            }
        } else if (flags & asOBJ_FUNCDEF) {
            auto* f = static_cast<asIScriptFunction*>(object);
            if (f->GetFuncType() != asFUNC_DELEGATE) {
                objects.erase(object);  // shared, by design
                functions.push_back(object);
                return;
            }
            f->AddRef();
            visits.push_back({object, "delegate", int(f->Release())});
            Enqueue(f->GetDelegateObject(), f->GetDelegateObjectType());
        } else if (std::string(type->GetName()) == "array") {
            auto* a = static_cast<CScriptArray*>(object);
            visits.push_back({object, "array", a->GetRefCount()});
            if (a->GetElementTypeId() & asTYPEID_MASK_OBJECT)
                for (asUINT i = 0; i < a->GetSize(); ++i)
                    EnqueueSlot(a->At(i), a->GetElementTypeId());
        } else if (std::string(type->GetName()) == "dictionary") {
            auto* d = static_cast<CScriptDictionary*>(object);
            visits.push_back({object, "dictionary", d->GetRefCount()});
            std::vector<std::string> keys;
            for (auto it = d->begin(); it != d->end(); it++)
                keys.push_back(it.GetKey());
            std::sort(keys.begin(), keys.end());
            for (const std::string& key : keys) {
                const CScriptDictValue* v = (*static_cast<const CScriptDictionary*>(d))[key];
                if (v->GetTypeId() & asTYPEID_MASK_OBJECT)
                    EnqueueSlot(const_cast<void*>(v->GetAddressOfValue()), v->GetTypeId());
            }
        } else {  // a value held through a pointer
            visits.push_back({object, type->GetName(), 0});
        }
    }

    asIScriptEngine* engine;
    std::deque<std::pair<void*, asITypeInfo*>> queue;
};

// Walks both graphs and expects them apart and counted alike; returns how
// many objects each has.
inline size_t ExpectApart(asIScriptEngine* engine, asIScriptObject* source, asIScriptObject* copy)
{
    GraphWalk from(engine), to(engine);
    from.Walk(source);
    to.Walk(copy);
    EXPECT_EQ(from.visits.size(), to.visits.size());
    for (size_t i = 0; i < from.visits.size() && i < to.visits.size(); ++i) {
        SCOPED_TRACE(std::to_string(i) + ": " + from.visits[i].kind);
        EXPECT_EQ(from.visits[i].kind, to.visits[i].kind);
        EXPECT_EQ(from.visits[i].count, to.visits[i].count) << "references";
        EXPECT_EQ(0u, from.objects.count(to.visits[i].object)) << "met in both graphs";
    }
    EXPECT_EQ(from.functions, to.functions);
    return from.visits.size();
}

} // namespace twfork
