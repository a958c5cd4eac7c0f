// The entry points of whole-game save states and the host's tables: the root
// record (kind 3, the host itself, holding the root's id), the save queue
// worked off by index as it grows, and the type index built once per host.
#include "core/lmCheckpoint.h"
#include "plugins/lmScriptApi.h"
#include "savestate/lmSaveStateKind.h"
#include "savestate/lmSaveStateRow.h"
#include "savestate/lmSaveStates.h"
#include "savestate/lmScriptValueTypes.h"
#include "savestate/lmScriptValues.h"
#include "script/lmCollectorDeferral.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The registered object types of the main engine, then the main module's
// classes and interfaces, by name byte for byte, equal names by namespace,
// so that two processes with the same interface and module agree.
void BuildTypeIndex(lmScript* host)
{
    lmSaveStateTypeIndex& index = host->saveStateTypeIndex;
    std::vector<asITypeInfo*> types;
    asIScriptEngine* engine = host->GetEngine();
    for (asUINT i = 0; engine && i < engine->GetObjectTypeCount(); ++i)
        if (asITypeInfo* t = engine->GetObjectTypeByIndex(i))
            types.push_back(t);
    asIScriptModule* module = host->GetModule();
    for (asUINT i = 0; module && i < module->GetObjectTypeCount(); ++i)
        if (asITypeInfo* t = module->GetObjectTypeByIndex(i))
            types.push_back(t);
    std::stable_sort(types.begin(), types.end(), [](const asITypeInfo* a, const asITypeInfo* b) {
        const int byName = std::strcmp(a->GetName(), b->GetName());
        if (byName != 0)
            return byName < 0;
        return std::strcmp(a->GetNamespace() ? a->GetNamespace() : "", b->GetNamespace() ? b->GetNamespace() : "") <
               0;
    });
    index.types = types;
    index.positions.clear();
    for (size_t i = 0; i < types.size(); ++i)
        index.positions.emplace(types[i], int(i));
}

// The rows and factories of the engine's registered types, by type.
void BuildRowsByType(lmScript* host)
{
    lmSaveStateTypeIndex& index = host->saveStateTypeIndex;
    asIScriptEngine* engine = host->GetEngine();
    for (asUINT i = 0; engine && i < engine->GetObjectTypeCount(); ++i) {
        asITypeInfo* t = engine->GetObjectTypeByIndex(i);
        if (!t)
            continue;
        index.rows[t] = LmSaveStateRowByName(host, t->GetName());
        auto factory = host->saveStateFactories.find(t->GetName());
        index.factories[t] = factory == host->saveStateFactories.end() ? nullptr : factory->second;
    }
}

void RegisterKinds()
{
    for (const lmSaveStateKind& k : LmSaveStateKinds()) {
        lmCheckpoint::RegisterObjectType(k.kind, k.allocator, k.inflator);
        lmCheckpoint::RegisterTypeFinalizerA(k.kind, k.finalizerA);
        lmCheckpoint::RegisterTypeFinalizerB(k.kind, k.finalizerB);
        lmCheckpoint::RegisterTypeDiscarder(k.kind, k.discarder);
    }
}

// The type of a declaration that records name: a registered type or a
// main-module class by name, any other declaration through the parser.
asITypeInfo* TypeOfDeclaration(lmScript* host, const char* declaration)
{
    if (!host || !host->GetEngine())
        return nullptr;
    std::unique_lock<std::mutex> guard(host->saveStateTypeIndex.parserLock);
    asITypeInfo* type = host->GetEngine()->GetTypeInfoByName(declaration);
    if (!type && host->GetModule())
        type = host->GetModule()->GetTypeInfoByName(declaration);
    guard.unlock();
    return type ? type : LmResolveMainDeclaration(host, declaration);
}

// The same, once per declaration and save or load.
asITypeInfo* KnownTypeOfDeclaration(lmCheckpoint& checkpoint, const char* declaration)
{
    auto& known = checkpoint.GetDeclarationTypes();
    auto found = known.find(declaration);
    if (found != known.end() && found->second.first == declaration)
        return found->second.second;
    asITypeInfo* type = TypeOfDeclaration(checkpoint.GetScriptHost(), declaration);
    known[declaration] = {declaration, type};
    return type;
}

// WriteQueuedReference's look-up.
void QueueByDeclaration(lmCheckpoint& checkpoint, const char* declaration, void* object)
{
    if (asITypeInfo* type = KnownTypeOfDeclaration(checkpoint, declaration))
        checkpoint.Queue(object, type);
    else
        LmSaveStateUnhandled(checkpoint, declaration);
}

