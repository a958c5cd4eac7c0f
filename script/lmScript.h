#pragma once
// The script host: owns the main script engine in which the game's module
// "main" runs, the context through which the engine calls its entry points,
// the four script workers and the tables the rest of the scripting side keeps
// here. Exactly one exists; natives reach it through lmScript::_instance.
#include "script/lmForkTables.h"
#include "script/lmSaveStateTables.h"
#include "script/lmScriptEntityPropertyData.h"
#include "script/lmScriptTypeList.h"
#include "script/lmThreadLocal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class asIScriptContext;
class asIScriptEngine;
class asIScriptFunction;
class asIScriptModule;
class asIScriptObject;
class asITypeInfo;
struct asSMessageInfo;

class lmAudio;
class lmAudioScene;
class lmBinaryObject;
class lmCheckpoint;
class lmDataCache;
class lmScriptLock;
struct lmEngineFrame;
class lmEntity;
class lmFluid;
class lmFontManager;
class lmGenericStruct;
class lmHeapTracker;
class lmHttp;
class lmHttpRequest;
class lmLinkedObject;
class lmParticleEmitter;
class lmParticleEmitterPrototype;
class lmParticleEngine;
class lmRenderScene;
class lmRenderer;
class lmScriptApi;
class lmScriptWorker;
class lmSpriteManager;

void* lmScriptAlloc(size_t size);
void lmScriptFree(void* memory);

class lmScript {
public:
    lmScript(lmEngineFrame* engine, lmRenderer* renderer, lmSpriteManager* spriteManager,
             lmFontManager* fontManager, lmAudio* audio, lmHttp* http);
    ~lmScript();
    lmScript(const lmScript&) = delete;
    lmScript& operator=(const lmScript&) = delete;

    // Start-up, in this order: Initialise, RegisterAll, BuildMain, then the
    // engine sets the "editor" globals and calls "void initialise()".
    void Initialise();
    void ConfigureEngine();
    void RegisterAll();
    void BuildMain(const char* file);
    static void RegisterBaseTypes(asIScriptEngine* engine, bool noFile);
    static void RegisterRefBehaviors(asIScriptEngine* engine, const std::string& type);
    static void RegisterGCBehaviors(asIScriptEngine* engine, const std::string& type);

    // Sets every global of module "main" with this name whose type is bool;
    // globals of other types are left alone. Returns how many were set.
    int SetGlobalBoolsNamed(const char* name, bool value);

    // Per frame: Update (login poll, "void main()"), Draw ("void draw()"),
    // then after the renderer UpdateFinish (workers, paced collection).
    void ExecuteFunction(const char* module, const char* declaration);
    void Update();
    void Draw();
    void UpdateFinish();
    // The renderer is going away before the host: natives must not reach it.
    void DetachRenderer();
    void SetTrackingVersion(unsigned int version);
    // Registered as the level-sharing client's download callback.
    static void MapDownloaded(std::string name);
    void CheckReload() {}

    // The main module and its byte-code cache "content/scripts/<module>3".
    // Building or loading module "main" also looks its entry points up.
    void BuildScript(const char* module, const char* file);
    void SaveByteCode(const char* module);
    void SaveByteCodeBinary(const char* module, lmBinaryObject* stream, unsigned int size);
    void LoadByteCode(const char* module);
    // Reads a cache image; false (with one debug line) when it is not one.
    bool LoadByteCodeImage(const char* module, const unsigned char* bytes, unsigned int size);
    // Reads the header and class records of a cache, adding to the table;
    // false (with one debug line) on a wrong magic.
    static bool ReadCacheTable(lmBinaryObject* in,
                               std::map<std::string, std::vector<std::string>>* table);

    // Persisted properties: the entity property index (class name to its
    // persisted properties by name, both in byte order, which is the order
    // records are written in), rebuilt by BuildMain from the module and the
    // persisted-property table.
    using PropertyMap = std::map<std::string, lmScriptEntityPropertyData>;
    void UpdatePersistentTypes();
    // The class's entry, or null when the index has none.
    PropertyMap* GetEntityType(const std::string& className);

