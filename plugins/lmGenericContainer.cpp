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

std::set<lmGenericContainer*>& PluginViews()
{
    static std::set<lmGenericContainer*> views;
    return views;
}

} // namespace

lmGenericContainer::lmGenericContainer(asIScriptObject* r, lmGenericValue* p, bool all, bool deref)
    : allProperties(all), root(r), parent(p), derefParent(deref), engine(r ? r->GetEngine() : nullptr)
{
    if (root)
        root->AddRef();
    if (parent)
        parent->AddRef();
    if (engine && engine == lmScriptApi::GetEngine())
        Track(true);
}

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

void* lmGenericContainer::ResolveTarget() const
{
    if (!parent)
        return root;
    if (!root)
        return nullptr;
    void* at = parent->Address();
    if (!at)
        return nullptr;
    return derefParent ? *static_cast<void**>(at) : at;
}
