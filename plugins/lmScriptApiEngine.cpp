// The plug-in engine: creation, the mirror of the game module, compiler
// messages handed to the game, the module lock's work, and its teardown.
#include "plugins/lmScriptApi.h"

#include "core/HackCout.h"
#include "core/LmMath.h"
#include "plugins/lmGenericContainer.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmPluginMirror.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

// The calling thread's outermost ModuleWork, which keeps its messages.
thread_local lmScriptApi::ModuleWork* t_outermostWork = nullptr;
// The calling thread's innermost MessageHold.
thread_local lmScriptApi::MessageHold* t_messageHold = nullptr;

void Refused(const char* why)
{
    lmDbg << why << "\n";
}

// Plug-in engines torn down while their game's engine lives on. Strings and
// arrays pass between the engines as they are, so the game may still hold
// arrays of a torn-down plug-in engine: their types, and the engine those
// belong to, stay until the game's engine itself goes.
struct RetiredEngines {
    std::vector<asIScriptEngine*> engines;
};
const char kRetiredEngines = 0;  // its address names the game engine's user data

void ReleaseRetiredEngines(asIScriptEngine* game)
{
    auto* retired = static_cast<RetiredEngines*>(game->GetUserData(asPWORD(&kRetiredEngines)));
    if (!retired)
        return;
    for (asIScriptEngine* e : retired->engines) {
        // Modules kept for the arrays' types go with them.
        e->GarbageCollect(asGC_FULL_CYCLE);
        e->Release();
    }
    delete retired;
}

// Hands a reference on the plug-in engine to the game's engine.
void Retire(asIScriptEngine* plugins, asIScriptEngine* game)
{
    if (!game)
        return;
    auto* retired = static_cast<RetiredEngines*>(game->GetUserData(asPWORD(&kRetiredEngines)));
    if (!retired) {
        retired = new RetiredEngines;
        game->SetEngineUserDataCleanupCallback(ReleaseRetiredEngines, asPWORD(&kRetiredEngines));
        game->SetUserData(retired, asPWORD(&kRetiredEngines));
    }
    plugins->AddRef();
    retired->engines.push_back(plugins);
}

// Registers the mirrored class; false (and the engine's complaint cleared)
// when the engine refuses the name, so that its methods are left out rather
// than bound to another type of that name.
bool RegisterMirroredClass(asIScriptEngine* e, const std::string& name)
{
    if (!lmPluginMirror::IsIdentifier(e, name) || e->GetTypeInfoByName(name.c_str()) ||
        e->RegisterObjectType(name.c_str(), 0, asOBJ_REF) < 0) {
        e->ClearConfigError();
        return false;
    }
    lmScript::RegisterRefBehaviors(e, name);
    return true;
}

} // namespace

asIScriptEngine* lmScriptApi::_hostEngine = nullptr;

