#include "script/lmSaveStateReference.h"

#include "core/lmCheckpoint.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <mutex>

namespace {

// The main engine's registered type of a name. The engine's look-up reads
// the namespace the parser sets while it runs, so it takes the parser's lock.
const asITypeInfo* RegisteredType(lmCheckpoint& checkpoint, const char* typeName)
{
    lmScript* host = checkpoint.GetScriptHost();
    if (!host || !host->GetEngine())
        return nullptr;
    std::lock_guard<std::mutex> guard(host->saveStateTypeIndex.parserLock);
    return host->GetEngine()->GetTypeInfoByName(typeName);
}

} // namespace

bool LmReadReference(lmCheckpoint& checkpoint, const char* typeName, void*& object)
{
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry))
        return false;
    if (!entry) {
        object = nullptr;
        return true;
    }
    // Only the allocator of script values records a script type on an
    // entry, so a match also says what kind of object was made.
    const asITypeInfo* type = RegisteredType(checkpoint, typeName);
    if (!type || entry->type != type)
        return false;
    object = entry->object;
    return true;
}

bool LmReadClaimedReference(lmCheckpoint& checkpoint, const char* typeName, void*& object, bool* taken)
{
    *taken = false;
    lmCheckpointEntry* entry;
    if (!checkpoint.readEntry(entry) || !entry)
        return false;
    const asITypeInfo* type = RegisteredType(checkpoint, typeName);
    if (!type || entry->type != type)
        return false;
    if (!lmCheckpoint::Claim(*entry)) {
        *taken = true;
        return false;
    }
    object = entry->object;
    return true;
}

bool LmReadRequiredReference(lmCheckpoint& checkpoint, const char* typeName, void*& object)
{
    void* read = nullptr;
    if (!LmReadReference(checkpoint, typeName, read) || !read)
        return false;
    object = read;
    return true;
}
