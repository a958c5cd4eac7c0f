#pragma once
// Base of every engine object that scripts can hold: an atomic count that
// starts at 1 (the creator's reference), the script collector's flag and a
// released flag, plus one virtual walk over the references the object holds.
#include "core/lmEnumContext.h"

#include <atomic>
#include <cstdint>
#include <functional>

class asIScriptObject;

// Core does not link the script engine: the script host installs these so that
// walks can reach script objects.
struct lmScriptObjectHooks {
    void (*addRef)(asIScriptObject*) = nullptr;
    void (*release)(asIScriptObject*) = nullptr;
    void (*gcEnumCallback)(asIScriptEngine*, void*) = nullptr;
};

class lmRefCounted {
public:
    lmRefCounted() = default;
    lmRefCounted(const lmRefCounted&) : lmRefCounted() {}
    lmRefCounted& operator=(const lmRefCounted&) { return *this; }
    virtual ~lmRefCounted() = default;

    virtual void EnumRefs(lmEnumContext*) {}

    int AddRef();
    int Release();
    // Adds a reference unless the count has already reached 0 (the object is
    // being destroyed); for registries that hold objects without a reference
    // and must keep one alive while they use it outside their lock.
    bool TryAddRef();
    void SetGCFlag() { gcFlag.store(1, std::memory_order_relaxed); }
    bool GetGCFlag() const { return gcFlag.load(std::memory_order_relaxed) != 0; }
    int GetRefCount() const { return count.load(); }
    bool IsReleased() const { return released != 0; }

    void ReleaseAllReferences(asIScriptEngine*) { ReleaseAllReferences(); }
    void ReleaseAllReferences();
    void AddAllReferences();
    void EnumRefsForGC(asIScriptEngine* engine);
    void EnumRefsApp(std::function<void(void*, bool)> callback);

    static void EnumObject(lmEnumContext* ctx, asIScriptObject* object);
    static void EnumObject(lmEnumContext* ctx, lmRefCounted* object);
    static bool IsCallbackContext(const lmEnumContext* ctx) { return ctx->gc != nullptr; }
    static bool IsReleaseContext(const lmEnumContext* ctx) { return ctx->release; }
    static bool IsAddContext(const lmEnumContext* ctx) { return ctx->add; }

    static lmScriptObjectHooks s_scriptHooks;

private:
    std::atomic<int32_t> count{1};
    // Cleared by AddRef and Release on any thread while the collector sets it:
    // a relaxed atomic is enough, the collector only needs to see the change.
    std::atomic<uint8_t> gcFlag{0};
    uint8_t released = 0;
};
