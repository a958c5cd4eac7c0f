#pragma once
// Reads of the ids that engine-object records hold. A state comes from
// outside: an id must name an object made as what the slot expects, or a
// record could take one object for another. Readers store what they read
// without a reference (the load's finalizers take them), and say nothing:
// the load reports the record that failed, with the fault they note.
#include "core/lmCheckpoint.h"

#include <cstdint>
#include <string>

class asIScriptObject;

// True when the entry is a script value made as the registered type of that
// name on the checkpoint's main engine.
bool LmEntryIsEngineObject(lmCheckpoint& checkpoint, const lmCheckpointEntry& entry, const char* typeName);

// The object of the next id when it is a registered type of that name, null
// for id 0. False when the id cannot be read or names anything else.
bool LmReadEngineObject(lmCheckpoint& checkpoint, const char* typeName, void*& object);

template <typename T>
bool LmReadEngineObject(lmCheckpoint& checkpoint, const char* typeName, T*& object)
{
    void* read = nullptr;
    if (!LmReadEngineObject(checkpoint, typeName, read))
        return false;
    object = static_cast<T*>(read);
    return true;
}

// An object of a script class of the main engine, or null.
bool LmReadScriptClassObject(lmCheckpoint& checkpoint, asIScriptObject*& object);

// A structure of a directory kind that the reading slot owns, or null: the
// slot claims it, so no second owner can take it.
template <typename T>
bool LmReadOwnedObject(lmCheckpoint& checkpoint, uint32_t kind, T*& object)
{
    lmCheckpointEntry* entry = nullptr;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry) {
        object = nullptr;
        return true;
    }
    if (entry->kind != kind) {
        checkpoint.NoteFault("it names object " + std::to_string(entry->id) + ", which is no " +
                             lmCheckpoint::KindName(kind));
        return false;
    }
    if (!lmCheckpoint::Claim(*entry)) {
        checkpoint.NoteFault("it takes object " + std::to_string(entry->id) + ", which another record holds");
        return false;
    }
    object = static_cast<T*>(entry->object);
    return true;
}

// A structure of a directory kind that the slot points at without owning it.
template <typename T>
bool LmReadKindObject(lmCheckpoint& checkpoint, uint32_t kind, T*& object)
{
    void* read = nullptr;
    if (!checkpoint.readObject(read, kind))
        return false;
    object = static_cast<T*>(read);
    return true;
}

