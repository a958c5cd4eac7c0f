#pragma once
// The walk over script values of one fork. Every copy is made (or found) at
// once and entered in the object map; filling it waits on a stack of the
// walk's own, so that a graph as deep as a long list forks without the
// thread's stack growing with it. The fills that one object's filling queues
// are run next, in the object's member order, so the copies are filled in the
// order a depth-first walk would fill them.
#include "core/lmForkState.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

class asIScriptEngine;
class asITypeInfo;
struct lmForkTables;

class lmForkWalk final : public lmForkState {
public:
    // The host's tables must be built (lmScript::InitForkState).
    lmForkWalk(lmEngineFrame* engine, lmScript* host);

    void* ForkObject(void* object, asITypeInfo* type) override;
    void Complete(const void* source) override;
    void* MakeCopy(const char* scriptType) override;
    // Fills everything still queued; stops at the first failure.
    void Run();

    // The copy of the root with its reference, once Run is done: on success
    // the actions on the source run and the kept references go; on failure
    // everything made is let go and null is returned.
    void* Finish(void* rootCopy, asITypeInfo* rootType);

    // Whether a copy of the type can be filled: a script value, or a type of
    // the main engine with its row.
    bool CanCopy(asITypeInfo* type) const;

private:
    struct Fill {
        const void* source;
        void* destination;
        asITypeInfo* type;  // null once filled out of turn
        Entry* entry;       // the map entry, null for values held by value
    };

    void* Allocate(void* object, asITypeInfo*& type, bool& isNew, Entry*& entry);
    void* AllocateFunction(void* object, asITypeInfo* type, Entry& entry);
    void Queue(const void* source, void* destination, asITypeInfo* type, Entry* entry);
    // Runs one fill, then puts the fills it queued in member order.
    void RunFill(const Fill& fill);
    void Copy(const void* source, void* destination, asITypeInfo* type);
    void CopyScriptObject(const void* source, void* destination);
    void CopyArray(const void* source, void* destination);
    void CopyDictionary(const void* source, void* destination, asIScriptEngine* engine);
    void Unknown(const char* what, asITypeInfo* type);
    int KeyOf(asITypeInfo* type) const;

    // The main engine's types that class forks made copies of, by the
    // names they gave (literals: the same text may come at two addresses).
    std::unordered_map<const char*, asITypeInfo*> namedTypes;
    const lmForkTables& tables;
    asIScriptEngine* main = nullptr;
    asITypeInfo* linkedObjectType = nullptr;
    std::vector<Fill> stack;
};
