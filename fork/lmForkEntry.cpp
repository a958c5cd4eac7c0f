// The entry point of forks ("fork_object") and the host's fork tables.
#include "core/HackCout.h"
#include "fork/lmForkRow.h"
#include "fork/lmForkWalk.h"
#include "script/lmCollectorDeferral.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <map>
#include <string>

namespace {

// A script that forks gets the failure as an exception it can catch; a
// caller outside any script gets one line.
void Report(const std::string& failure)
{
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException(failure.c_str());
    else
        lmDbg << failure << "\n";
}

} // namespace

void lmScript::InitForkState()
{
    std::call_once(forkTablesBuilt, [this] {
        if (!engine)
            return;
        // By name, so that the tables do not depend on the rows' order.
        std::map<std::string, const lmForkRow*> byName;
        for (const lmForkRow& row : LmForkRows())
            byName[row.name] = &row;
        for (const auto& named : byName) {
            asITypeInfo* type = engine->GetTypeInfoByName(named.first.c_str());
            if (!type)
                continue;
            const int key = type->GetTypeId() & lmForkTables::kSequenceMask;
            const lmForkRow& row = *named.second;
            const bool value = (type->GetFlags() & asOBJ_VALUE) != 0;
            if (!row.copy || (!value && !row.allocator)) {
                forkTables.listed.insert(key);
                continue;
            }
            forkTables.copies[key] = row.copy;
            if (!value)
                forkTables.allocators[key] = row.allocator;
        }
    });
}

asIScriptObject* lmScript::ForkGame(asIScriptObject* root)
{
    lmScript* host = _instance;
    if (!host || !host->engine)
        return nullptr;
    host->InitForkState();
    if (!root)
        return nullptr;
    // The copies reach the collectors whole, once the walk is done with them
    // (the deferral outlives the walk).
    lmCollectorDeferral wholeCopies;
    lmForkWalk walk(s_engine, host);
    asITypeInfo* type = root->GetObjectType();
    void* copy = walk.ForkObject(root, type);
    walk.Run();
    auto* forked = static_cast<asIScriptObject*>(walk.Finish(copy, type));
    if (!forked)
        Report(walk.GetFailure());
    return forked;
}
