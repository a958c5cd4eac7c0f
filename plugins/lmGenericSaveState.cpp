// Save-state records of the generic views. A struct or array view is its
// owner (the script object at the root of its chain) and the value view it
// was derived from; a value view is its container, its position there and
// the script type id of what it views. Addresses are not saved: once every
// object is read, each view finds its object again through the chain, and a
// value view takes its type from what it finds (DoFinalization). After those
// fields a view writes its all-properties flag, which says which members a
// view made from an object lists; a record without it (written to the plain
// layout) lists again the members under which the values read with it find
// theirs.
#include "core/lmCheckpoint.h"
#include "plugins/lmGenericArray.h"
#include "plugins/lmGenericStruct.h"
#include "plugins/lmGenericValue.h"
#include "plugins/lmPluginStateReads.h"
#include "plugins/lmScriptApi.h"
#include "script/lmSaveStateReference.h"
#include "script/lmStateDeclarations.h"

#include <angelscript.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Follows the chain upwards from a value view: its container, that
// container's value view, and so on. False when the walk comes back to
// `start` or runs past the depth a chain may have. Objects not read yet
// hold nothing, so a loop is found when the last of its members is read.
bool ChainEnds(const void* start, lmGenericValue* value)
{
    for (int depth = 0; value; ++depth) {
        lmGenericContainer* container = value->GetContainer();
        if (value == start || container == start || depth >= lmGenericContainer::kMaxViewDepth)
            return false;
        value = container ? container->GetParent() : nullptr;
    }
    return true;
}

// What one member a struct view lists costs: its name and its index.
constexpr uint64_t kListedMemberBytes = 96;

// The most members a script class of the engine has: a struct view lists at
// most that many, whichever object its chain leads to. Found once per load.
uint64_t LargestClass(lmCheckpoint& checkpoint, asIScriptEngine* engine)
{
    const std::string key = LmLookupKey({"largest class", std::to_string(reinterpret_cast<uintptr_t>(engine))});
    void* known = nullptr;
    if (LmFoundBefore(checkpoint, key, known))
        return reinterpret_cast<uintptr_t>(known);
    uintptr_t largest = 0;
    // Plug-in modules are built and deleted under the module lock.
    lmScriptApi::ModuleWork work;
    for (asUINT m = 0; m < engine->GetModuleCount(); ++m) {
        asIScriptModule* module = engine->GetModuleByIndex(m);
        for (asUINT t = 0; module && t < module->GetObjectTypeCount(); ++t)
            if (asITypeInfo* type = module->GetObjectTypeByIndex(t))
                largest = std::max<uintptr_t>(largest, type->GetPropertyCount());
    }
    LmNoteFound(checkpoint, key, reinterpret_cast<void*>(largest));
    return largest;
}

} // namespace

bool lmGenericContainer::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    // An unloaded view has no owner: it is written as a view of nothing.
    LmWriteOwnType(checkpoint, root);
    WriteQueuedReference(checkpoint, "lm_generic_value", parent);
    checkpoint.write(allProperties);
    return true;
}

bool lmGenericContainer::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    asIScriptObject* owner;
    if (!LmReadScriptObject(checkpoint, lmStateEngine::Either, false, owner))
        return false;
    root = owner;
    engine = owner ? owner->GetEngine() : nullptr;
    // Views of plug-in objects are cut before the plug-in engine goes.
    if (engine && engine == lmScriptApi::GetEngine() && !tracked)
        Track(true);
    lmGenericValue* value;
    if (!LmReadReference(checkpoint, "lm_generic_value", value))
        return false;
    parent = value;
    // A struct view lists the members of what it shows once it is resolved,
    // paid for now: those of its owner, or, for a view of an object held
    // inside it, as many as the largest class may have.
    if (engine && std::strcmp(GetContainerTypeString(), "lm_generic_struct") == 0) {
        const uint64_t members =
            parent ? LargestClass(checkpoint, engine) : owner->GetObjectType()->GetPropertyCount();
        if (!checkpoint.Spend(kListedMemberBytes * members, "generic views"))
            return false;
    }
    if (checkpoint.Remaining() > 0) {
        bool all;
        if (!checkpoint.read(all))
            return false;
        allProperties = all;
        listingRecorded = true;
    }
    return ChainEnds(this, parent);
}

bool lmGenericValue::Tidemod_SaveState(lmCheckpoint& checkpoint)
{
    WriteQueuedReference(checkpoint, container ? container->GetContainerTypeString() : "lm_generic_struct",
                         container);
    checkpoint.write(position);
    checkpoint.write(int32_t(typeId));
    return true;
}

bool lmGenericValue::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    // The container is a struct view or an array view, whichever it was made as.
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    if (entry && !LmIsPluginEntry(entry, lmPluginType::GenericStruct) &&
        !LmIsPluginEntry(entry, lmPluginType::GenericArray))
        return false;
    if (!entry)
        container = nullptr;
    else if (LmIsPluginEntry(entry, lmPluginType::GenericStruct))
        container = static_cast<lmGenericStruct*>(entry->object);
    else
        container = static_cast<lmGenericArray*>(entry->object);
    int32_t recorded;
    if (!checkpoint.read(position) || !checkpoint.read(recorded))
        return false;
    typeId = recorded;
    // A struct view's record does not say which members it lists; the
    // values read with it do.
    if (entry && LmIsPluginEntry(entry, lmPluginType::GenericStruct))
        static_cast<lmGenericStruct*>(container)->NoteLoadedValue(position, typeId);
    return ChainEnds(this, container ? container->GetParent() : nullptr);
}
