#pragma once
// One loaded plug-in (script type lm_script_api), and the process-wide
// plug-in host: the plug-in engine, its mirror of the game's "api_" classes,
// the module lock, the live plug-ins and the plug-in active on each thread.
//
// Plug-ins run in their own engine and see nothing of the lm_ interface: the
// game module's "api_" classes become reference types there, their "api_"
// methods (and those of "user_script") become the plug-in's functions, and a
// call of one is forwarded to the game method on a context of the main engine.
//
// What a host holds of its plug-in (module, annotations, embedded files,
// blob, creatable classes) is one lmLoadedPlugin, swapped whole by Publish:
// a load builds its own apart and publishes it in one short step, so two
// loads of one host never touch each other's module and the one that
// publishes last is the host's; readers hold what they read (lmHeldPlugin).
//
// The module lock guards the plug-in engine's modules as a whole: a
// compilation or a byte-code load (the engine builds one module at a time),
// writing a blob, parsing declarations, the deletion of discarded modules
// (the engine asks for the lock and, while a compilation holds it, leaves
// them to the next load, which deletes them before it builds, or to a later
// collection) and what saves read of modules. No script code
// of either engine runs while it is held, so no thread that holds it waits
// for a script's lock: global initialisers run after the build, compiler
// messages reach the game once the lock is let go, and modules are discarded
// (their globals' destructors run) and collected with no lock held. Under it
// only the debug stream's, the user directory's and the script library's own
// short locks are taken. The live set and the module numbers have short
// locks of their own, so that making and letting go of hosts waits for no
// compilation.
#include "core/lmRefCounted.h"
#include "plugins/lmScriptAnnotations.h"
#include "script/lmThreadLocal.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class asIScriptEngine;
class asIScriptFunction;
class asIScriptGeneric;
class asIScriptModule;
class asIScriptObject;
class asITypeInfo;
class CScriptArray;
class lmBinaryObject;
class lmCheckpoint;
class lmForkState;
class lmImmutableRefBuffer;
class lmLinkedFunction;
class lmLoadedPlugin;
class lmModuleContainer;
class lmRemoteScriptObject;
class lmRemoteScriptType;
class lmScript;
class lmSpriteBuilder;
struct asSMessageInfo;

class lmScriptApi : public lmRefCounted {
public:
    // A plug-in host of the script host for a "user_script" object (which
    // may be null; mirrored global functions then have no receiver).
    lmScriptApi(lmScript* host, asIScriptObject* userScript);
    // Save states and forks (lmScriptApiSaveState.cpp): an empty host bound
    // to the checkpoint's script host. While a state is being loaded it also
    // reads the first two fields of its record, the saved module name and the
    // blob, and hands them to the state's modules (lmStateModules), which
    // load the blob into a new module once every host of the state is made
    // (only a blob this installation compiled: any other leaves the host
    // empty, with one line; one of ours that no longer loads refuses the
    // state) and the checkpoint's module cache then finds under the saved
    // name. Its globals' initialisers run once the whole state is read.
    explicit lmScriptApi(lmCheckpoint& checkpoint);
    ~lmScriptApi() override;
    void EnumRefs(lmEnumContext* ctx) override;

    // The record; the host is a priority object, made before every other
    // object of a state.
    bool Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks: lmPluginForks.cpp.
    lmScriptApi* Tidemod_Fork(lmForkState& state, lmScriptApi* target);

    // ---- the plug-in engine (lmScriptApiEngine.cpp) ----
    // Creates the engine and mirrors the host's module "main"; true and
    // nothing done when it exists, false when it cannot be created.
    static bool InitAPIEngine(lmScript* host);
    // Unloads every live plug-in (remote objects, held types and functions,
    // module containers, views of plug-in objects) and shuts the engine down.
    // The host's engine keeps it, with the types of arrays the plug-ins handed
    // to the game, until the host's engine itself goes.
    static void DestroyAPIEngine();
    static asIScriptEngine* GetEngine() { return _engine.load(); }
    // Hands one plug-in compiler message to the game's api_engine_callback:
    // at once, or, on a thread in a ModuleWork, once that lets go of the lock.
    static void ForwardMessageCallback(const asSMessageInfo* message);
    // Drops the plug-in object of every remote object of this plug-in and
    // marks it unloaded: calls into it do nothing from then on.
    void UnloadRemoteObjects();

