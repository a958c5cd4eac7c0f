/*
 * Brings up the AngelScript engine, builds the game's module on it, calls the module's entry
 * points and takes everything down again. Start-up passes from the constructor through Initialise
 * (message callback and context) and RegisterAll (types and functions) to BuildMain, and each step
 * relies on the one before. The entry points called here all go through ExecuteFunction, which
 * runs them on one shared context and switches scripting off for good when it cannot start one. A
 * null engine pointer is the sign for "off" that the methods test, while createdEngine still holds
 * the engine for the destructor. The workers run on contexts of that same engine, so they have to
 * end before it is released.
 */
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "core/LmUserDirectory.h"
#include "core/lmRefCounted.h"
#include "online/lmHttpRequest.h"
#include "script/lmHeapTracker.h"
#include "script/lmScriptWorker.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>
#include <scriptfile/scriptfile.h>
#include <scriptmath/scriptmath.h>
#include <scriptstdstring/scriptstdstring.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

lmScript* lmScript::_instance = nullptr;
lmEngineFrame* lmScript::s_engine = nullptr;
lmRenderer* lmScript::s_renderer = nullptr;
lmSpriteManager* lmScript::s_spriteManager = nullptr;
lmFontManager* lmScript::s_fontManager = nullptr;
lmAudio* lmScript::s_audio = nullptr;
lmHttp* lmScript::s_http = nullptr;
uint32_t lmScript::s_userUid = 0;
std::string lmScript::s_baseUrl;
std::string lmScript::s_noDrmUsername = "guest";
std::string lmScript::s_noDrmPass;
std::string lmScript::s_debugComment;
lmThreadLocal<asIScriptObject*> lmScript::s_game;
lmThreadLocal<lmHeapTracker*> lmScript::s_heapTracker;
std::atomic<bool> lmScript::s_trackersCatch{false};
void (*lmScript::s_registerInterface)(asIScriptEngine*) = nullptr;
lmScript::PluginHooks lmScript::s_plugins;

// Memory handed out here is malloc memory and has to go back through lmScriptFree, not through
// delete. As with malloc, a failed request gives null and throws nothing.
void* lmScriptAlloc(size_t size)
{
    return std::malloc(size);
}

void lmScriptFree(void* memory)
{
    std::free(memory);
}

namespace {

// Engine objects reach script objects held inside them through these.
void HookAddRef(asIScriptObject* object)
{
    object->AddRef();
}

void HookRelease(asIScriptObject* object)
{
    object->Release();
}

// Reports one reference held by an engine object to the collector. During a collection the
// collector compares these reports with the reference counts, so a reference left out makes an
// object look as if it were still held from outside, and its cycle is never freed.
void HookGCEnum(asIScriptEngine* engine, void* reference)
{
    engine->GCEnumCallback(reference);
}

} // namespace

