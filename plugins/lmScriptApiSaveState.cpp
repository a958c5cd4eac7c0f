// The save-state record of a loaded plug-in: its module's name and its blob
// (byte code, annotations and embeds), the unloaded flag, the user_script
// object, the game classes it may create by name and its live remote
// objects. A load gives the plug-in a new module made from the blob
// (lmStateModules); the checkpoint's module cache maps the saved module name
// to it, and every plug-in type, class and method of the state is found
// again there by name.
#include "plugins/lmScriptApi.h"

#include "core/lmCheckpoint.h"
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmPluginStateReads.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmStateModules.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>
#include <vector>

lmScriptApi::lmScriptApi(lmCheckpoint& checkpoint)
    : host(checkpoint.GetScriptHost() ? checkpoint.GetScriptHost() : lmScript::_instance)
{
    {
        std::lock_guard<std::mutex> hold(_liveLock);
        _liveScripts.insert(this);
    }
    // Only a load has a record to read; a fork's checkpoint reads nothing.
    if (!checkpoint.GetCurrentEntry())
        return;
    std::string moduleName, saved;
    if (!checkpoint.readAll(moduleName, saved) || saved.empty())
        return;
    // The objects of the state find the host's module when they are made,
    // so the game writes every host as one of the objects made first: a host
    // that is not cannot be what its record says.
    if (!checkpoint.MakingPriorityObjects()) {
        checkpoint.Refuse("Save state refused: a plug-in host is not among the objects it makes first");
        return;
    }
    // Loaded once every host of the state is made, whatever order the state
    // lists them in. LoadScript takes only a blob this installation compiled:
    // any other is refused with one line, never read by the byte-code loader,
    // and leaves the host empty. One of ours that the loader read and could
    // not load (the shared code it takes is gone with the plug-in that gave
    // it, the game dropped a function it calls) leaves the host half loaded,
    // with an empty module: the state cannot be what it was, and is refused.
    lmStateModules::Of(checkpoint).Add(checkpoint, this, std::move(moduleName), std::move(saved));
}

bool lmScriptApi::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    // What a load on another thread may replace meanwhile is held until the
    // save is done, so that the module this record names is the one the
    // records of its objects name.
    auto held = std::make_shared<lmHeldPlugin>(this);
    checkpoint.KeepHeld(held);
    const lmLoadedPlugin* loaded = held->Get();
    asIScriptModule* module = held->GetModule();
    checkpoint.write(std::string(module ? module->GetName() : ""));
    checkpoint.write(loaded ? loaded->GetBlob() : std::string());
    checkpoint.write(IsUnloaded());
    LmWriteOwnType(checkpoint, userScript);

    // By name, so that two saves of one game write the same bytes.
    std::vector<std::string> names;
    for (asITypeInfo* type : loaded ? loaded->GetCreatableTypes() : std::set<asITypeInfo*>())
        names.emplace_back(type->GetName());
    std::sort(names.begin(), names.end());
    checkpoint.write(int32_t(names.size()));
    for (const std::string& name : names)
        checkpoint.write(name);

    // Held until the save is done: a collection on another thread may let
    // go of a remote object that only this set lists before its record is
    // written. Those whose records were written already with their plug-in
    // objects are listed too, whatever an unload did since (they are held
    // by the game, which the save reaches them through).
    std::vector<lmRemoteScriptObject*> objects = HoldRemoteObjects(false);
    lmCheckpoint::Listing& listing = checkpoint.GetListing(this);
    for (lmRemoteScriptObject* object : objects)
        listing.members.erase(object);
    for (const void* written : listing.members) {
        auto* object = static_cast<lmRemoteScriptObject*>(const_cast<void*>(written));
        object->AddRef();
        objects.push_back(object);
    }
    // By address, as the set lists them, so that two saves agree.
    std::sort(objects.begin(), objects.end());
    listing.members.clear();
    for (lmRemoteScriptObject* object : objects)
        listing.members.insert(object);
    listing.written = true;
    checkpoint.write(uint32_t(objects.size()));
    for (lmRemoteScriptObject* object : objects) {
        WriteQueuedReference(checkpoint, "lm_remote_script_object", object);
        checkpoint.Keep(object);
    }
    checkpoint.indicatePriorityObject(this);
    return true;
}

bool lmScriptApi::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    // The name and the blob were used when the host was made.
    std::string moduleName, saved;
    bool wasUnloaded;
    if (!checkpoint.readAll(moduleName, saved) || !checkpoint.read(wasUnloaded))
        return false;
    // Kept whether it loaded or not, so that saving again carries it.
    auto kept = std::make_shared<const std::string>(std::move(saved));
    Publish([&kept](const Loaded& current) {
        return current ? current->WithBlob(kept)
                       : std::make_shared<const lmLoadedPlugin>(nullptr, nullptr, kept, std::set<asITypeInfo*>());
    });
    unloaded.store(wasUnloaded);
    asIScriptObject* user;
    if (!LmReadScriptObject(checkpoint, lmStateEngine::Game, true, user))
        return false;
    userScript = user;
    // With the game object in place, the module's globals can be made as a
    // live load makes them, once the rest of the state is read too.
    lmStateModules::Of(checkpoint).InitialiseLater(checkpoint, this);

    int32_t creatable;
    if (!checkpoint.read(creatable) || (creatable > 0 && !LmCountFits(checkpoint, uint64_t(creatable), 4)))
        return false;
    for (int32_t i = 0; i < creatable; ++i) {
        std::string name;
        if (!checkpoint.read(name))
            return false;
        AddCreatableType(name);
    }

    uint32_t live;
    if (!checkpoint.read(live) || !LmCountFits(checkpoint, live, 4))
        return false;
    for (uint32_t i = 0; i < live; ++i) {
        lmCheckpointEntry* entry;
        if (!LmReadPluginEntry(checkpoint, lmPluginType::RemoteScriptObject, entry))
            return false;
        if (!entry)
            continue;
        auto* object = static_cast<lmRemoteScriptObject*>(entry->object);
        // One read already says which host it belongs to; one read later
        // checks that this host listed it (and is dropped from a set it does
        // not belong to before anything holds it: KeepOwnRemoteObjects).
        if (entry->inflated && object->GetApiRaw() != this)
            return false;
        if (!entry->inflated)
            lmCheckpoint::Claim(*entry);
        TrackRemoteObject(object, true);
    }
    return true;
}