bool lmScriptApi::InitAPIEngine(lmScript* host)
{
    if (_engine.load())
        return true;
    // The library refuses any version but the one it was built as.
    asIScriptEngine* e = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (!e)
        return false;
    e->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
    e->SetEngineProperty(asEP_DISALLOW_EMPTY_LIST_ELEMENTS, 1);
    e->SetMessageCallback(asFUNCTION(EngineMessageCallback), e, asCALL_CDECL);
    _host = host;
    _hostEngine = host ? host->GetEngine() : nullptr;
    _engine.store(e);

    // Initialisers run plug-in code: each load runs them once the build has
    // let go of the module lock.
    e->SetEngineProperty(asEP_INIT_GLOBAL_VARS_AFTER_BUILD, 0);
    e->SetModuleGuard(&GuardModuleDeletion, nullptr);
    lmScript::RegisterBaseTypes(e, true);
    e->RegisterGlobalFunction("float round(float)", asFUNCTION(LmRoundf), asCALL_CDECL);
    e->RegisterGlobalFunction("float min(float, float)", asFUNCTION(minf), asCALL_CDECL);
    e->RegisterGlobalFunction("float max(float, float)", asFUNCTION(maxf), asCALL_CDECL);
    for (const char* name : {"trigger_base", "enemy_base", "callback_base", "script_base"})
        e->RegisterInterface(name);
    _triggerBaseType = e->GetTypeInfoByName("trigger_base");
    _enemyBaseType = e->GetTypeInfoByName("enemy_base");

    asIScriptModule* game = host ? host->GetModule() : nullptr;
    if (!game)
        return true;

    // Classes first, so that declarations may name any of them.
    struct Mirrored {
        asITypeInfo* game;
        std::string name;
        bool registered;
    };
    std::vector<Mirrored> classes;
    for (asUINT i = 0; i < game->GetObjectTypeCount(); ++i) {
        asITypeInfo* type = game->GetObjectTypeByIndex(i);
        const std::string name = type->GetName();
        if (name == "user_script")
            classes.push_back({type, std::string(), true});
        else if (name.compare(0, 4, "api_") == 0)
            classes.push_back({type, name.substr(4), true});
    }
    for (Mirrored& m : classes) {
        if (m.name.empty())
            continue;
        m.registered = RegisterMirroredClass(e, m.name);
        if (m.registered)
            _mirrorTypes[e->GetTypeInfoByName(m.name.c_str())] = m.game;
    }

    lmPluginMirror::Context context;
    context.plugins = e;
    context.linkedType = LmPluginScriptType(lmPluginType::LinkedObject);
    context.remoteType = LmPluginScriptType(lmPluginType::RemoteScriptObject);
    context.mirrored = &_mirrorTypes;
    for (const Mirrored& m : classes) {
        for (asUINT i = 0; i < m.game->GetMethodCount(); ++i) {
            asIScriptFunction* method = m.game->GetMethodByIndex(i, true);
            if (std::string(method->GetName()).compare(0, 4, "api_") != 0)
                continue;
            const lmMirrorDeclaration d = lmPluginMirror::Declare(context, method);
            if (!d.ok || !m.registered) {
                // The method is left out; the rest goes on.
                Refused(d.ok ? "Failed to register" : d.failure.c_str());
                continue;
            }
            const int id = m.name.empty()
                               ? e->RegisterGlobalFunction(d.declaration.c_str(), asFUNCTION(StaticForwardCall),
                                                           asCALL_GENERIC)
                               : e->RegisterObjectMethod(m.name.c_str(), d.declaration.c_str(),
                                                         asFUNCTION(StaticForwardCall), asCALL_GENERIC);
            if (id < 0) {
                e->ClearConfigError();
                Refused("Failed to register");
                continue;
            }
            _funcRemap[e->GetFunctionById(id)] = method;
        }
    }
    return true;
}

void lmScriptApi::DestroyAPIEngine()
{
    asIScriptEngine* e = _engine.exchange(nullptr);
    if (!e)
        return;
    // Whatever the game still holds of the plug-in engine is dropped while
    // the engine can take it back; nothing is left behind for later.
    _teardownEngine = e;
    std::vector<lmScriptApi*> live;
    {
        std::lock_guard<std::mutex> hold(_liveLock);
        for (lmScriptApi* api : _liveScripts) {
            api->AddRef();
            live.push_back(api);
        }
    }
    for (lmScriptApi* api : live) {
        api->Teardown();
        api->Release();
    }
    lmGenericContainer::CutViewsOf(e);
    // Whatever the engine deletes from now on, it deletes on this thread
    // alone, also once it is retired.
    e->SetModuleGuard(nullptr, nullptr);
    _funcRemap.clear();
    _mirrorTypes.clear();
    _triggerBaseType = nullptr;
    _enemyBaseType = nullptr;
    // The host may have switched its scripting off by now; its engine lives.
    Retire(e, _hostEngine);
    e->ShutDownAndRelease();
    _teardownEngine = nullptr;
    _host = nullptr;
    _hostEngine = nullptr;
}