// Fills the static pointers before the engine is made, so they are set even when its creation
// fails. In that case the constructor returns early: _instance and the reference hooks stay as
// they were, and the methods that test engine do nothing.
lmScript::lmScript(lmEngineFrame* eng, lmRenderer* renderer, lmSpriteManager* spriteManager,
                   lmFontManager* fontManager, lmAudio* audio, lmHttp* http)
{
    loginRetry = 300;
    enemyTable = {{"bear", 9},           {"book", 3},          {"butler", 1},       {"chest_scrolls", 9},
                  {"chest_treasure", 9}, {"critter", 3},       {"flag", 5},         {"gargoyle_big", 5},
                  {"gargoyle_small", 3}, {"hawk", 3},          {"key", 1},          {"knight", 9},
                  {"maid", 1},           {"porcupine", 1},     {"scrolls", 1},      {"slime_ball", 3},
                  {"slime_barrel", 3},   {"slime_beast", 9},   {"spring_ball", 5},  {"stoneboss", 12},
                  {"stonebro", 3},       {"trash_bag", 0},     {"trash_ball", 3},   {"trash_beast", 9},
                  {"trash_can", 9},      {"trash_tire", 3},    {"treasure", 1},     {"tutorial_hexagon", 1},
                  {"tutorial_square", 1}, {"wolf", 5}};
    s_audio = audio;
    s_engine = eng;
    s_renderer = renderer;
    s_spriteManager = spriteManager;
    s_fontManager = fontManager;
    s_http = http;

    char cwd[512];
    if (getcwd(cwd, sizeof(cwd)))
        lmDbg << "\ncwd: " << cwd << "\n";
    else
        lmDbg << "\ncwd: (unreadable)\n";

    // Level and save writes rely on these folders and create none themselves.
    const std::string user = LmGetUserDirectory();
    // Without a user directory the user folders are skipped. The folder names are appended with no
    // separator between, so the directory string has to end in one. The parent "user" stands first
    // in the list, ahead of the folders inside it.
    if (!user.empty()) {
        LmCreatePath(user);
        for (const char* sub : {"user", "user/save", "user/levels", "user/level_src"})
            LmCreatePath(user + sub);
    }
    // These paths are relative to the working directory logged above, unlike the user folders, so
    // starting the game from another directory creates them there.
    LmCreatePath("content");
    LmCreatePath("content/scripts");
    LmCreatePath("content/plugins");

    // The library refuses any other version than the one it was built as.
    engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    if (!engine) {
        lmDbg << "Failed to create script engine.\n";
        return;
    }
    createdEngine = engine;
    // The host paces collection itself (UpdateFinish).
    engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
    // A gap in an initialisation list, as in {1, , 3}, is then a compile error instead of silently
    // becoming a default element.
    engine->SetEngineProperty(asEP_DISALLOW_EMPTY_LIST_ELEMENTS, 1);
    InstallAdmissionFilter(engine);

    // lmRefCounted gets at script objects through these function pointers alone. They are static,
    // so they serve every engine object and not just those made through this host.
    lmRefCounted::s_scriptHooks.addRef = &HookAddRef;
    lmRefCounted::s_scriptHooks.release = &HookRelease;
    lmRefCounted::s_scriptHooks.gcEnumCallback = &HookGCEnum;

    loginRequest = nullptr;
    _instance = this;
    s_userUid = 0;
    aggressiveGC.store(false);
    s_trackersCatch.store(false);
}

// The order matters: the script's own shutdown needs the context and the workers still in place,
// the workers must end before the engine whose contexts they use, and the last collection runs
// once no worker can touch script objects any more. If scripting was switched off earlier, engine
// is null, so both the shutdown call and the collection are skipped, but the engine is still
// released through createdEngine.
lmScript::~lmScript()
{
    ExecuteFunction("main", "void shutdown()");
    if (loginRequest) {
        loginRequest->Release();
        loginRequest = nullptr;
    }
    if (context) {
        context->Release();
        context = nullptr;
    }
    for (lmScriptWorker* w : workers) {
        // The quit flag is set before the post, so a worker woken by the post already finds it
        // set. Waiting comes before the delete because the thread uses the worker object until it
        // ends.
        w->quit.store(true);
        w->work.Post();
        w->Wait();
        delete w;
    }
    workers.clear();
    if (engine)
        engine->GarbageCollect(asGC_FULL_CYCLE, 0);
    // Plug-in objects hold game objects: the plug-in engine goes first.
    if (s_plugins.destroy)
        s_plugins.destroy();
    // The engine outlives a failed entry point while workers still ran on it.
    if (createdEngine)
        createdEngine->ShutDownAndRelease();
    engine = nullptr;
    createdEngine = nullptr;
    // A host whose engine could not be created never became _instance, so its destruction must not
    // clear the pointer of another one.
    if (_instance == this)
        _instance = nullptr;
}

// The message callback goes in before anything is registered or compiled, so errors from those
// steps are reported. The context made here is the one ExecuteFunction uses for every entry point.
void lmScript::Initialise()
{
    if (!engine)
        return;
    engine->SetMessageCallback(asFUNCTION(lmScript::MessageCallback), nullptr, asCALL_CDECL);
    context = engine->CreateContext();
}

// Sets the message callback again and makes no context, so unlike Initialise it can be repeated
// without losing the context already held.
void lmScript::ConfigureEngine()
{
    if (engine)
        engine->SetMessageCallback(asFUNCTION(lmScript::MessageCallback), nullptr, asCALL_CDECL);
}

// The order is fixed by what the add-ons name in their declarations: the dictionary and the string
// utilities use both string and array<string>, so array and string come first. The true passed for
// arrays makes them the default array type, which lets scripts write int[] for array<int>. With
// noFile set, scripts get no file type.
void lmScript::RegisterBaseTypes(asIScriptEngine* e, bool noFile)
{
    // Each add-on picks its generic form itself when the library was built
    // with AS_MAX_PORTABILITY.
    RegisterScriptArray(e, true);
    RegisterStdString(e);
    RegisterScriptDictionary(e);
    if (!noFile)
        RegisterScriptFile(e);
    RegisterStdStringUtils(e);
    RegisterScriptMath(e);
}