    // Script value records: per persisted property a type tag, its name in
    // 6-bit characters and its value, ended by a 4-bit 0; read back by name.
    void WriteVar(asIScriptObject* object, lmScriptTypeList* types, lmScriptEntityPropertyData property,
                  lmBinaryObject* stream);
    // Writes the object's record; returns 1.
    int SaveObjectBinaryScript(lmBinaryObject* stream, asIScriptObject* object);
    // Reads one property record into object (either pointer may be null: the
    // record is then read and dropped). False at the end tag, at the end of
    // the data, and on a corrupt record (one debug line; the stream then
    // stands somewhere inside it).
    bool ReadVar(asIScriptObject* object, lmScriptTypeList* types, PropertyMap* properties,
                 lmBinaryObject* stream, bool& continued);
    // Reads one object record into object; 1, or 0 when the record was
    // corrupt (what was read before the fault stays set).
    int LoadObjectBinaryScript(lmBinaryObject* stream, asIScriptObject* object);
    // Reads one object record and drops it; false when it is corrupt.
    bool SkipObjectBinaryScript(lmBinaryObject* stream);
    // The same without a host, and silent: a record is read by its tags
    // alone, and a corrupt one is left to the caller to report.
    static bool SkipObjectRecord(lmBinaryObject* stream);

    // Entity records of level segments: a fixed head (uid, class name,
    // position, angle and four small properties read through the entity)
    // and the object record of the entity's persisted properties. With a
    // side stream, classes named "entity" or "z_..." write "entity" in the
    // record and their own name in the side stream. The scene library
    // defines these, as they need the entity.
    // Writes one record; -1 (nothing written) for an entity without script
    // object or with a class name of more than 63 characters.
    int SaveEntity(lmEntity* entity, lmBinaryObject* stream, lmBinaryObject* side);
    // Reads one record and creates its entity, handed out with a reference
    // for the caller; -1 when none was created. Only classes of module "main"
    // derived from "entity" whose property 0 is an lm_entity@ are created;
    // other records are read and dropped.
    int LoadEntity(lmBinaryObject* stream, lmEntity** entity, lmBinaryObject* side);
    // Reads one record and creates nothing; the enemy value of its class.
    int ParseEntityVoid(lmBinaryObject* stream);
    // Reads past one record (a removal record too) without a host, silently;
    // false when the record runs past the data or is corrupt.
    static bool SkipEntityRecord(lmBinaryObject* stream);
    // Whether the entity's record, written now, equals the stored one at the
    // read position; the stored record is consumed either way.
    bool CompareEntityBinary(lmEntity* entity, lmBinaryObject* stored);
    // What a stored entity weighs in its segment's enemy count: for a class
    // named "enemy_..." the value of its first property named "life_max"
    // when that is a 32-bit integer, else 0.
    uint32_t IsEntityEnemy(lmEntity* entity);

    // Settings "user/tmconfig", fog presets "user/fog_presets" and statistics
    // "user/stats<slot>" in the user directory: a 12-byte header and one
    // object record. Written beside the file and renamed over it.
    static void SaveConfigPersist(asIScriptObject* object);
    static void LoadConfigPersist(asIScriptObject* object);
    static void SaveFogPresets(asIScriptObject* object);
    static void LoadFogPresets(asIScriptObject* object);
    static void SaveStatsPersist(asIScriptObject* object, unsigned int slot);
    static void LoadStatsPersist(asIScriptObject* object, unsigned int slot);

