/*
 * Holds the references that keep a view's root and parent value alive, and finds the viewed object
 * by going up through the parent values. Views rooted in the plug-in engine are also listed in a
 * locked set, through which CutViewsOf makes them let go. Per-thread counters bound the recursion,
 * one for resolving and one for finalising.
 */
#include "plugins/lmGenericContainer.h"

#include "plugins/lmGenericValue.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

#include <mutex>
#include <set>
#include <vector>

namespace {

// Views whose root is a plug-in object, cut before the plug-in engine goes.
std::mutex& ViewsLock()
{
    static std::mutex lock;
    return lock;
}

// The set holds bare pointers without references, so a view must leave it before it is destroyed.
std::set<lmGenericContainer*>& PluginViews()
{
    static std::set<lmGenericContainer*> views;
    return views;
}

thread_local int t_resolving = 0;
thread_local int t_finalizing = 0;

} // namespace

lmGenericContainer::lmGenericContainer(asIScriptObject* r, lmGenericValue* p, bool all, bool deref)
    : allProperties(all), root(r), parent(p), derefParent(deref), engine(r ? r->GetEngine() : nullptr)
{
    if (root)
        root->AddRef();
    if (parent)
        parent->AddRef();
    // The null test matters: without a root and without a plug-in engine the two pointers would
    // compare equal.
    if (engine && engine == lmScriptApi::GetEngine())
        Track(true);
}

// Fills from a state: no owner, no value view, nothing resolved yet.
lmGenericContainer::lmGenericContainer(lmCheckpoint&) {}

lmGenericContainer::~lmGenericContainer()
{
    ReleaseAllReferences();
}

void lmGenericContainer::Track(bool add)
{
    std::lock_guard<std::mutex> hold(ViewsLock());
    if (add)
        PluginViews().insert(this);
    else
        PluginViews().erase(this);
    tracked = add;
}

void lmGenericContainer::EnumRefs(lmEnumContext* ctx)
{
    if (IsAddContext(ctx))
        DoFinalization();
    EnumObject(ctx, root);
    EnumObject(ctx, parent);
    // Clearing the pointers keeps a second release pass from giving the same references back
    // twice.
    if (IsReleaseContext(ctx)) {
        root = nullptr;
        parent = nullptr;
        if (tracked)
            Track(false);
    }
}

void lmGenericContainer::Unload()
{
    ReleaseAllReferences();
}

void lmGenericContainer::CutViewsOf(asIScriptEngine* e)
{
    // Views are collected under the lock but cut after it is freed: a release pass calls Track,
    // which takes the same non-recursive mutex and would deadlock.
    std::vector<lmGenericContainer*> views;
    {
        std::lock_guard<std::mutex> hold(ViewsLock());
        for (lmGenericContainer* v : PluginViews())
            if (v->engine == e) {
                v->AddRef();
                views.push_back(v);
            }
    }
    // Releasing one view may release others through their parents: each is
    // held here until its own cut.
    for (lmGenericContainer* v : views) {
        v->ReleaseAllReferences();
        v->Release();
    }
}

// The count rises even when the bound is passed, because the destructor lowers it in either case.
// With 512 guards alive on a thread, the next one tests false.
lmGenericContainer::DepthGuard::DepthGuard(bool finalizing)
    : counter(finalizing ? t_finalizing : t_resolving), within(++counter <= kMaxViewDepth)
{
}

lmGenericContainer::DepthGuard::~DepthGuard()
{
    --counter;
}

bool lmGenericContainer::TakeParentKind(int32_t byValue, int32_t byHandle)
{
    if (!parent)
        return true;
    // The parent must be finalised first, since its type code decides what follows. For an array
    // view, 8 means the array itself and 11 a handle to it.
    parent->DoFinalization();
    const int32_t code = parent->GetTypeId();
    if (code != byValue && code != byHandle)
        return false;
    derefParent = code == byHandle;
    // A derived view lists what the view it came from lists.
    if (lmGenericContainer* above = parent->GetContainer())
        allProperties = above->GetAllProperties();
    return true;
}

void* lmGenericContainer::ResolveTarget() const
{
    if (!parent)
        return root;
    if (!root)
        return nullptr;
    DepthGuard guard;
    if (!guard)
        return nullptr;
    void* at = parent->Address();
    if (!at)
        return nullptr;
    // For a handle, the address is that of the handle variable, so one more read gives the object,
    // or null when the handle is null.
    return derefParent ? *static_cast<void**>(at) : at;
}