// The behaviours call lmRefCounted methods directly on the object pointer, so the type has to
// derive from lmRefCounted and its pointers have to be valid as lmRefCounted pointers. The type
// itself must already be registered.
void lmScript::RegisterRefBehaviors(asIScriptEngine* e, const std::string& type)
{
    e->RegisterObjectBehaviour(type.c_str(), asBEHAVE_ADDREF, "void f()",
                               asMETHOD(lmRefCounted, AddRef), asCALL_THISCALL);
    e->RegisterObjectBehaviour(type.c_str(), asBEHAVE_RELEASE, "void f()",
                               asMETHOD(lmRefCounted, Release), asCALL_THISCALL);
}

// For types registered with asOBJ_GC, for which the engine demands all five collector behaviours
// besides the two reference ones. The collector finds dead cycles with the flag, the count and
// EnumRefs, then breaks them with ReleaseRefs. The "int&in" parameter is how the engine passes its
// own pointer to the last two.
void lmScript::RegisterGCBehaviors(asIScriptEngine* e, const std::string& type)
{
    RegisterRefBehaviors(e, type);
    const char* t = type.c_str();
    e->RegisterObjectBehaviour(t, asBEHAVE_SETGCFLAG, "void f()",
                               asMETHOD(lmRefCounted, SetGCFlag), asCALL_THISCALL);
    e->RegisterObjectBehaviour(t, asBEHAVE_GETGCFLAG, "bool f()",
                               asMETHOD(lmRefCounted, GetGCFlag), asCALL_THISCALL);
    e->RegisterObjectBehaviour(t, asBEHAVE_GETREFCOUNT, "int f()",
                               asMETHOD(lmRefCounted, GetRefCount), asCALL_THISCALL);
    e->RegisterObjectBehaviour(t, asBEHAVE_ENUMREFS, "void f(int&in)",
                               asMETHOD(lmRefCounted, EnumRefsForGC), asCALL_THISCALL);
    e->RegisterObjectBehaviour(t, asBEHAVE_RELEASEREFS, "void f(int&in)",
                               asMETHODPR(lmRefCounted, ReleaseAllReferences, (asIScriptEngine*), void),
                               asCALL_THISCALL);
}

namespace {

// A script can call this only as a plain function, so it finds the host through _instance and does
// nothing when there is none.
void SetTrackingVersionNative(unsigned int version)
{
    if (lmScript::_instance)
        lmScript::_instance->SetTrackingVersion(version);
}

void MoveHeapToGCNative(lmHeapTracker* tracker)
{
    tracker->MoveHeapToGC();
}

void PurgeHeapNative(lmHeapTracker* tracker)
{
    tracker->PurgeHeap();
}

} // namespace

// The add-on types come first because later declarations may use string and array. The type
// pointers are cached last, since a look-up before registration would find nothing.
void lmScript::RegisterAll()
{
    if (!engine)
        return;
    asIScriptEngine* e = engine;
    RegisterBaseTypes(e, false);
    if (s_registerInterface)
        s_registerInterface(e);
    else
        RegisterHostOnly(e);
    CacheInterfaceTypes(e);
}

