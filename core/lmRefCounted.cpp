/*
 * Counts references and walks the ones an object holds. Each walk fills an lmEnumContext with one
 * action and passes it to the virtual EnumRefs; EnumObject then applies that action to a
 * reference, through the installed hooks for script objects.
 */
#include "core/lmRefCounted.h"

lmScriptObjectHooks lmRefCounted::s_scriptHooks;

int lmRefCounted::AddRef()
{
    // Clearing the flag shows the collector that the object was touched since it was set.
    gcFlag.store(0, std::memory_order_relaxed);
    return count.fetch_add(1) + 1;
}

bool lmRefCounted::TryAddRef()
{
    int32_t now = count.load();
    while (now > 0) {
        // A failed exchange reloads now, so the loop ends once another thread has brought the
        // count to 0.
        if (count.compare_exchange_weak(now, now + 1)) {
            gcFlag.store(0, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

int lmRefCounted::Release()
{
    gcFlag.store(0, std::memory_order_relaxed);
    const int now = count.fetch_sub(1) - 1;
    if (now == 0)
        delete this;
    // Returns the local copy, since the object may be deleted by here.
    return now;
}

void lmRefCounted::ReleaseAllReferences()
{
    if (released)
        return;
    // Set before the walk, so a cycle leading back here during the releases returns at once.
    released = 1;
    lmEnumContext ctx;
    ctx.release = true;
    EnumRefs(&ctx);
}

void lmRefCounted::AddAllReferences()
{
    lmEnumContext ctx;
    ctx.add = true;
    EnumRefs(&ctx);
}

void lmRefCounted::EnumRefsForGC(asIScriptEngine* engine)
{
    if (released)
        return;
    lmEnumContext ctx;
    ctx.gc = engine;
    EnumRefs(&ctx);
}

void lmRefCounted::EnumRefsApp(std::function<void(void*, bool)> callback)
{
    if (released)
        return;
    lmEnumContext ctx;
    ctx.app = &callback;
    EnumRefs(&ctx);
}

void lmRefCounted::EnumObject(lmEnumContext* ctx, asIScriptObject* object)
{
    if (!object)
        return;
    if (ctx->gc && s_scriptHooks.gcEnumCallback)
        s_scriptHooks.gcEnumCallback(ctx->gc, object);
    if (ctx->add && s_scriptHooks.addRef)
        s_scriptHooks.addRef(object);
    // The flag tells the callback the pointer's kind: false for a script object, true for an
    // lmRefCounted.
    if (ctx->app)
        (*ctx->app)(object, false);
    if (ctx->release && s_scriptHooks.release)
        s_scriptHooks.release(object);
}

void lmRefCounted::EnumObject(lmEnumContext* ctx, lmRefCounted* object)
{
    if (!object)
        return;
    if (ctx->gc && s_scriptHooks.gcEnumCallback)
        s_scriptHooks.gcEnumCallback(ctx->gc, object);
    if (ctx->add)
        object->AddRef();
    if (ctx->app) {
        // The callback runs before a release that may delete the object.
        (*ctx->app)(object, true);
    }
    if (ctx->release)
        object->Release();
}
