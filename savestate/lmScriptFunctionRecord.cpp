#include "savestate/lmScriptFunctionRecord.h"

#include "core/lmCheckpoint.h"
#include "plugins/lmScriptApi.h"
#include "savestate/lmScriptValueTypes.h"
#include "savestate/lmScriptValues.h"
#include "script/lmScript.h"
#include "script/lmStateDeclarations.h"

#include <angelscript.h>

#include <mutex>
#include <optional>

lmScriptFunctionRecord lmScriptFunctionRecord::Of(asIScriptFunction* function, asIScriptEngine* mainEngine)
{
    lmScriptFunctionRecord record;
    record.delegate = function->GetFuncType() == asFUNC_DELEGATE;
    asIScriptFunction* target = record.delegate ? function->GetDelegateFunction() : function;
    record.mainEngine = target->GetEngine() == mainEngine;
    record.module = target->GetModuleName() ? target->GetModuleName() : "";
    if (asITypeInfo* object = target->GetObjectType())
        record.objectType = target->GetEngine()->GetTypeDeclaration(object->GetTypeId(), false);
    record.declaration = target->GetDeclaration(false, true, false);
    return record;
}

void lmScriptFunctionRecord::Write(lmCheckpoint& checkpoint) const
{
    checkpoint.write(delegate);
    checkpoint.write(mainEngine);
    checkpoint.write(module);
    checkpoint.write(objectType);
    checkpoint.write(declaration);
}

bool lmScriptFunctionRecord::Read(lmCheckpoint& checkpoint)
{
    return checkpoint.read(delegate) && checkpoint.read(mainEngine) && checkpoint.read(module) &&
           checkpoint.read(objectType) && checkpoint.read(declaration);
}

asIScriptFunction* lmScriptFunctionRecord::Resolve(lmCheckpoint& checkpoint) const
{
    // A state names the same function for many handles: each is looked for
    // once per load, and its declarations paid for before they are parsed.
    const std::string key = LmLookupKey({"function", mainEngine ? "main" : "plug-in", module, objectType, declaration});
    void* found = nullptr;
    if (LmFoundBefore(checkpoint, key, found))
        return static_cast<asIScriptFunction*>(found);
    asIScriptFunction* function = nullptr;
    if (LmPayForDeclaration(checkpoint, objectType) && LmPayForDeclaration(checkpoint, declaration))
        function = Find(checkpoint);
    LmNoteFound(checkpoint, key, function);
    return function;
}

asIScriptFunction* lmScriptFunctionRecord::Find(lmCheckpoint& checkpoint) const
{
    lmScript* host = checkpoint.GetScriptHost();
    if (!host || objectType.size() > kMaxDeclarationBytes || declaration.size() > kMaxDeclarationBytes)
        return nullptr;
    asIScriptEngine* engine = host->GetEngine();
    if (!mainEngine)
        engine = lmSaveStatePlugins::s_engine ? lmSaveStatePlugins::s_engine() : nullptr;
    if (!engine)
        return nullptr;
    asIScriptModule* owner = nullptr;
    bool ownerOfTheState = true;
    if (!module.empty()) {
        if (mainEngine) {
            owner = host->GetModule();
        } else {
            auto cached = checkpoint.GetModuleCache().find(module);
            owner = cached == checkpoint.GetModuleCache().end() ? nullptr : cached->second;
        }
        if (!owner && mainEngine)
            return nullptr;
        ownerOfTheState = owner != nullptr;
    }
    // A parse: in the game's engine under its parser lock, in the plug-in
    // engine as engine work, which builds one thing at a time.
    std::unique_lock<std::mutex> parser(host->saveStateTypeIndex.parserLock, std::defer_lock);
    std::optional<lmScriptApi::ModuleWork> work;
    if (mainEngine)
        parser.lock();
    else
        work.emplace();
    if (module.empty())
        return engine->GetGlobalFunctionByDecl(declaration.c_str());
    if (ownerOfTheState)
        return FindIn(owner, false);
    // A shared function names the module that owned it when the state was
    // written, which need not be one of the state's (a plug-in loaded beside
    // it, a module of an earlier restore): any module of the state that
    // declares it has the same function.
    for (const auto& entry : checkpoint.GetModuleCache())
        if (asIScriptFunction* function = entry.second ? FindIn(entry.second, true) : nullptr)
            return function;
    return nullptr;
}

asIScriptFunction* lmScriptFunctionRecord::FindIn(asIScriptModule* owner, bool sharedOnly) const
{
    if (objectType.empty()) {
        asIScriptFunction* function = owner->GetFunctionByDecl(declaration.c_str());
        return function && (!sharedOnly || function->IsShared()) ? function : nullptr;
    }
    asITypeInfo* type = owner->GetTypeInfoByDecl(objectType.c_str());
    if (!type || (sharedOnly && !(type->GetFlags() & asOBJ_SHARED)))
        return nullptr;
    return type->GetMethodByDecl(declaration.c_str(), true);
}
