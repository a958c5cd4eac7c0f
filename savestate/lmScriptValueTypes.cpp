// Type descriptors and primitives of script values, and the look-ups the
// writer and the reader share.
#include "savestate/lmScriptValueTypes.h"

#include "core/lmCheckpoint.h"
#include "plugins/lmScriptApi.h"
#include "savestate/lmScriptValues.h"
#include "script/lmScript.h"
#include "script/lmStateDeclarations.h"

#include <angelscript.h>

#include <cstring>
#include <iostream>
#include <mutex>

asIScriptEngine* (*lmSaveStatePlugins::s_engine)() = nullptr;

bool LmIsScriptClass(const asITypeInfo* type)
{
    return type && (type->GetFlags() & asOBJ_SCRIPT_OBJECT);
}

bool LmIsFunctionType(const asITypeInfo* type)
{
    return type && (type->GetFlags() & asOBJ_FUNCDEF);
}

bool LmIsConcreteScriptClass(const asITypeInfo* type)
{
    // An interface is a script type without size of its own.
    return LmIsScriptClass(type) && type->GetSize() > 0 && !(type->GetFlags() & asOBJ_ABSTRACT);
}

bool LmIsScriptContainer(const asITypeInfo* type, const char* name)
{
    return type && !LmIsScriptClass(type) && !LmIsFunctionType(type) && std::strcmp(type->GetName(), name) == 0;
}

const lmSaveStateRecord* LmSaveStateRowByName(lmScript* host, const char* name)
{
    auto row = host->saveStateTypes.find(name);
    if (row == host->saveStateTypes.end() || !row->second.save || !row->second.load)
        return nullptr;
    return host->saveStateFactories.count(name) ? &row->second : nullptr;
}

const lmSaveStateRecord* LmSaveStateRowOf(lmScript* host, const asITypeInfo* type)
{
    if (!host || !type || LmIsScriptClass(type) || LmIsFunctionType(type))
        return nullptr;
    const auto& rows = host->saveStateTypeIndex.rows;
    auto known = rows.find(type);
    return known != rows.end() ? known->second : LmSaveStateRowByName(host, type->GetName());
}

lmSaveStateFactory LmSaveStateFactoryOf(lmScript* host, const asITypeInfo* type)
{
    const auto& factories = host->saveStateTypeIndex.factories;
    auto known = factories.find(type);
    if (known != factories.end())
        return known->second;
    auto factory = host->saveStateFactories.find(type->GetName());
    return factory == host->saveStateFactories.end() ? nullptr : factory->second;
}

namespace {

// A declaration that does not parse gives a negative id, which the engine
// would index its primitive table with: only a real id is looked up.
asITypeInfo* TypeByDeclaration(asIScriptEngine* engine, const std::string& declaration)
{
    const int typeId = engine->GetTypeIdByDecl(declaration.c_str());
    return typeId < 0 ? nullptr : engine->GetTypeInfoById(typeId);
}

} // namespace

asITypeInfo* LmResolveMainDeclaration(lmScript* host, const std::string& declaration, lmCheckpoint* payer)
{
    if (!host || !host->GetEngine() || declaration.size() > kMaxDeclarationBytes)
        return nullptr;
    lmSaveStateTypeIndex& index = host->saveStateTypeIndex;
    std::lock_guard<std::mutex> guard(index.parserLock);
    auto known = index.declarations.find(declaration);
    if (known != index.declarations.end())
        return known->second;
    if (payer && !LmPayForDeclaration(*payer, declaration))
        return nullptr;
    asITypeInfo* type = nullptr;
    if (asIScriptModule* module = host->GetModule())
        type = module->GetTypeInfoByDecl(declaration.c_str());
    else
        type = TypeByDeclaration(host->GetEngine(), declaration);
    // Only what resolves, as the writer spells it, is kept: junk in a damaged
    // state, or other spellings of a type (spaces, "const"), must not grow it
    // from one load to the next.
    if (type && declaration == host->GetEngine()->GetTypeDeclaration(type->GetTypeId(), true))
        index.declarations.emplace(declaration, type);
    return type;
}

