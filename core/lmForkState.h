#pragma once
// One in-memory fork of the game ("fork_object"): the copy of everything a
// script reaches from one object, made directly from the live objects
// without bytes in between.
//
// The state keeps the object map (source address to copy; a copy is entered
// the moment it exists, before anything is copied into it, so that cycles and
// shared objects give one copy each; the map holds no references) and the
// kept list (one extra reference on every engine object a class fork fills,
// so that no half-built copy is freed while the walk goes on; all released
// when the fork ends).
//
// The checkpoint base only carries the engine and the script host and is
// what the classes' empty-object constructors take; a fork reads and writes
// no bytes.
//
// Script values (script objects, arrays, dictionaries, strings, delegates,
// value objects) are forked by the walk that the script side provides
// (ForkObject). A class fork takes its copy through lmClassFork (core/lmClassFork.h).
//
// A fork fails as a whole: Fail records the first reason and everything made
// so far is freed by the caller of the walk; actions on the source that must
// only happen when the fork succeeds wait in OnSuccess.
//
// Copies that no reference counts (segments, regions, the streaming state,
// the replay, the collision region) belong to one owner each. One may be made
// before its owner's copy exists (an entity reaches its segment before the
// scene's windows do): it is noted as unowned until its owner takes it
// (Owned). A failed fork deletes those still unowned; a fork that would
// leave one fails.
#include "core/lmCheckpoint.h"

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class asIScriptObject;
class asITypeInfo;
class lmRefCounted;

class lmForkState : public lmCheckpoint {
public:
    // Nested class forks deeper than this fail the fork instead of running
    // the thread out of stack (script values never nest: the walk works them
    // off a stack of its own). Chains of generic views are what nests: two
    // class forks a view, so this cuts a chain at about 256 views, well
    // inside the 512 below its root at which a view stops resolving.
    static constexpr int kMaxNesting = 512;

    lmForkState(lmEngineFrame* engine, lmScript* host);
    virtual ~lmForkState();
    lmForkState(const lmForkState&) = delete;
    lmForkState& operator=(const lmForkState&) = delete;

    // ---- the object map ----
    // The copy of a source object, or null when it has none yet.
    void* Find(const void* source) const;
    // Enters a copy (before it is filled).
    void Enter(const void* source, void* copy);
    std::size_t GetMapSize() const { return objects.size(); }

    // ---- the kept list ----
    // Adds one reference to the copy, released when the fork ends.
    void Keep(lmRefCounted* copy);
    // Releases every kept reference in the order they were taken.
    void ReleaseKept();

    // ---- script values, through the walk of the script side ----
    // The copy of a script value of the given declared type, found or made,
    // with one reference for the caller (reference types). A new copy may be
    // filled later: call Complete when the caller needs its contents now.
    virtual void* ForkObject(void* object, asITypeInfo* type) = 0;
    // Fills the copy of the source now if its filling is still to come.
    virtual void Complete(const void* source) = 0;

    // ---- copies that no reference counts ----
    template <class T>
    void MadeUnowned(T* copy)
    {
        unowned[copy] = [](void* made) { delete static_cast<T*>(made); };
    }
    void Owned(const void* copy) { unowned.erase(copy); }
    // Deletes every copy still without an owner (a failed fork).
    void DeleteUnowned();
    std::size_t GetUnownedCount() const { return unowned.size(); }

    // ---- copies of script types, as the fork's allocators make them ----
    // An empty object of the registered type, made and announced to the
    // collector as the allocator of its row makes it, with its creation
    // reference; null (and the fork failed) when the type has none.
    virtual void* MakeCopy(const char* scriptType) = 0;

    // ---- failure and the end ----
    // Fails the fork; the first reason is the one reported.
    void Fail(const std::string& reason);
    bool HasFailed() const { return failed; }
    const std::string& GetFailure() const { return failure; }
    // Runs after the whole graph is copied, and only then.
    void OnSuccess(std::function<void()> action);
    void RunSuccessActions();
    // Asked once the whole graph is copied, before the success actions: a
    // check that answers false fails the fork with its reason.
    void AddCheck(std::function<bool()> check, std::string reason);
    void RunChecks();

    // Nesting of class forks: Enter false (and the fork failed) when too deep.
    bool EnterNesting();
    void LeaveNesting() { --nesting; }

protected:
    struct Entry {
        void* copy = nullptr;
        // The walk's bookkeeping: the type a script value was made as (null
        // for class forks' copies and shared functions) and where its
        // filling waits on the walk's stack.
        asITypeInfo* type = nullptr;
        std::size_t pending = kNotPending;
    };
    static constexpr std::size_t kNotPending = ~std::size_t(0);

    // Node-based: an entry stays where it is while others are added.
    std::unordered_map<const void*, Entry> objects;

private:
    std::vector<lmRefCounted*> kept;
    std::vector<std::function<void()>> successActions;
    std::vector<std::pair<std::function<bool()>, std::string>> checks;
    std::unordered_map<const void*, void (*)(void*)> unowned;
    std::string failure;
    bool failed = false;
    int nesting = 0;
};

// The free form of the walk's entry, for class forks.
inline void* ForkObject(lmForkState& state, void* object, asITypeInfo* type)
{
    return state.ForkObject(object, type);
}
