// Forks of the plug-in objects. A fork shares the plug-in module and the
// plug-in engine's functions and types (plug-in globals are all const, so
// the module holds nothing the two sides could change under each other) and
// copies what the game side holds: the objects of both engines that the
// views, links and remote objects reach are forked with the rest.
#include "core/lmClassFork.h"
#include "plugins/lmGenericArray.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmHeldPluginObject.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

#include <memory>
#include <vector>

namespace {

// A new copy is announced to the collector as the factories announce theirs.
template <class T>
T* Announced(T* made, lmPluginType type)
{
    LmAnnounceToCollector(made, type);
    return made;
}

asIScriptObject* ForkScriptObject(lmForkState& state, asIScriptObject* object)
{
    return object ? static_cast<asIScriptObject*>(ForkObject(state, object, object->GetObjectType())) : nullptr;
}

} // namespace

lmScriptApi* lmScriptApi::Tidemod_Fork(lmForkState& state, lmScriptApi* target)
{
    lmClassFork<lmScriptApi> fork(state, this, target,
                                  [&] { return Announced(new lmScriptApi(state), lmPluginType::ScriptApi); });
    if (!fork.Fill())
        return fork.Copy();
    lmScriptApi* copy = fork.Copy();
    // Both run the one compiled module: the copy takes what this host holds
    // as it is (its container, annotations, blob and creatable classes).
    const Loaded shared = GetLoaded();
    copy->Publish([&shared](const Loaded&) { return shared; });
    copy->host = host;
    copy->unloaded.store(unloaded.load());
    copy->userScript = ForkScriptObject(state, userScript);
    // Every live remote object gets its copy into the copy's set; one that
    // nothing else in the copied graph holds goes when the fork lets go of
    // its kept references, and leaves the set as it goes. Each source is
    // kept too, to the end of the fork (the walk fills the copy of its
    // plug-in object later), should a collection on another thread let go
    // of it meanwhile.
    for (lmRemoteScriptObject* remote : HoldRemoteObjects(false)) {
        state.Keep(remote);
        remote->Release();
        if (lmRemoteScriptObject* forked = remote->Tidemod_Fork(state, nullptr)) {
            copy->TrackRemoteObject(forked, true);
            forked->Release();
        }
    }
    return copy;
}

lmRemoteScriptObject* lmRemoteScriptObject::Tidemod_Fork(lmForkState& state, lmRemoteScriptObject* target)
{
    lmClassFork<lmRemoteScriptObject> fork(state, this, target, [&] {
        return Announced(new lmRemoteScriptObject(state), lmPluginType::RemoteScriptObject);
    });
    if (!fork.Fill())
        return fork.Copy();
    lmRemoteScriptObject* copy = fork.Copy();
    // Another thread may unload the plug-in, or a collection break a cycle
    // holding this object, while the walk goes on: the plug-in object is
    // held to the end of the fork, as the walk reads it when it fills its
    // copy.
    auto held = std::make_shared<lmHeldPluginObject>(this);
    lmScriptApi* owner = held->Owner();
    asIScriptObject* plugin = held->Object();
    state.KeepHeld(held);
    if (owner)
        copy->api = owner->Tidemod_Fork(state, nullptr);
    copy->object.store(ForkScriptObject(state, plugin));
    // Entered here too, for a remote object that its plug-in's own fork
    // does not list.
    if (copy->api && copy->object.load())
        copy->api->TrackRemoteObject(copy, true);
    return copy;
}

lmRemoteScriptType* lmRemoteScriptType::Tidemod_Fork(lmForkState& state, lmRemoteScriptType* target)
{
    lmClassFork<lmRemoteScriptType> fork(state, this, target, [&] {
        return Announced(new lmRemoteScriptType(state), lmPluginType::RemoteScriptType);
    });
    if (!fork.Fill())
        return fork.Copy();
    lmRemoteScriptType* copy = fork.Copy();
    if (type) {
        type->AddRef();
        copy->type = type;
    }
    if (api) {
        copy->api = api->Tidemod_Fork(state, nullptr);
        // The plug-in engine's teardown drops the type through the set.
        if (copy->api)
            copy->api->TrackRemoteType(copy, true);
    }
    return copy;
}

lmLinkedObject* lmLinkedObject::Tidemod_Fork(lmForkState& state, lmLinkedObject* target)
{
    lmClassFork<lmLinkedObject> fork(state, this, target,
                                     [&] { return Announced(new lmLinkedObject(state), lmPluginType::LinkedObject); });
    if (fork.Fill())
        fork.Copy()->object = ForkScriptObject(state, object);
    return fork.Copy();
}

lmLinkedFunction* lmLinkedFunction::Tidemod_Fork(lmForkState& state, lmLinkedFunction* target)
{
    lmClassFork<lmLinkedFunction> fork(state, this, target, [&] {
        return Announced(new lmLinkedFunction(state), lmPluginType::LinkedFunction);
    });
    if (!fork.Fill())
        return fork.Copy();
    lmLinkedFunction* copy = fork.Copy();
    copy->className = className;
    copy->declaration = declaration;
    if (function) {
        function->AddRef();
        copy->function = function;
    }
    if (api) {
        copy->api = api->Tidemod_Fork(state, nullptr);
        if (copy->api)
            copy->api->TrackLinkedFunction(copy, true);
    }
    return copy;
}

void lmGenericContainer::Tidemod_ForkContainer(lmForkState& state, lmGenericContainer* copy)
{
    copy->allProperties = allProperties;
    copy->derefParent = derefParent;
    copy->engine = engine;
    // The copy finds its object through the copies of the root and the
    // value it was opened from, so it reads and writes the copied graph.
    copy->root = ForkScriptObject(state, root);
    if (parent)
        copy->parent = parent->Tidemod_Fork(state, nullptr);
    if (copy->engine && copy->engine == lmScriptApi::GetEngine())
        copy->Track(true);
}

lmGenericStruct* lmGenericStruct::Tidemod_Fork(lmForkState& state, lmGenericStruct* target)
{
    lmClassFork<lmGenericStruct> fork(state, this, target,
                                      [&] { return Announced(new lmGenericStruct(state), lmPluginType::GenericStruct); });
    if (!fork.Fill())
        return fork.Copy();
    lmGenericStruct* copy = fork.Copy();
    Tidemod_ForkContainer(state, copy);
    copy->properties = properties;
    copy->structType = structType;
    return copy;
}

lmGenericArray* lmGenericArray::Tidemod_Fork(lmForkState& state, lmGenericArray* target)
{
    lmClassFork<lmGenericArray> fork(state, this, target,
                                     [&] { return Announced(new lmGenericArray(state), lmPluginType::GenericArray); });
    if (!fork.Fill())
        return fork.Copy();
    lmGenericArray* copy = fork.Copy();
    Tidemod_ForkContainer(state, copy);
    copy->arrayType = arrayType;
    return copy;
}

lmGenericValue* lmGenericValue::Tidemod_Fork(lmForkState& state, lmGenericValue* target)
{
    lmClassFork<lmGenericValue> fork(state, this, target,
                                     [&] { return Announced(new lmGenericValue(state), lmPluginType::GenericValue); });
    if (!fork.Fill())
        return fork.Copy();
    lmGenericValue* copy = fork.Copy();
    // Its address is asked of the copied container at each access. The copy
    // is whole at once: the type id goes with the code (a save of the copy
    // records it), and nothing is left for a later resolution to redo.
    if (container)
        copy->container = container->Tidemod_ForwardFork(state, nullptr);
    copy->position = position;
    copy->typeCode = typeCode;
    copy->typeId = typeId;
    copy->pending = false;
    return copy;
}