    // Level management (script functions): deleting a level file from one
    // of the user's level folders, and loading the screenshot a level file
    // carries into a thumbnail slot. The name is joined to its folder; a
    // name that would leave the folder (absolute, a ".." component, a NUL)
    // or names the folder itself is refused with one debug line.
    static bool DeleteLevelUser(const std::string& name);
    static bool DeleteLevelDownload(const std::string& name);
    static bool DeleteLevelSave(const std::string& name);
    static void LoadLevelScreenshotUser(const std::string& name, uint32_t slot);
    static void LoadLevelScreenshotDlc(const std::string& name, uint32_t slot);
    static void LoadLevelScreenshotDownload(const std::string& name, uint32_t slot);
    static void LoadLevelScreenshotMain(const std::string& name, uint32_t slot);
    // Level statistics for level lists: the persisted data of a level's
    // level object read from the head of its level file into object, without
    // loading the level. The first four take a level name of one folder
    // ("content/levels2/", the user's "user/levels/", "user/level_src/",
    // "content/levels3/"), the last a path. False when the file cannot be
    // opened, is no level file or is too old; the scene library defines them,
    // as they read level files with its parser.
    static bool LoadLevelStats(asIScriptObject* object, const std::string& name);
    static bool LoadLevelStatsDownload(asIScriptObject* object, const std::string& name);
    static bool LoadLevelStatsUser(asIScriptObject* object, const std::string& name);
    static bool LoadLevelStatsDlc(asIScriptObject* object, const std::string& name);
    static bool LoadLevelStatsFullPath(asIScriptObject* object, const std::string& path);