bool lmScriptApi::GuardModuleDeletion(bool enter, void*)
{
    if (enter)
        return _moduleLock.try_lock();
    _moduleLock.unlock();
    return true;
}

lmScriptApi::ModuleWork::ModuleWork() : outermost(!t_outermostWork)
{
    _moduleLock.lock();
    if (outermost)
        t_outermostWork = this;
}

lmScriptApi::ModuleWork::~ModuleWork()
{
    _moduleLock.unlock();
    if (!outermost)
        return;
    t_outermostWork = nullptr;
    for (const EngineMessage& m : messages)
        DeliverMessage(m.type, m.text, m.section, m.row, m.col);
}

lmScriptApi::EngineMessage lmScriptApi::EngineMessage::Of(const asSMessageInfo* message)
{
    return {int(message->type), message->message ? message->message : "", message->section ? message->section : "",
            message->row, message->col};
}

bool lmScriptApi::ModuleWork::Defer(const asSMessageInfo* message)
{
    ModuleWork* work = t_outermostWork;
    if (!work)
        return false;
    work->messages.push_back(EngineMessage::Of(message));
    return true;
}

lmScriptApi::MessageHold::MessageHold() : previous(t_messageHold)
{
    t_messageHold = this;
}

lmScriptApi::MessageHold::~MessageHold()
{
    t_messageHold = previous;
}

bool lmScriptApi::MessageHold::Keep(const asSMessageInfo* message)
{
    MessageHold* hold = t_messageHold;
    if (!hold)
        return false;
    hold->messages.push_back(EngineMessage::Of(message));
    return true;
}

void lmScriptApi::MessageHold::Deliver(const std::vector<EngineMessage>& messages)
{
    for (const EngineMessage& m : messages) {
        asSMessageInfo info;
        info.section = m.section.c_str();
        info.row = m.row;
        info.col = m.col;
        info.type = asEMsgType(m.type);
        info.message = m.text.c_str();
        // Non-null: a message of the plug-in engine.
        lmScript::MessageCallback(&info, &t_messageHold);
    }
}

void lmScriptApi::EngineMessageCallback(const asSMessageInfo* message, void* param)
{
    if (!MessageHold::Keep(message))
        lmScript::MessageCallback(message, param);
}

void lmScriptApi::ForwardMessageCallback(const asSMessageInfo* message)
{
    // The game's callback may wait for a lock of the game's own.
    if (!ModuleWork::Defer(message))
        DeliverMessage(int(message->type), message->message ? message->message : "",
                       message->section ? message->section : "", message->row, message->col);
}

void lmScriptApi::DeliverMessage(int type, const std::string& text, const std::string& section, int row, int col)
{
    static const char* const kDeclaration = "void api_engine_callback(int, string &in, string &in, int, int)";
    lmScript* host = _host;
    if (!host || !host->HasEntryModule())
        return;
    // Looked up when the game module was built: a load may run on a worker,
    // where the main engine must not parse a declaration.
    asIScriptFunction* f = host->GetEntryPoint(lmScript::kEngineCallback);
    if (!f) {
        lmDbg << "Could not find " << kDeclaration << "\n";
        return;
    }
    asIScriptContext* ctx = f->GetEngine()->CreateContext();
    if (!ctx)
        return;
    // The callback takes its strings by reference: copies of its own.
    std::string textArgument = text;
    std::string sectionArgument = section;
    if (ctx->Prepare(f) >= 0) {
        ctx->SetArgDWord(0, asDWORD(type));
        ctx->SetArgAddress(1, &textArgument);
        ctx->SetArgAddress(2, &sectionArgument);
        ctx->SetArgDWord(3, asDWORD(row));
        ctx->SetArgDWord(4, asDWORD(col));
    }
    host->ExecuteSelectedScript(ctx, false);
    ctx->Release();
}