void lmScript::RegisterHostOnly(asIScriptEngine* e)
{
    // The root interface of the game state, taken by the per-thread game.
    if (!e->GetTypeInfoByName("serializable"))
        e->RegisterInterface("serializable");

    // The type is registered ahead of its behaviours, its methods and the global that takes an
    // lm_heap_tracker@, because the engine rejects a declaration that names an unknown type.
    e->RegisterObjectType("lm_heap_tracker", 0, asOBJ_REF);
    RegisterRefBehaviors(e, "lm_heap_tracker");
    e->RegisterObjectBehaviour("lm_heap_tracker", asBEHAVE_FACTORY, "lm_heap_tracker@ f()",
                               asFUNCTION(lmScript::lmHeapTracker_Factory), asCALL_CDECL);
    e->RegisterObjectMethod("lm_heap_tracker", "void purge_heap()", asFUNCTION(PurgeHeapNative),
                            asCALL_CDECL_OBJFIRST);
    e->RegisterObjectMethod("lm_heap_tracker", "void move_heap_to_gc()", asFUNCTION(MoveHeapToGCNative),
                            asCALL_CDECL_OBJFIRST);

    struct Global {
        const char* decl;
        asSFuncPtr fn;
    };
    // With "@+" the engine manages the reference of the handle argument itself, so the native must
    // add one of its own if it keeps the object. The return type of get_thread_game has no "+", so
    // that native has to return a handle that already carries a reference for the script.
    const Global globals[] = {
        {"void thread_signal_work(uint, bool)", asFUNCTION(lmScript::ThreadSignalWork)},
        {"void thread_wait(uint)", asFUNCTION(lmScript::ThreadWait)},
        {"bool thread_try_wait(uint)", asFUNCTION(lmScript::ThreadTryWait)},
        {"void gc_set_aggressive(bool)", asFUNCTION(lmScript::GCSetAggressive)},
        {"void collect_some_garbage()", asFUNCTION(lmScript::CollectSomeGarbage)},
        {"void collect_all_garbage()", asFUNCTION(lmScript::CollectAllGarbage)},
        {"void set_thread_game(serializable@+)", asFUNCTION(lmScript::SetThreadGame)},
        {"serializable@ get_thread_game()", asFUNCTION(lmScript::GetThreadGame)},
        {"void install_heap_filter(bool)", asFUNCTION(lmScript::SetTrackersCatch)},
        {"void set_thread_heap_tracker(lm_heap_tracker@+)", asFUNCTION(lmScript::SetThreadHeapTracker)},
        {"void print_stack_trace()", asFUNCTION(lmScript::PrintCallStack)},
        {"void print_worker_stack_trace(uint)", asFUNCTION(lmScript::PrintWorkerCallStack)},
        {"void set_tracking_version(uint)", asFUNCTION(SetTrackingVersionNative)},
    };
    for (const Global& g : globals)
        e->RegisterGlobalFunction(g.decl, g.fn, asCALL_CDECL);
}

void lmScript::CacheInterfaceTypes(asIScriptEngine* e)
{
    // Types of the script interface, cached for natives and save states once
    // they are registered.
    if (asITypeInfo* entity = e->GetTypeInfoByName("lm_entity")) {
        entityType = entity;
        entityTypeId = entity->GetTypeId();
    }
    // The position in this list is the index into cachedTypes, so the order must match the one
    // given at that member. A type that is not registered leaves null in its slot, as can happen
    // when RegisterHostOnly ran in place of the full interface.
    static const char* const names[14] = {
        "lm_audio_scene", "lm_scene", "lm_collision_shape", "lm_particle_engine",
        "lm_particle_emitter", "lm_global_emitter", "lm_script_api", "lm_linked_object",
        "lm_linked_function", "lm_remote_script_type", "lm_remote_script_object",
        "lm_generic_value", "lm_generic_struct", "lm_generic_array"};
    for (int i = 0; i < 14; ++i)
        cachedTypes[i] = e->GetTypeInfoByName(names[i]);
}

// Builds the module, then fills what depends on it: type ids, persistent properties, workers and
// the entity's load method. The workers start only once the type ids and property tables are in
// place, so they never see them half filled.
void lmScript::BuildMain(const char* file)
{
    BuildScript("main", file);
    module = engine ? engine->GetModule("main", asGM_ONLY_IF_EXISTS) : nullptr;

    if (engine) {
        static const char* const decls[12] = {
            "bool", "int", "uint", "float", "string", "vec2",
            "array<bool>", "array<int>", "array<uint>", "array<float>", "array<string>", "array<vec2>"};
        // Paired with decls by position: entry 3, "float", fills floatType, and entry 9,
        // "array<float>", fills arrayFloatType. A change to one list needs the same change in the
        // other.
        int* ids[12] = {&typeList.boolType, &typeList.intType, &typeList.uintType,
                        &typeList.floatType, &typeList.stringType, &typeList.vec2Type,
                        &typeList.arrayBoolType, &typeList.arrayIntType, &typeList.arrayUintType,
                        &typeList.arrayFloatType, &typeList.arrayStringType, &typeList.arrayVec2Type};
        // vec2 belongs to the script interface; until it is registered its
        // look-up would only print a compiler error.
        const bool haveVec2 = engine->GetTypeInfoByName("vec2") != nullptr;
        for (int i = 0; i < 12; ++i) {
            // The substring test catches both "vec2" and "array<vec2>"; their ids then keep the
            // values they had.
            if (!haveVec2 && std::strstr(decls[i], "vec2"))
                continue;
            *ids[i] = engine->GetTypeIdByDecl(decls[i]);
        }
    }
    UpdatePersistentTypes();

    asIScriptFunction* threadWork =
        module ? module->GetFunctionByDecl("void thread_work(uint)") : nullptr;
    // A module without this function, or no module or engine at all, ends the process here, so the
    // code below can use engine and module without testing them. _exit runs no destructors and
    // flushes no streams, which is why both outputs are flushed by hand first.
    if (!threadWork) {
        std::printf("failed to find thread work function");
        std::fflush(stdout);
        HackCout::Flush();
        _exit(1);
    }

    // The count is reset before any worker exists, and all four workers are in the vector before
    // the first one runs, so the vector does not grow while their threads are going. Their names
    // run from "script_worker_0" to "script_worker_3".
    outstandingWork.store(0);
    for (unsigned int i = 0; i < 4; ++i)
        workers.push_back(new lmScriptWorker(engine->CreateContext(), threadWork, i));
    for (lmScriptWorker* w : workers) {
        char name[32];
        std::snprintf(name, sizeof(name), "script_worker_%d", int(w->index));
        w->Run(name);
    }

    // Stays null when the module has no class "entity" or the class has no such method. The true
    // asks for the virtual method, so a call through it on a derived object runs that class's own
    // override.
    entityOnLoad = nullptr;
    if (asITypeInfo* entity = module->GetTypeInfoByDecl("entity"))
        entityOnLoad = entity->GetMethodByName("on_load", true);

    // The plug-in engine mirrors the module just built; without it the game
    // runs without plug-ins.
    if (s_plugins.start)
        s_plugins.start(this);
    InstallAdmissionFilter(GetPluginEngine());
}