    // Whole-game save states (script "serialize_object" and
    // "deserialize_object"): the save-state library defines these, as they
    // need every type of the interface. InitCheckpointTypes builds the
    // host's tables once, on any thread.
    void InitCheckpointTypes();
    static std::string SerializeGame(asIScriptObject* root);
    // The new root with one reference for the caller, or null.
    static asIScriptObject* DeserializeGame(const std::string& state);
    // The root record (the host itself) and the save queue worked off.
    void Tidemod_SaveState(lmCheckpoint& checkpoint, asIScriptObject* root);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);

    // In-memory forks (script "fork_object"): the fork library defines
    // these. InitForkState builds the host's fork tables once, on any thread.
    void InitForkState();
    // The copy of everything reachable from the root, with one reference for
    // the caller; null for a null root and for a fork that failed (a script
    // exception in a script, one debug line otherwise).
    static asIScriptObject* ForkGame(asIScriptObject* root);

    // Script factories of "lm_lock" and "lm_data_cache": one reference for
    // the caller.
    static lmScriptLock* lmScriptLock_Factory();
    static lmDataCache* lmDataCache_Factory();

    // Factories of the particle objects that the collector tracks, each
    // announced to it on creation; the engine makes its global emitters and
    // live emitters through the last two. The effects library defines them,
    // as they construct its objects.
    static lmParticleEngine* lmParticleEngine_Factory(lmRenderScene* scene, lmAudioScene* audio, lmFluid* wind,
                                                      const std::string& buffer);
    static lmParticleEmitterPrototype* lmParticleEmitterPrototype_Factory(lmParticleEngine* engine,
                                                                          const std::string& name, uint32_t id);
    static lmParticleEmitter* lmParticleEmitter_Factory();

    // Script factories of the plug-in objects, each announced to the
    // collector; the plug-in library defines them. A null object gives no
    // linked object and no struct view.
    static lmScriptApi* lmScriptApi_Factory(asIScriptObject* userScript);
    static lmLinkedObject* lmLinkedObject_Factory(asIScriptObject* object);
    static lmGenericStruct* lmGenericStruct_Factory(asIScriptObject* object, bool allProperties);

    // Runs a prepared context; any unfinished end of a main-engine context
    // ends the process with "Script Error!" and status 1.
    void ExecuteSelectedScript(asIScriptContext* context, bool quiet);
    static void ScriptPuts(std::string line);
    static void MessageCallback(const asSMessageInfo* message, void* userData);
    static std::string GetStackTrace(asIScriptContext* context);
    std::string GetAllStackTraces();
    static void PrintCallStack();
    static void PrintWorkerCallStack(unsigned int worker);

    // Workers and garbage-collection pacing (script functions).
    static void ThreadSignalWork(unsigned int worker, bool mustFinish);
    static void ThreadWait(unsigned int worker);
    static bool ThreadTryWait(unsigned int worker);
    static void GCSetAggressive(bool aggressive);
    static void CollectSomeGarbage();
    static void CollectAllGarbage();
    // The iterations of one paced step for this many collected objects.
    static unsigned int PacedIterations(unsigned int objects, bool aggressive);

    // Per-thread values and heap tracking (script functions).
    static void SetThreadGame(asIScriptObject* game);
    static asIScriptObject* GetThreadGame();
    // "install_heap_filter": whether the threads' heap trackers catch the
    // objects their threads make. The admission filter itself stays in both
    // engines (InstallAdmissionFilter).
    static void SetTrackersCatch(bool catchObjects);
    static void SetThreadHeapTracker(lmHeapTracker* tracker);
    static lmHeapTracker* lmHeapTracker_Factory();
    // The admission filter of both engines, installed when each is made: a
    // new object goes to the thread's collector deferral (forks and loads,
    // lmCollectorDeferral), else, while install_heap_filter has it so, to
    // the thread's heap tracker.
    static bool HeapFilter(void* object, asITypeInfo* type);
    static void InstallAdmissionFilter(asIScriptEngine* engine);
    static std::atomic<bool> s_trackersCatch;

    asIScriptEngine* GetEngine() const { return engine; }
    asIScriptContext* GetContext() const { return context; }
    asIScriptModule* GetModule() const { return module; }
    const std::vector<lmScriptWorker*>& GetWorkers() const { return workers; }
    int GetOutstandingWork() const { return outstandingWork.load(); }
    bool IsAggressive() const { return aggressiveGC.load(); }
    unsigned int GetTrackingVersion() const { return trackingVersion; }
    const std::map<std::string, std::vector<std::string>>& GetPersistTable() const { return persistTable; }
    std::recursive_mutex& GetScriptLock() { return scriptLock; }

    static lmScript* _instance;
    static lmEngineFrame* s_engine;
    static lmRenderer* s_renderer;
    static lmSpriteManager* s_spriteManager;
    static lmFontManager* s_fontManager;
    static lmAudio* s_audio;
    static lmHttp* s_http;
    static uint32_t s_userUid;
    static std::string s_baseUrl;
    static std::string s_noDrmUsername;
    static std::string s_noDrmPass;
    static std::string s_debugComment;
    static lmThreadLocal<asIScriptObject*> s_game;
    static lmThreadLocal<lmHeapTracker*> s_heapTracker;
    // Registers the script interface on the main engine after the add-ons;
    // installed by the interface library at start-up. Without it RegisterAll
    // registers only the host's own types and functions.
    static void (*s_registerInterface)(asIScriptEngine* engine);
    // The plug-in host, installed by the plug-in library (this library cannot
    // link it): started at the end of BuildMain, destroyed between the final
    // collection and the engine's release; collection pacing and the heap
    // filter reach its engine, and its compiler messages go to the game first.
    struct PluginHooks {
        bool (*start)(lmScript* host) = nullptr;
        void (*destroy)() = nullptr;
        asIScriptEngine* (*engine)() = nullptr;
        void (*forwardMessage)(const asSMessageInfo* message) = nullptr;
    };
    static PluginHooks s_plugins;
    // The plug-in engine, or null when there is none.
    static asIScriptEngine* GetPluginEngine() { return s_plugins.engine ? s_plugins.engine() : nullptr; }

    // Members, in the order the rest of the scripting side relies on.
    asIScriptEngine* engine = nullptr;
    asIScriptContext* context = nullptr;
    asIScriptModule* module = nullptr;
    std::vector<lmScriptWorker*> workers;
    std::atomic<int32_t> outstandingWork{0};
    lmHttpRequest* loginRequest = nullptr;
    int32_t loginRetry = 300;
    int entityTypeId = 0;
    asITypeInfo* entityType = nullptr;
    // lm_audio_scene, lm_scene, lm_collision_shape, lm_particle_engine,
    // lm_particle_emitter, lm_global_emitter, lm_script_api, lm_linked_object,
    // lm_linked_function, lm_remote_script_type, lm_remote_script_object,
    // lm_generic_value, lm_generic_struct, lm_generic_array.
    asITypeInfo* cachedTypes[14] = {};
    asIScriptFunction* entityOnLoad = nullptr;
    lmThreadLocal<std::vector<std::string>> fileList;
    // Enemy kind (the class name after "enemy_") to the amount a stored enemy
    // of that kind counts in a segment's enemy total.
    std::map<std::string, int> enemyTable;
    std::map<std::string, PropertyMap> entityProperties;
    lmScriptTypeList typeList;
    std::map<std::string, std::vector<std::string>> persistTable;
    // Save-state tables (the queue of objects still to write belongs to each
    // save's checkpoint, so that saves on two threads do not share it).
    // Looked up by type names as they stand, without a string made each time.
    std::map<std::string, lmSaveStateRecord, std::less<>> saveStateTypes;
    std::map<std::string, lmSaveStateFactory, std::less<>> saveStateFactories;
    lmSaveStateTypeIndex saveStateTypeIndex;
    std::once_flag saveStateTablesBuilt;
    lmForkTables forkTables;
    std::once_flag forkTablesBuilt;
    std::atomic<bool> aggressiveGC{false};
    // Iterations of the latest paced step (for tests and statistics).
    std::atomic<unsigned int> lastPacedIterations{0};
    // The script lock: taken by the locking wrappers of the script interface
    // around engine calls that workers may make; the host never takes it.
    std::recursive_mutex scriptLock;

    // The entry points of module "main", looked up by declaration once when
    // it is built or loaded (the parser behind a look-up must never run per
    // frame, nor on a worker while the main thread uses the engine).
    enum EntryPoint { kInitialise, kMain, kDraw, kShutdown, kEnginePuts, kEngineCallback, kEntryPointCount };
    static const char* const kEntryPointDeclarations[kEntryPointCount];
    // The cached function, or null when the module lacks it, has not been
    // built, or scripting is off.
    asIScriptFunction* GetEntryPoint(EntryPoint which) const { return entryPoints[which].load(); }
    // Whether the entry points were looked up in a module "main" that is
    // still in use (false before the build and once scripting is off).
    bool HasEntryModule() const { return entryModule.load() != nullptr; }

private:
    // The engine that was created, kept after scripting is switched off so
    // that failures of its contexts are still recognised as fatal.
    asIScriptEngine* createdEngine = nullptr;
    unsigned int trackingVersion = 0;
    // The submission of the login request whose reply the poll has judged:
    // each reply is parsed, and a failure logged, once, not every frame.
    uint64_t loginJudgedTransfer = 0;
    // What the last judged login failure was (empty after a success), so a
    // failure that repeats is logged once.
    std::string loginLastFailure;
    // Without the interface library: the host's own types and functions.
    static void RegisterHostOnly(asIScriptEngine* engine);
    void CacheInterfaceTypes(asIScriptEngine* engine);
    void SwitchScriptingOff();
    void BuildOrLoadScript(const char* module, const char* file);
    void CacheEntryPoints(asIScriptModule* built);
    // Module "main" as the entry points were looked up in; read on script
    // threads by ScriptPuts, hence atomic.
    std::atomic<asIScriptModule*> entryModule{nullptr};
    std::atomic<asIScriptFunction*> entryPoints[kEntryPointCount] = {};
    void PollLogin();
    [[noreturn]] static void FatalScriptError();
};
