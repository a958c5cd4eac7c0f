// Remote objects: the game's handles on plug-in objects.
#include "plugins/lmRemoteScriptObject.h"

#include "core/HackCout.h"
#include "plugins/lmGenericStruct.h"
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
    if (IsReleaseContext(ctx) && api) {
        api->TrackRemoteObject(this, false);
        DropObject();
    }
    EnumObject(ctx, api);
    if (IsReleaseContext(ctx))
        api = nullptr;
}

void lmRemoteScriptObject::DropObject()
{
    if (asIScriptObject* o = object.exchange(nullptr)) {
        // The object's destructor is its plug-in's code, whichever plug-in's
        // call lets go of it (a fork runs the module of the plug-in it copies).
        lmScriptApi::ActiveScope active(api);
        o->Release();
    }
}

lmRemoteScriptType* lmRemoteScriptObject::GetType()
{
    asIScriptObject* o = object.load();
    if (!o || !api)
        return nullptr;
    auto* type = new lmRemoteScriptType(api, o->GetObjectType());
    LmAnnounceToCollector(type, lmPluginType::RemoteScriptType);
    return type;
}

lmGenericStruct* lmRemoteScriptObject::GetVars()
{
    asIScriptObject* o = object.load();
    if (!o)
        return nullptr;
    auto* view = new lmGenericStruct(o, nullptr, false);
    LmAnnounceToCollector(view, lmPluginType::GenericStruct);
    return view;
}

lmScriptApi* lmRemoteScriptObject::GetApi()
{
    if (api)
        api->AddRef();
    return api;
}