int lmScript::SetGlobalBoolsNamed(const char* name, bool value)
{
    if (!engine || !name)
        return 0;
    asIScriptModule* m = engine->GetModule("main", asGM_ONLY_IF_EXISTS);
    if (!m)
        return 0;
    // The name is compared without its namespace, so several globals can match: with "editor" and
    // "tools::editor" both bool, both are set and the result is 2. Constants are passed over, as
    // are variables that cannot be read.
    int set = 0;
    for (asUINT i = 0; i < m->GetGlobalVarCount(); ++i) {
        const char* varName = nullptr;
        int typeId = 0;
        bool isConst = false;
        if (m->GetGlobalVar(i, &varName, nullptr, &typeId, &isConst) < 0 || !varName)
            continue;
        if (typeId != asTYPEID_BOOL || isConst || std::strcmp(varName, name) != 0)
            continue;
        if (auto* p = static_cast<bool*>(m->GetAddressOfGlobalVar(i))) {
            *p = value;
            ++set;
        }
    }
    return set;
}

const char* const lmScript::kEntryPointDeclarations[kEntryPointCount] = {
    "void initialise()", "void main()", "void draw()", "void shutdown()", "void api_engine_puts(string &in)",
    "void api_engine_callback(int, string &in, string &in, int, int)"};

// The functions are stored before the module, so a thread that sees the new entryModule also finds
// the functions that belong to it. A null module clears every entry.
void lmScript::CacheEntryPoints(asIScriptModule* built)
{
    for (int i = 0; i < kEntryPointCount; ++i)
        entryPoints[i].store(built ? built->GetFunctionByDecl(kEntryPointDeclarations[i]) : nullptr);
    entryModule.store(built);
}

// There is no way back on: with engine null, ExecuteFunction returns at once from then on. The
// function pointers are cleared before the module pointer, and the context is released while its
// engine is still alive.
void lmScript::SwitchScriptingOff()
{
    // Script threads stop forwarding lines to the module from now on.
    for (auto& entry : entryPoints)
        entry.store(nullptr);
    entryModule.store(nullptr);
    if (context) {
        context->Release();
        context = nullptr;
    }
    // The engine itself stays alive (createdEngine) while workers may still
    // run items on it; the destructor releases it after joining them.
    engine = nullptr;
}

