#pragma once
// Reading back the object ids that engine records write with
// WriteQueuedReference. An id names an object of the state's directory; a
// record takes it only when the object was made as a script value of the
// registered type it expects, so a damaged or hostile state cannot make one
// engine object stand for another. No reference is taken: the load's first
// finalizer pass has every object take its references.
#include <cstdint>

class lmCheckpoint;

// True with null for id 0 (and ids the directory leaves out below its
// largest); true with the object when the id names a script value of the
// registered type `typeName`; false otherwise (the id beyond the directory,
// the data cut short, an object of another type).
bool LmReadReference(lmCheckpoint& checkpoint, const char* typeName, void*& object);

// The same, refusing the null object too.
bool LmReadRequiredReference(lmCheckpoint& checkpoint, const char* typeName, void*& object);

// The same, for the one slot of the state that lists the object: the slot
// claims it, and the read fails, with *taken set, when another slot of the
// state claimed it before. Null is refused.
bool LmReadClaimedReference(lmCheckpoint& checkpoint, const char* typeName, void*& object, bool* taken);

template <typename T>
bool LmReadReference(lmCheckpoint& checkpoint, const char* typeName, T*& object)
{
    void* read = nullptr;
    if (!LmReadReference(checkpoint, typeName, read))
        return false;
    object = static_cast<T*>(read);
    return true;
}

template <typename T>
bool LmReadRequiredReference(lmCheckpoint& checkpoint, const char* typeName, T*& object)
{
    void* read = nullptr;
    if (!LmReadRequiredReference(checkpoint, typeName, read))
        return false;
    object = static_cast<T*>(read);
    return true;
}

template <typename T>
bool LmReadClaimedReference(lmCheckpoint& checkpoint, const char* typeName, T*& object, bool* taken)
{
    void* read = nullptr;
    if (!LmReadClaimedReference(checkpoint, typeName, read, taken))
        return false;
    object = static_cast<T*>(read);
    return true;
}