asITypeInfo* LmResolvePluginDeclaration(lmCheckpoint& checkpoint, asIScriptEngine* engine, asIScriptModule* module,
                                        const std::string& declaration)
{
    lmScript* host = checkpoint.GetScriptHost();
    if (!host || !engine || declaration.size() > kMaxDeclarationBytes)
        return nullptr;
    // The module's name is its key in the load's module cache.
    const std::string key = LmLookupKey({"plug-in type", module ? module->GetName() : "", declaration});
    void* found = nullptr;
    if (LmFoundBefore(checkpoint, key, found))
        return static_cast<asITypeInfo*>(found);
    asITypeInfo* type = nullptr;
    if (LmPayForDeclaration(checkpoint, declaration)) {
        // A parse in the plug-in engine, which builds one thing at a time.
        lmScriptApi::ModuleWork work;
        type = module ? module->GetTypeInfoByDecl(declaration.c_str()) : TypeByDeclaration(engine, declaration);
    }
    LmNoteFound(checkpoint, key, type);
    return type;
}

void LmSaveStateUnhandled(lmCheckpoint& checkpoint, const std::string& name)
{
    // A report to whoever runs the save: on standard output, not in the log.
    if (!checkpoint.IsIncomplete()) {
        std::cout << ("unhandled type " + name + "\n");
        std::cout.flush();
    }
    checkpoint.MarkIncomplete();
}

namespace {

// The module in which a load must look a plug-in type up: a class's own. An
// array is shared by the plug-ins that use it, and the engine hands it from
// module to module as they go, so it is looked up where the class among its
// element types is declared, or, with none (an array of strings), by the
// engine alone.
asIScriptModule* DeclaringModule(asITypeInfo* type)
{
    if (!(type->GetFlags() & asOBJ_TEMPLATE))
        return type->GetModule();
    while (type && (type->GetFlags() & asOBJ_TEMPLATE))
        type = type->GetSubTypeCount() ? type->GetSubType(0) : nullptr;
    return type && (type->GetFlags() & asOBJ_SCRIPT_OBJECT) ? type->GetModule() : nullptr;
}

// Whether the type is the same in every module that declares it: a shared
// class, interface or enum, a funcdef the engine shares (one declared shared,
// or one of shared types only), or an array of one.
bool SharedInEveryModule(asITypeInfo* type)
{
    while (type && (type->GetFlags() & asOBJ_TEMPLATE))
        type = type->GetSubTypeCount() ? type->GetSubType(0) : nullptr;
    if (!type)
        return false;
    if (type->GetFlags() & asOBJ_SHARED)
        return true;
    asIScriptFunction* signature = type->GetFuncdefSignature();
    return signature && signature->IsShared();
}

// A shared type names the module that owns it when the state is written,
// which need not be one of the state's own: a plug-in loaded beside the
// state's, or a module of an earlier restore of it, may have declared it
// first. Any module of the state that declares the same shared type has it.
asITypeInfo* SharedTypeOfTheState(lmCheckpoint& checkpoint, asIScriptEngine* plugins, const std::string& moduleName,
                                  const std::string& declaration)
{
    const std::string key = LmLookupKey({"shared plug-in type", moduleName, declaration});
    void* found = nullptr;
    if (LmFoundBefore(checkpoint, key, found))
        return static_cast<asITypeInfo*>(found);
    asITypeInfo* type = nullptr;
    for (const auto& entry : checkpoint.GetModuleCache()) {
        asITypeInfo* candidate =
            entry.second ? LmResolvePluginDeclaration(checkpoint, plugins, entry.second, declaration) : nullptr;
        if (SharedInEveryModule(candidate)) {
            type = candidate;
            break;
        }
    }
    LmNoteFound(checkpoint, key, type);
    return type;
}

} // namespace

void WriteTypeDescriptor(lmCheckpoint& checkpoint, asITypeInfo* type)
{
    lmScript* host = checkpoint.GetScriptHost();
    asIScriptEngine* engine = type->GetEngine();
    const bool main = host && engine == host->GetEngine();
    checkpoint.write(main);
    if (!main) {
        std::string name;
        {
            // Another thread may let the module go meanwhile, or hand a
            // shared type to another module: the engine deletes modules only
            // under the module lock.
            lmScriptApi::ModuleWork work;
            asIScriptModule* module = DeclaringModule(type);
            // While a state is written, the cache holds the plug-in modules
            // met so far under their names: a plug-in function is checked
            // against its module by name, as the load finds it again.
            if (module) {
                name = module->GetName();
                checkpoint.GetModuleCache().emplace(name, module);
            }
        }
        checkpoint.write(name);
        checkpoint.write(std::string(engine->GetTypeDeclaration(type->GetTypeId(), true)));
        return;
    }
    const int position = host->saveStateTypeIndex.PositionOf(type);
    if (position >= 0) {
        checkpoint.write(false);
        checkpoint.write(int32_t(position));
        return;
    }
    const std::string declaration = engine->GetTypeDeclaration(type->GetTypeId(), true);
    checkpoint.write(true);
    checkpoint.write(declaration);
    // A declaration the load would not find again (a type of another
    // module, one the parser reads differently) cannot be saved.
    if (LmResolveMainDeclaration(host, declaration) != type)
        LmSaveStateUnhandled(checkpoint, declaration);
}

