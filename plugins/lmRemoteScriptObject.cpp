// Remote objects: the game's handles on plug-in objects.
#include "plugins/lmRemoteScriptObject.h"

#include "core/HackCout.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmHeldPluginObject.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

lmRemoteScriptObject::lmRemoteScriptObject(lmScriptApi* owner, asIScriptObject* o) : api(owner)
{
    if (api->IsUnloaded())
        lmDbg << "creating remote script object on unloaded context\n";
    api->AddRef();
    if (o)
        o->AddRef();
    object.store(o);
    api->TrackRemoteObject(this, true);
}

lmRemoteScriptObject::lmRemoteScriptObject(lmCheckpoint&) {}

lmRemoteScriptObject::~lmRemoteScriptObject()
{
    ReleaseAllReferences();
}

void lmRemoteScriptObject::EnumRefs(lmEnumContext* ctx)
{
    if (!IsReleaseContext(ctx)) {
        EnumObject(ctx, api);
        return;
    }
    // A collection breaking a cycle may run this while another thread holds
    // this object: what it lets go of leaves under the lock first.
    lmScriptApi* owner;
    asIScriptObject* plugin;
    {
        std::lock_guard<std::mutex> hold(holdLock);
        owner = api;
        api = nullptr;
        plugin = object.exchange(nullptr);
    }
    if (owner)
        owner->TrackRemoteObject(this, false);
    // The owner's reference goes only after the object, whose destructor runs
    // as its plug-in's code.
    lmHeldPluginObject::ReleaseObject(owner, plugin);
    EnumObject(ctx, owner);
}

void lmRemoteScriptObject::Hold(lmScriptApi*& owner, asIScriptObject*& plugin)
{
    std::lock_guard<std::mutex> hold(holdLock);
    owner = api;
    plugin = object.load();
    if (owner)
        owner->AddRef();
    if (plugin)
        plugin->AddRef();
}

void lmRemoteScriptObject::DropObject()
{
    asIScriptObject* plugin;
    lmScriptApi* owner;
    {
        std::lock_guard<std::mutex> hold(holdLock);
        plugin = object.exchange(nullptr);
        owner = api;
    }
    // Outside the lock: the plug-in object's destructor may run plug-in code,
    // its own plug-in's, whichever plug-in's call lets go of it (a fork runs
    // the module of the plug-in it copies). Only the owner unloads, so it
    // stays while this runs.
    lmHeldPluginObject::ReleaseObject(owner, plugin);
}

lmRemoteScriptType* lmRemoteScriptObject::GetType()
{
    lmHeldPluginObject held(this);
    if (!held.Owner() || !held.Object())
        return nullptr;
    auto* type = new lmRemoteScriptType(held.Owner(), held.Object()->GetObjectType());
    LmAnnounceToCollector(type, lmPluginType::RemoteScriptType);
    return type;
}

lmGenericStruct* lmRemoteScriptObject::GetVars()
{
    lmHeldPluginObject held(this);
    if (!held.Object())
        return nullptr;
    auto* view = new lmGenericStruct(held.Object(), nullptr, false);
    LmAnnounceToCollector(view, lmPluginType::GenericStruct);
    return view;
}

lmScriptApi* lmRemoteScriptObject::GetApi()
{
    lmHeldPluginObject held(this);
    if (lmScriptApi* owner = held.Owner()) {
        owner->AddRef();
        return owner;
    }
    return nullptr;
}