// ReadQueuedReference's check: a script value of that type, or of a class
// derived from that class.
bool MadeAsDeclaration(lmCheckpoint& checkpoint, const lmCheckpointEntry& entry, const char* declaration)
{
    asITypeInfo* want = KnownTypeOfDeclaration(checkpoint, declaration);
    asITypeInfo* have = static_cast<asITypeInfo*>(const_cast<void*>(entry.type));
    if (entry.kind != kSaveStateScriptValue || !want || !have)
        return false;
    return have == want ||
           (LmIsScriptClass(have) && LmIsScriptClass(want) && (have->DerivesFrom(want) || have->Implements(want)));
}

// A refusal's words for what an entry was made as: its script type, or the
// game root.
std::string DescribeEntry(lmCheckpoint&, const lmCheckpointEntry& entry)
{
    if (entry.kind == kSaveStateGameRoot)
        return "the game root";
    const auto* type = static_cast<const asITypeInfo*>(entry.type);
    if (entry.kind != kSaveStateScriptValue)
        return std::string();
    if (!type)
        return "a script value";
    const char* declaration = type->GetEngine()->GetTypeDeclaration(type->GetTypeId(), true);
    return declaration ? declaration : type->GetName();
}

} // namespace

void LmInstallSaveStates()
{
    lmCheckpoint::s_scriptHooks.queueReference = &QueueByDeclaration;
    lmSaveStatePlugins::s_engine = &lmScriptApi::GetEngine;
    lmCheckpoint::s_scriptHooks.madeAs = &MadeAsDeclaration;
    lmCheckpoint::s_scriptHooks.describe = &DescribeEntry;
}

void lmScript::InitCheckpointTypes()
{
    std::call_once(saveStateTablesBuilt, [this] {
        RegisterKinds();
        for (const lmSaveStateRow& row : LmSaveStateRows()) {
            if (!row.scriptValue)
                saveStateTypes[row.name] = row.record;
            if (row.factory)
                saveStateFactories[row.name] = row.factory;
        }
        BuildTypeIndex(this);
        BuildRowsByType(this);
    });
}

void lmScript::Tidemod_SaveState(lmCheckpoint& checkpoint, asIScriptObject* root)
{
    if (!checkpoint.BeginDynamicObject(kSaveStateGameRoot, this))
        return;
    checkpoint.writeObject(root);
    if (root)
        checkpoint.Queue(root, root->GetObjectType());
    auto& queue = checkpoint.GetQueue();
    // Records append to the queue as they are written: read its length anew.
    for (size_t i = 0; i < queue.size() && !checkpoint.IsIncomplete(); ++i) {
        const std::pair<void*, asITypeInfo*> next = queue[i];
        SaveScriptValue(checkpoint, next.first, next.second, nullptr);
    }
    queue.clear();
}

bool lmScript::Tidemod_LoadState(lmCheckpoint& checkpoint)
{
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry)
        return true;
    // Only an object of a script class that is a game root.
    asITypeInfo* type = static_cast<asITypeInfo*>(const_cast<void*>(entry->type));
    asITypeInfo* root = engine ? engine->GetTypeInfoByName("serializable") : nullptr;
    if (entry->kind != kSaveStateScriptValue || !LmIsScriptClass(type) || !root || !type->Implements(root)) {
        checkpoint.NoteFault("it names object " + std::to_string(entry->id) +
                             ", which is no object of a serializable script class");
        return false;
    }
    checkpoint.rootObject = static_cast<asIScriptObject*>(entry->object);
    checkpoint.rootObject->AddRef();
    return true;
}

std::string lmScript::SerializeGame(asIScriptObject* root)
{
    lmScript* host = _instance;
    if (!host || !host->engine)
        return std::string();
    host->InitCheckpointTypes();
    lmCheckpoint checkpoint(s_engine, host);
    // A game's states are much alike from one save to the next: room for
    // the last one's size is made at once.
    lmSaveStateTypeIndex& index = host->saveStateTypeIndex;
    checkpoint.ReserveForWriting(index.lastStateBytes, index.lastStateObjects);
    host->Tidemod_SaveState(checkpoint, root);
    const size_t objects = checkpoint.GetObjectCount();
    std::string state = checkpoint.FinishState();
    // Something the state could not carry: no state, rather than one that
    // cannot be loaded. A state is never empty (a null root is 24 bytes).
    if (checkpoint.IsIncomplete())
        return std::string();
    index.lastStateBytes = state.size() + state.size() / 16;
    index.lastStateObjects = objects;
    return state;
}

asIScriptObject* lmScript::DeserializeGame(const std::string& state)
{
    lmScript* host = _instance;
    if (!host || !host->engine)
        return nullptr;
    host->InitCheckpointTypes();
    // The objects a load makes reach the collectors once every one of them
    // is read (the deferral outlives the checkpoint).
    lmCollectorDeferral wholeObjects;
    lmCheckpoint checkpoint(s_engine, host, state);
    if (!checkpoint.ActivateCheckpoint())
        return nullptr;
    return checkpoint.rootObject;
}