asITypeInfo* ReadTypeDescriptor(lmCheckpoint& checkpoint)
{
    lmScript* host = checkpoint.GetScriptHost();
    bool main;
    if (!host || !checkpoint.read(main))
        return nullptr;
    if (main) {
        bool byDeclaration;
        if (!checkpoint.read(byDeclaration))
            return nullptr;
        if (byDeclaration) {
            std::string declaration;
            if (!checkpoint.read(declaration))
                return nullptr;
            // Read by every pass of the load: paid for and parsed once.
            const std::string key = LmLookupKey({"type", declaration});
            void* found = nullptr;
            if (!LmFoundBefore(checkpoint, key, found)) {
                found = LmResolveMainDeclaration(host, declaration, &checkpoint);
                LmNoteFound(checkpoint, key, found);
            }
            return static_cast<asITypeInfo*>(found);
        }
        uint32_t position;
        if (!checkpoint.read(position))
            return nullptr;
        return host->saveStateTypeIndex.TypeAt(position);
    }
    std::string moduleName, declaration;
    if (!checkpoint.readAll(moduleName, declaration))
        return nullptr;
    asIScriptEngine* plugins = lmSaveStatePlugins::s_engine ? lmSaveStatePlugins::s_engine() : nullptr;
    if (!plugins)
        return nullptr;
    asIScriptModule* module = nullptr;
    if (!moduleName.empty()) {
        auto cached = checkpoint.GetModuleCache().find(moduleName);
        if (cached == checkpoint.GetModuleCache().end() || !cached->second)
            return SharedTypeOfTheState(checkpoint, plugins, moduleName, declaration);
        module = cached->second;
    }
    return LmResolvePluginDeclaration(checkpoint, plugins, module, declaration);
}

int LmPrimitiveBytes(int typeId)
{
    switch (typeId) {
    case asTYPEID_VOID: return 0;
    case asTYPEID_BOOL:
    case asTYPEID_INT8:
    case asTYPEID_UINT8: return 1;
    case asTYPEID_INT16:
    case asTYPEID_UINT16: return 2;
    case asTYPEID_INT32:
    case asTYPEID_UINT32:
    case asTYPEID_FLOAT: return 4;
    case asTYPEID_INT64:
    case asTYPEID_UINT64:
    case asTYPEID_DOUBLE: return 8;
    default: return -1;
    }
}

void WritePrimitiveByTypeId(lmCheckpoint& checkpoint, int typeId, const void* value)
{
    switch (typeId) {
    case asTYPEID_BOOL: checkpoint.write(*static_cast<const uint8_t*>(value) != 0); break;
    case asTYPEID_INT8:
    case asTYPEID_UINT8: checkpoint.write(*static_cast<const uint8_t*>(value)); break;
    case asTYPEID_INT16:
    case asTYPEID_UINT16: checkpoint.write(*static_cast<const uint16_t*>(value)); break;
    case asTYPEID_INT32:
    case asTYPEID_UINT32: checkpoint.write(*static_cast<const uint32_t*>(value)); break;
    case asTYPEID_FLOAT: checkpoint.write(*static_cast<const float*>(value)); break;
    case asTYPEID_INT64:
    case asTYPEID_UINT64: checkpoint.write(*static_cast<const uint64_t*>(value)); break;
    case asTYPEID_DOUBLE: checkpoint.write(*static_cast<const double*>(value)); break;
    default: break;
    }
}

bool ReadPrimitiveByTypeId(lmCheckpoint& checkpoint, int typeId, void* value)
{
    const int bytes = LmPrimitiveBytes(typeId);
    if (bytes < 0)
        return false;
    switch (bytes) {
    case 0: return true;
    case 1: {
        uint8_t v;
        if (!checkpoint.read(v))
            return false;
        *static_cast<uint8_t*>(value) = typeId == asTYPEID_BOOL ? uint8_t(v != 0) : v;
        return true;
    }
    case 2: return checkpoint.read(*static_cast<uint16_t*>(value));
    case 4: return checkpoint.read(*static_cast<uint32_t*>(value));
    default: return checkpoint.read(*static_cast<uint64_t*>(value));
    }
}