    // ---- loading (lmScriptApiLoad.cpp) ----
    // fromSource: compiles user/script_src/<name> (else user/level_src/<name>);
    // otherwise loads a blob this installation compiled (lmTrustedBlobs).
    // The host stays alive until the load returns, whatever the code the load
    // runs makes the game do.
    bool LoadScript(const std::string& nameOrBlob, bool fromSource);
    // A save state's load of a blob: as LoadScript's, except that the
    // module's globals are left uninitialised (none of the plug-in's code
    // runs) until RunInitialisers, once the host's game object is back.
    bool LoadStateBlob(const std::string& blob);
    // Runs the initialisers of the loaded module's globals as a live load
    // does, with this plug-in active; false when there is no module or an
    // initialiser fails (the library has said which).
    bool RunInitialisers();
    std::string GetByteCode() const;
    // Writes the blob of a compiled module into the stream: its byte code,
    // then the annotations block, then the embeds block. The stream takes no
    // more than _maxBlobBytes - 1 bytes: false when the blob would reach the
    // limit (one line naming the plug-in's path; writing stops there) or when
    // the stream refused a write for its own reasons.
    static bool WriteBlob(lmBinaryObject& stream, asIScriptModule* module, const lmScriptAnnotations& annotations,
                          const lmModuleContainer& embeds, const std::string& path);

    // ---- embedded files (lmScriptApiEmbeds.cpp) ----
    // The embedded files a compiled module names, read into its container;
    // the container writes and reads the block of a blob.
    static void LoadEmbeds(lmModuleContainer* into);
    bool HasEmbedValue(const std::string& name) const;
    std::string GetEmbedValue(const std::string& name) const;
    // The buffer with a reference for the caller, or null.
    lmImmutableRefBuffer* GetEmbedBuffer(const std::string& name) const;
    bool LoadEmbed(const std::string& name, const std::string& file);
    void LoadEmbedStream(const std::string& name, const std::string& streamName, unsigned loopSample);
    void AddEmbedSprite(lmSpriteBuilder* builder, int x, int y, const std::string& spriteName,
                        const std::string& name);

    // ---- plug-in classes and calls (lmScriptApiCalls.cpp) ----
    lmRemoteScriptType* FindRemoteType(const std::string& name);
    void AddCreatableType(const std::string& name);
    asIScriptObject* CreateEntityObject(const std::string& name);
    void FindSubTypes(asITypeInfo* interfaceType, CScriptArray* names);
    void FindEnemyTypes(CScriptArray* names);
    void FindTriggerTypes(CScriptArray* names);
    // A plug-in's call of a mirrored function, run on the game's side.
    void ForwardCall(asIScriptGeneric* gen);
    // Forwards the call to the plug-in whose code makes it (CallingPlugin).
    static void StaticForwardCall(asIScriptGeneric* gen);

    // What the host holds now, taken in one short step (null while it holds
    // nothing). Readers beside other threads hold it through lmHeldPlugin.
    using Loaded = std::shared_ptr<const lmLoadedPlugin>;
    Loaded GetLoaded() const;
    // For tests: called on the reader's thread right after GetLoaded took
    // what the host holds (null for nothing), with no lock held: the moment
    // at which another thread may load the host. Publish then takes what it
    // made the host's, so that the hook sees every step of a load. Null in
    // the game.
    using TakenHook = void (*)(lmScriptApi* host, const lmLoadedPlugin* taken);
    static std::atomic<TakenHook> s_takenHook;
    // The module and the container held now, without a hold: for a host that
    // no other thread loads meanwhile (a test, a state being loaded).
    asIScriptModule* GetModule() const;
    lmModuleContainer* GetModuleContainer() const;
    lmScript* GetHost() const { return host; }
    asIScriptObject* GetUserScript() const { return userScript; }
    bool IsUnloaded() const { return unloaded.load(); }
    // The metadata of the plug-in's classes, properties and methods, as the
    // loaded module's annotations give it.
    std::string GetTypeMetadata(asITypeInfo* type) const;
    std::string GetVarMetadata(asITypeInfo* type, const std::string& name) const;
    std::string GetMethMetadata(asIScriptFunction* method) const;

