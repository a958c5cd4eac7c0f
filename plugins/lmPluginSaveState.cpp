// Save-state records of the game's handles on plug-ins: linked objects,
// remote types, linked functions and remote objects. Plug-in classes and
// methods are written by name and found again in the module the state's
// plug-in host was given when it was loaded; one that is not there leaves
// the handle without it.
#include "core/HackCout.h"
#include "core/lmCheckpoint.h"
#include "plugins/lmHeldPluginObject.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmPluginStateReads.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "plugins/lmScriptApi.h"
#include "script/lmSaveStateReference.h"
#include "script/lmStateDeclarations.h"

#include <angelscript.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

asITypeInfo* ClassOf(lmScriptApi* api, const std::string& name)
{
    asIScriptModule* module = api ? api->GetModule() : nullptr;
    if (!module || name.size() > kMaxPluginNameBytes)
        return nullptr;
    return module->GetTypeInfoByName(name.c_str());
}

} // namespace

bool lmLinkedObject::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    LmWriteOwnType(checkpoint, object);
    return true;
}

bool lmLinkedObject::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    asIScriptObject* read;
    if (!LmReadScriptObject(checkpoint, lmStateEngine::Game, true, read))
        return false;
    object = read;
    return true;
}

bool lmRemoteScriptType::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    checkpoint.write(GetName());
    WriteQueuedReference(checkpoint, "lm_script_api", api);
    return true;
}

bool lmRemoteScriptType::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    std::string name;
    lmScriptApi* owner;
    if (!checkpoint.read(name) || !LmReadReference(checkpoint, "lm_script_api", owner))
        return false;
    if (!owner)
        return true;
    // Tracked like any remote type: the plug-in engine's teardown drops it.
    api = owner;
    api->TrackRemoteType(this, true);
    if (asITypeInfo* found = ClassOf(owner, name)) {
        found->AddRef();
        type = found;
    }
    return true;
}

bool lmLinkedFunction::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    checkpoint.write(className);
    checkpoint.write(declaration);
    WriteQueuedReference(checkpoint, "lm_script_api", api);
    return true;
}

bool lmLinkedFunction::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    std::string cls, decl;
    lmScriptApi* owner;
    if (!checkpoint.readAll(cls, decl) || !LmReadReference(checkpoint, "lm_script_api", owner))
        return false;
    className = cls;
    declaration = decl;
    if (!owner)
        return true;
    api = owner;
    api->TrackLinkedFunction(this, true);
    asITypeInfo* type = ClassOf(owner, cls);
    if (!type || decl.size() > kMaxPluginNameBytes)
        return true;
    // A state may name one method many times: it is looked for once per
    // load, and its declaration paid for before it is parsed.
    const std::string key = LmLookupKey({"method", std::to_string(reinterpret_cast<uintptr_t>(type)), decl});
    void* method = nullptr;
    if (!LmFoundBefore(checkpoint, key, method)) {
        if (!LmPayForDeclaration(checkpoint, decl))
            return false;
        // Parsing a declaration in the plug-in engine, which builds under
        // the module lock.
        lmScriptApi::ModuleWork work;
        method = type->GetMethodByDecl(decl.c_str(), true);
        LmNoteFound(checkpoint, key, method);
    }
    auto* found = static_cast<asIScriptFunction*>(method);
    if (found) {
        found->AddRef();
        function = found;
    }
    return true;
}

bool lmRemoteScriptObject::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    // Both are held until the save is done: the save writes the plug-in
    // object's record later, and another thread may unload the plug-in or
    // break a cycle holding this object meanwhile.
    auto held = std::make_shared<lmHeldPluginObject>(this);
    checkpoint.KeepHeld(held);
    lmScriptApi* owner = held->Owner();
    asIScriptObject* plugin = held->Object();
    // This record and its plug-in's agree on what the plug-in lists, though
    // another thread may change it between the two: an unload empties the
    // list before it drops the objects, and a collection that breaks a cycle
    // holding this object lets go of both after the plug-in's record listed
    // it (it is then written as listed by that plug-in, empty).
    if (owner && plugin) {
        lmCheckpoint::Listing& listing = checkpoint.GetListing(owner);
        if (!listing.written)
            listing.members.insert(this);
        else if (!listing.members.count(this))
            plugin = nullptr;
    }
    const void* listedBy = owner ? nullptr : checkpoint.GetListingOwner(this);
    WriteQueuedReference(checkpoint, "lm_script_api", owner ? owner : const_cast<void*>(listedBy));
    LmWriteOwnType(checkpoint, plugin);
    return true;
}

bool lmRemoteScriptObject::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    lmScriptApi* owner;
    asIScriptObject* read;
    if (!LmReadReference(checkpoint, "lm_script_api", owner) ||
        !LmReadScriptObject(checkpoint, lmStateEngine::Plugins, false, read))
        return false;
    // The object must be of a class of its own plug-in, and a host that
    // listed this remote object before it was read must be its own.
    if (read && (!owner || !owner->GetModule() || read->GetObjectType()->GetModule() != owner->GetModule()))
        return false;
    const lmCheckpointEntry* self = checkpoint.GetCurrentEntry();
    if (self && self->claimed && (!owner || !owner->HasRemoteObject(this)))
        return false;
    api = owner;
    // The one reference of the object is the reader's own: the load's
    // finalizers give remote objects their host only.
    if (read) {
        read->AddRef();
        object.store(read);
        // Its host lets go of the plug-in objects it lists when the plug-in
        // engine goes: one that it does not list would outlive the engine.
        checkpoint.AddReferenceCheck([this, owner, &checkpoint] {
            return owner->HasRemoteObject(this) ||
                   checkpoint.Refuse("Save state refused: a remote object holds a plug-in object that its plug-in "
                                     "does not list");
        });
    }
    return true;
}
