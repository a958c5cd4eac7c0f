/*
 * Writes and reads the object references in plug-in save-state records. Writing puts down an
 * object's id and queues the object; reading turns an id into its entry and checks the entry's
 * kind and type before the object is handed on. Id 0 is a successful read of null, so callers must
 * look at both the result and the pointer.
 */
#include "plugins/lmPluginStateReads.h"

#include "core/lmCheckpoint.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <mutex>

namespace {

// Directory kind 1: a script value, which every object of these records is.
constexpr uint32_t kScriptValue = 1;

const asITypeInfo* TypeOf(const lmCheckpointEntry& entry)
{
    return static_cast<const asITypeInfo*>(entry.type);
}

bool ImplementsLinked(lmScript* host, const asITypeInfo* type)
{
    asIScriptEngine* game = host ? host->GetEngine() : nullptr;
    if (!game)
        return false;
    const asITypeInfo* linked;
    {
        // The engine's look-up reads the namespace the parser sets.
        std::lock_guard<std::mutex> guard(host->saveStateTypeIndex.parserLock);
        linked = game->GetTypeInfoByName("linked_script_object");
    }
    return linked && type->Implements(linked);
}

} // namespace

void LmWriteOwnType(lmCheckpoint& checkpoint, asIScriptObject* object)
{
    checkpoint.writeObject(object);
    // The class is asked of the object itself, not of the slot that refers to it, so an object of
    // a derived class is queued as that class.
    if (object)
        checkpoint.Queue(object, object->GetObjectType());
}

bool LmReadScriptObject(lmCheckpoint& checkpoint, lmStateEngine engine, bool linked, asIScriptObject*& object)
{
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry) {
        object = nullptr;
        return true;
    }
    const asITypeInfo* type = TypeOf(*entry);
    lmScript* host = checkpoint.GetScriptHost();
    // The kind is tested first, because the entry's type is used as a script type only for a
    // script value.
    if (entry->kind != kScriptValue || !type || !(type->GetFlags() & asOBJ_SCRIPT_OBJECT) || !host)
        return false;
    const bool game = type->GetEngine() == host->GetEngine();
    const bool plugins = type->GetEngine() == lmScriptApi::GetEngine();
    const bool allowed = engine == lmStateEngine::Game      ? game
                         : engine == lmStateEngine::Plugins ? plugins
                                                            : game || plugins;
    // The interface looked up belongs to the game's engine, so with linked set a plug-in class
    // fails even where either engine is allowed.
    if (!allowed || (linked && !ImplementsLinked(host, type)))
        return false;
    object = static_cast<asIScriptObject*>(entry->object);
    return true;
}

bool LmIsPluginEntry(const lmCheckpointEntry* entry, lmPluginType type)
{
    const asITypeInfo* wanted = LmPluginScriptType(type);
    // Without a wanted type nothing matches, not even an entry whose own type is null.
    return entry && wanted && entry->kind == kScriptValue && TypeOf(*entry) == wanted;
}

bool LmReadPluginEntry(lmCheckpoint& checkpoint, lmPluginType type, lmCheckpointEntry*& entry)
{
    if (!checkpoint.readEntry(entry))
        return false;
    return !entry || LmIsPluginEntry(entry, type);
}

bool LmCountFits(lmCheckpoint& checkpoint, uint64_t count, uint32_t bytes)
{
    return count * bytes <= checkpoint.Remaining();
}