// Runs one function without arguments on the shared context. Only the branch that reaches
// execution returns early; each failure logs its reason and falls through to SwitchScriptingOff. A
// module without "void draw()" therefore also stops "void main()" after the first drawn frame.
void lmScript::ExecuteFunction(const char* moduleName, const char* declaration)
{
    if (!engine)
        return;
    asIScriptModule* m = engine->GetModule(moduleName, asGM_ONLY_IF_EXISTS);
    asIScriptFunction* f = nullptr;
    if (m) {
        // The entry points come from the cache; any other declaration is
        // looked up here (none is called per frame).
        int cached = -1;
        // The declaration must match the table character for character: "void draw()" gives index
        // 2, while "void  draw()" with two spaces stays at -1 and goes through the parser. A
        // cached entry that is null counts as not found and is not looked up again.
        if (m == entryModule.load())
            for (int i = 0; i < kEntryPointCount && cached < 0; ++i)
                if (std::strcmp(declaration, kEntryPointDeclarations[i]) == 0)
                    cached = i;
        f = cached >= 0 ? entryPoints[cached].load() : m->GetFunctionByDecl(declaration);
    }
    if (!m) {
        lmDbg << "Module does not exist: " << moduleName << "\n";
    } else if (!f) {
        // Prepare refuses a context that is still executing, so a native called by an entry point
        // must not come back through ExecuteFunction.
        lmDbg << "The function '" << declaration << "' was not found.\n";
    } else if (!context || context->Prepare(f) < 0) {
        lmDbg << "Failed to prepare the context.\n";
    } else {
        ExecuteSelectedScript(context, false);
        return;
    }
    SwitchScriptingOff();
}

void lmScript::PollLogin()
{
    // The pending backend login ("guest_login", "complete_vault_login"): a
    // valid reply keeps the user id (the parse keeps the session) and drops
    // the request; any other end of the transfer counts down and resubmits
    // the same request on the 301st frame that sees it failed. A reply that
    // came whole is parsed whatever its HTTP status.
    if (!loginRequest || loginRequest->GetState() == 0)
        return;
    // Each finished transfer is judged once, by its serial; later frames with the same serial only
    // run the countdown below. The stored serial starts at 0, so a transfer has to carry another
    // number to be judged at all.
    if (loginJudgedTransfer != loginRequest->GetTransferSerial()) {
        loginJudgedTransfer = loginRequest->GetTransferSerial();
        // Each failure is logged when it differs from the last one: offline,
        // every retry fails alike, and the log needs it once. A reply is
        // told from the last by its bytes; the same bytes fail the same way,
        // so they are not parsed (nor their lines written) again.
        const std::string failure = loginRequest->GetTransferFault();
        std::string outcome;
        if (failure.empty()) {
            const char* reply = reinterpret_cast<const char*>(loginRequest->GetResultData());
            const size_t replyHash = std::hash<std::string_view>()(
                std::string_view(reply ? reply : "", loginRequest->GetResultSize()));
            // The prefixes "reply " and "transfer " keep the two kinds of failure apart, so a
            // fault text can never equal a reply's hash.
            outcome = "reply " + std::to_string(replyHash);
            if (outcome != loginLastFailure) {
                if (loginRequest->ParseLogin() == 1) {
                    // The user id is read before the request is released, since that may be the
                    // last reference to it. The early return keeps the success from being stored
                    // as a failure and the null request from reaching the retry below.
                    s_userUid = loginRequest->GetUserUid();
                    lmDbg << "LOGGED IN WITH USER ID " << s_userUid << "\n";
                    loginRequest->Release();
                    loginRequest = nullptr;
                    loginLastFailure.clear();
                    return;
                }
                // The parse says what is wrong with a reply of any content.
                if (loginRequest->GetResultSize() == 0)
                    lmDbg << "Backend login failed: the reply is empty\n";
            }
        } else {
            outcome = "transfer " + failure;
            if (outcome != loginLastFailure)
                lmDbg << "Backend login failed: " << failure << "\n";
        }
        loginLastFailure = outcome;
    }
    // Counting from 300, the first 300 failed frames bring the counter down to 0, and the next one
    // resets it and submits. The check runs before the decrement, so the frame that judges the
    // failure already counts as the first.
    if (loginRetry < 1) {
        loginRetry = 300;
        loginRequest->Submit();
    } else {
        --loginRetry;
    }
}

// The login is polled first, so a script that reads the user id sees a login completed in this
// frame without waiting for the next.
void lmScript::Update()
{
    PollLogin();
    ExecuteFunction("main", "void main()");
}

void lmScript::Draw()
{
    ExecuteFunction("main", "void draw()");
}

// The audio, HTTP and frame pointers stay set, because scripts can still run after this, at the
// latest "void shutdown()" from the destructor.
void lmScript::DetachRenderer()
{
    s_renderer = nullptr;
    s_spriteManager = nullptr;
    s_fontManager = nullptr;
}

void lmScript::SetTrackingVersion(unsigned int version)
{
    trackingVersion = version;
}

// Only logs the name; nothing is loaded or registered here.
void lmScript::MapDownloaded(std::string name)
{
    lmDbg << "DOWNLOADED " << name << "\n";
}