    // The remote objects, remote types and linked functions of this plug-in
    // (no references held) enter and leave these sets themselves.
    void TrackRemoteObject(lmRemoteScriptObject* object, bool add);
    void TrackRemoteType(lmRemoteScriptType* type, bool add);
    void TrackLinkedFunction(lmLinkedFunction* function, bool add);
    std::size_t GetRemoteObjectCount() const;
    bool HasRemoteObject(lmRemoteScriptObject* object) const;

    // The plug-in whose code runs on the calling thread, or null.
    static lmScriptApi* GetActive() { return _activeScript._get(); }
    // Makes api the active plug-in of the calling thread until the scope
    // ends, then restores the one before (nested calls through two plug-ins).
    class ActiveScope {
    public:
        explicit ActiveScope(lmScriptApi* api);
        ~ActiveScope();
        ActiveScope(const ActiveScope&) = delete;
        ActiveScope& operator=(const ActiveScope&) = delete;

    private:
        lmScriptApi*& slot;
        lmScriptApi* previous;
    };

    // A message of the plug-in engine, as its callback gets it.
    struct EngineMessage {
        int type;
        std::string text;
        std::string section;
        int row;
        int col;
        // A copy of what the engine reports, its missing texts empty.
        static EngineMessage Of(const asSMessageInfo* message);
    };
    // While one lives, the plug-in engine's messages reported on the calling
    // thread are kept here, neither printed nor handed to the game: a save
    // state's loads that may be tried again, whose messages count only for
    // the last try. Deliver says them as the engine would have; what is not
    // delivered is dropped.
    class MessageHold {
    public:
        MessageHold();
        ~MessageHold();
        MessageHold(const MessageHold&) = delete;
        MessageHold& operator=(const MessageHold&) = delete;

        std::vector<EngineMessage> Take() { return std::move(messages); }
        // Prints them and hands them to the game; called with no hold of
        // this thread's living and outside any ModuleWork.
        static void Deliver(const std::vector<EngineMessage>& messages);
        // Keeps the message when the calling thread has a hold; false when
        // it has none.
        static bool Keep(const asSMessageInfo* message);

    private:
        std::vector<EngineMessage> messages;
        MessageHold* previous;
    };

    // The module lock over a piece of work on the plug-in engine that runs no
    // script code (a build, a byte-code load, writing a blob, parsing
    // declarations). The compiler messages reported on this thread meanwhile
    // reach the game once the outermost one has let go of the lock.
    class ModuleWork {
    public:
        ModuleWork();
        ~ModuleWork();
        ModuleWork(const ModuleWork&) = delete;
        ModuleWork& operator=(const ModuleWork&) = delete;

        // Keeps the message for the game when the calling thread is in a
        // ModuleWork; false when it is in none.
        static bool Defer(const asSMessageInfo* message);

    private:
        std::vector<EngineMessage> messages;
        bool outermost;
    };

    // The game class a mirrored plug-in type stands for, or null when the
    // type is no mirrored one.
    static asITypeInfo* MirroredGameType(asITypeInfo* pluginType);

