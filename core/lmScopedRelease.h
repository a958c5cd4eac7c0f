#pragma once
// Scope guard that drops one engine reference and one script reference, in
// that order and with no plug-in active: not for a remote object's plug-in
// object and its plug-in (lmHeldPluginObject lets go of those).
#include "core/lmRefCounted.h"

class lmScopedRelease {
public:
    lmScopedRelease(lmRefCounted* object, asIScriptObject* scriptObject = nullptr)
        : engineObject(object), script(scriptObject) {}
    ~lmScopedRelease()
    {
        if (engineObject)
            engineObject->Release();
        if (script && lmRefCounted::s_scriptHooks.release)
            lmRefCounted::s_scriptHooks.release(script);
    }
    lmScopedRelease(const lmScopedRelease&) = delete;
    lmScopedRelease& operator=(const lmScopedRelease&) = delete;

private:
    lmRefCounted* engineObject;
    asIScriptObject* script;
};
