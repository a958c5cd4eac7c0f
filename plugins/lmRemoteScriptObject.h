#pragma once
// A plug-in object held by the game (script type lm_remote_script_object).
// It is valid while it holds its plug-in object; it drops it in its own
// release step, or when its plug-in is unloaded or the plug-in engine goes.
// The plug-in object is never shown to the main engine's collector: a cycle
// through both engines is broken by unloading, not by a collection.
//
// Another thread may drop the plug-in object at any moment (an unload, or a
// collection that breaks a cycle holding this remote object), so whoever
// reads it holds it with an lmHeldPluginObject, which takes its references
// under the lock that guards dropping it.
#include "core/lmRefCounted.h"

#include <atomic>
#include <mutex>

class asIScriptGeneric;
class asIScriptObject;
class lmCheckpoint;
class lmForkState;
class lmGenericStruct;
class lmRemoteScriptType;
class lmScriptApi;

class lmRemoteScriptObject : public lmRefCounted {
public:
    // Takes references on both; enters the plug-in's set of remote objects.
    lmRemoteScriptObject(lmScriptApi* api, asIScriptObject* object);
    explicit lmRemoteScriptObject(lmCheckpoint& checkpoint);
    ~lmRemoteScriptObject() override;
    void EnumRefs(lmEnumContext* ctx) override;

    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    lmRemoteScriptObject* Tidemod_Fork(lmForkState& state, lmRemoteScriptObject* target);

    bool Valid() const { return object.load() != nullptr; }
    // Null once it is no longer valid.
    lmRemoteScriptType* GetType();
    lmGenericStruct* GetVars();
    lmScriptApi* GetApi();
    // The invoke methods: "invoke_method_" v, i or z and 0 to 6 further
    // arguments, the first argument the plug-in method to call.
    void InvokeApiMethod(asIScriptGeneric* gen);
    static void StaticInvokeApiMethod(asIScriptGeneric* gen);

    lmScriptApi* GetApiRaw() const { return api; }
    asIScriptObject* GetObject() const { return object.load(); }
    // Releases the plug-in object (the plug-in has taken it out of its set).
    void DropObject();

private:
    friend class lmHeldPluginObject;
    // The plug-in and the plug-in object, each with a reference for the
    // caller (null for one that is gone).
    void Hold(lmScriptApi*& owner, asIScriptObject*& plugin);
    lmScriptApi* api = nullptr;
    std::atomic<asIScriptObject*> object{nullptr};
    // Guards letting go of the plug-in and the plug-in object against Hold.
    std::mutex holdLock;
};