    static std::recursive_mutex _moduleLock;
    // Every host that has not let go of its references, under _liveLock.
    static std::mutex _liveLock;
    static std::set<lmScriptApi*> _liveScripts;
    static lmThreadLocal<lmScriptApi*> _activeScript;
    static std::map<asIScriptFunction*, asIScriptFunction*> _funcRemap;
    // The number of the next plug-in module ("m1", "m2", ...).
    static std::atomic<uint32_t> _nextModuleId;
    // A blob of this many bytes or more is neither made nor loaded (256 MiB;
    // tests lower it).
    static size_t _maxBlobBytes;
    // What a module loaded from a blob takes, for each byte of the blob (its
    // functions, types and byte code as the script engine holds them: about
    // 15 measured), rounded up: what a save state's load is charged for each
    // load of a blob.
    static constexpr uint64_t kModuleBytesPerBlobByte = 16;
    static asITypeInfo* _triggerBaseType;
    static asITypeInfo* _enemyBaseType;
    static const std::string kAnnotationsTag;  // "TW_ANN"
    static const std::string kEmbedsTag;       // "TW_EMB"

private:
    friend class lmModuleContainer;
    // The engine torn down by DestroyAPIEngine: containers still discard
    // their modules in it while the teardown runs.
    static bool IsEngineAlive(asIScriptEngine* engine);
    // The plug-in engine's question before it deletes the modules that were
    // discarded (enter) and after (not enter): they go under the module
    // lock, or, while another thread holds it, at a later call.
    static bool GuardModuleDeletion(bool enter, void* param);
    // The plug-in engine's message callback: the message kept by the
    // thread's MessageHold, or printed and handed to the game.
    static void EngineMessageCallback(const asSMessageInfo* message, void* param);
    // Runs the game's api_engine_callback for one compiler message.
    static void DeliverMessage(int type, const std::string& text, const std::string& section, int row, int col);
    // Everything of the plug-in engine this plug-in holds, dropped before the
    // engine goes.
    void Teardown();
    // Makes what make returns, given what the host holds now (null for
    // nothing), the host's own in one short step under loadedLock that runs
    // no script code: make only builds, and lets go of nothing. The module
    // owners follow. Returns what the host held before, which the caller lets
    // go of outside any lock (its last holder discards its module).
    Loaded Publish(const std::function<Loaded(const Loaded& current)>& make);
    // A load's result made the host's: the container (a reference of the
    // caller's, or null), annotations and blob of the load, with the
    // creatable classes the host has at that moment.
    Loaded PublishLoad(lmModuleContainer* container, std::shared_ptr<const lmScriptAnnotations> annotations,
                       std::shared_ptr<const std::string> blob);
    // The host keeps its annotations, blob and classes without a container.
    Loaded DropContainer();
    // Whether every global of the module is const; the first that is not is
    // named on the debug stream.
    static bool PassesGlobalRule(asIScriptModule* module);
    bool LoadFromSource(const std::string& name);
    bool LoadFromBlob(const std::string& bytes, bool initialise);
    // A state lists the live remote objects of each host; one that turns out
    // to belong to another host leaves the set before anything holds it.
    void KeepOwnRemoteObjects();
    // The remote objects of the set, each with a reference of the caller's,
    // which it releases when done; one already being destroyed (on another
    // thread, by a collection or a last release) is left out, as it leaves the
    // set itself. Empties the set when asked.
    std::vector<lmRemoteScriptObject*> HoldRemoteObjects(bool empty);

    // The plug-in whose code runs in the calling thread's active context: the
    // thread's active plug-in when it holds the module of the running
    // function (forks of a plug-in share its module), else the plug-in
    // letting go of an object of that module (lmHeldPluginObject), else a
    // live plug-in that holds it, else, for a module no plug-in holds any
    // more (a replaced one), the active plug-in; null when there is none
    // either. Code of
    // another plug-in than the active one runs when a release or a
    // collection during a plug-in's call destroys an object of that other
    // plug-in, or when the frame's collection does. *held is set when the
    // result comes with a reference for the caller to release; the active
    // plug-in needs none, as whoever made it active holds it for the scope.
    static lmScriptApi* CallingPlugin(bool* held);

    static std::atomic<asIScriptEngine*> _engine;
    // Each plug-in's module, entered and left by Publish, so that a call
    // finds the plug-in of the code that makes it.
    static std::shared_mutex _ownersLock;
    static std::multimap<asIScriptModule*, lmScriptApi*> _moduleOwners;
    static asIScriptEngine* _teardownEngine;
    static lmScript* _host;
    // The host's engine as the plug-in engine found it: it outlives the
    // plug-in engine, and keeps it once it is torn down.
    static asIScriptEngine* _hostEngine;
    static std::map<asITypeInfo*, asITypeInfo*> _mirrorTypes;

    // What the host holds of its plug-in (see lmLoadedPlugin), swapped
    // whole under loadedLock.
    Loaded loaded;
    mutable std::mutex loadedLock;
    // The published module, for CallingPlugin to compare without the lock.
    std::atomic<asIScriptModule*> ownModule{nullptr};
    lmScript* host = nullptr;
    asIScriptObject* userScript = nullptr;
    std::set<lmRemoteScriptObject*> remoteObjects;
    std::atomic<bool> unloaded{false};
    std::set<lmRemoteScriptType*> remoteTypes;
    std::set<lmLinkedFunction*> linkedFunctions;
    // Guards the three sets above: remote objects are made by calls that may
    // run on script workers while the collector releases others.
    mutable std::mutex trackLock;
};
