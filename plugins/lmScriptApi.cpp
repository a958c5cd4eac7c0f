// The plug-in object's lifetime, the process-wide state of the plug-in host
// and the bookkeeping of what a plug-in's remote objects hold.
#include "plugins/lmScriptApi.h"

#include "core/HackCout.h"
#include "plugins/lmHeldPluginObject.h"
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <iterator>
#include <vector>

std::atomic<asIScriptEngine*> lmScriptApi::_engine{nullptr};
asIScriptEngine* lmScriptApi::_teardownEngine = nullptr;
lmScript* lmScriptApi::_host = nullptr;
std::recursive_mutex lmScriptApi::_moduleLock;
std::mutex lmScriptApi::_liveLock;
std::set<lmScriptApi*> lmScriptApi::_liveScripts;
lmThreadLocal<lmScriptApi*> lmScriptApi::_activeScript;
std::map<asIScriptFunction*, asIScriptFunction*> lmScriptApi::_funcRemap;
std::map<asITypeInfo*, asITypeInfo*> lmScriptApi::_mirrorTypes;
std::shared_mutex lmScriptApi::_ownersLock;
// Several hosts may be listed under one module, since forks share it, hence a multimap.
std::multimap<asIScriptModule*, lmScriptApi*> lmScriptApi::_moduleOwners;
std::atomic<uint32_t> lmScriptApi::_nextModuleId{1};
std::atomic<lmScriptApi::TakenHook> lmScriptApi::s_takenHook{nullptr};
asITypeInfo* lmScriptApi::_triggerBaseType = nullptr;
asITypeInfo* lmScriptApi::_enemyBaseType = nullptr;
const std::string lmScriptApi::kAnnotationsTag = "TW_ANN";
const std::string lmScriptApi::kEmbedsTag = "TW_EMB";

lmScriptApi::lmScriptApi(lmScript* scriptHost, asIScriptObject* user) : host(scriptHost), userScript(user)
{
    // This reference is the host's own; the release pass of EnumRefs gives it back.
    if (userScript)
        userScript->AddRef();
    std::lock_guard<std::mutex> hold(_liveLock);
    _liveScripts.insert(this);
}

lmScriptApi::~lmScriptApi()
{
    ReleaseAllReferences();
}

void lmScriptApi::EnumRefs(lmEnumContext* ctx)
{
    // A load is done reading when its objects take their references.
    if (IsAddContext(ctx))
        KeepOwnRemoteObjects();
    EnumObject(ctx, userScript);
    // Other passes end here and leave the host loaded and in the live set.
    if (!IsReleaseContext(ctx))
        return;
    userScript = nullptr;
    {
        std::lock_guard<std::mutex> hold(_liveLock);
        _liveScripts.erase(this);
    }
    // With no lock held: a last container discards its module, whose
    // globals' destructors are plug-in code. After the engine's teardown the
    // container is gone already (Teardown).
    DropContainer();
}

lmScriptApi::Loaded lmScriptApi::GetLoaded() const
{
    // Copying the shared pointer under the lock keeps the bundle alive for the caller, even if
    // another thread publishes a new one straight afterwards.
    Loaded taken;
    {
        std::lock_guard<std::mutex> hold(loadedLock);
        taken = loaded;
    }
    if (TakenHook hook = s_takenHook.load(std::memory_order_acquire))
        hook(const_cast<lmScriptApi*>(this), taken.get());
    return taken;
}

asIScriptModule* lmScriptApi::GetModule() const
{
    lmModuleContainer* container = GetModuleContainer();
    return container ? container->GetModule() : nullptr;
}

lmModuleContainer* lmScriptApi::GetModuleContainer() const
{
    std::lock_guard<std::mutex> hold(loadedLock);
    // A bundle can be present without a container, after DropContainer, so null here does not mean
    // that the host holds nothing.
    return loaded ? loaded->GetContainer() : nullptr;
}

std::string lmScriptApi::GetByteCode() const
{
    // The blob is copied out while the hold lasts, so a load on another thread cannot free it
    // during the copy.
    lmHeldPlugin held(this);
    return held ? held->GetBlob() : std::string();
}

std::string lmScriptApi::GetTypeMetadata(asITypeInfo* type) const
{
    lmHeldPlugin held(this);
    return held ? held->GetAnnotations().GetTypeMetadata(type) : std::string();
}

std::string lmScriptApi::GetVarMetadata(asITypeInfo* type, const std::string& name) const
{
    lmHeldPlugin held(this);
    return held ? held->GetAnnotations().GetVarMetadata(type, name) : std::string();
}

std::string lmScriptApi::GetMethMetadata(asIScriptFunction* method) const
{
    lmHeldPlugin held(this);
    return held ? held->GetAnnotations().GetMethMetadata(method) : std::string();
}

lmScriptApi::Loaded lmScriptApi::Publish(const std::function<Loaded(const Loaded& current)>& make)
{
    // The lock covers make as well as the swap, so no other publication can slip in between what
    // make was given and what replaces it.
    std::unique_lock<std::mutex> hold(loadedLock);
    Loaded next = make(loaded);
    asIScriptModule* left = loaded ? loaded->GetModule() : nullptr;
    asIScriptModule* entered = next ? next->GetModule() : nullptr;
    if (left != entered) {
        // Taken while loadedLock is held. Code that needs both locks must take them in this order,
        // or two threads could block each other.
        std::unique_lock<std::shared_mutex> owners(_ownersLock);
        const auto range = _moduleOwners.equal_range(left);
        // Other hosts may share the module, so only this host's entry goes. The loop ends at once
        // because the erased iterator can't be advanced.
        for (auto it = range.first; left && it != range.second; ++it)
            if (it->second == this) {
                _moduleOwners.erase(it);
                break;
            }
        if (entered)
            _moduleOwners.emplace(entered, this);
        ownModule.store(entered);
    }
    // After the swap next holds the old bundle. Returning it lets its last reference go in the
    // caller, outside both locks, where discarding the module may run plug-in code.
    loaded.swap(next);
    // The lock must be gone before GetLoaded below, which takes the same non-recursive mutex.
    hold.unlock();
    // A test's hook sees what a reader may take from now on.
    if (s_takenHook.load(std::memory_order_acquire))
        GetLoaded();
    return next;
}

lmScriptApi::Loaded lmScriptApi::PublishLoad(lmModuleContainer* container,
                                             std::shared_ptr<const lmScriptAnnotations> annotations,
                                             std::shared_ptr<const std::string> blob)
{
    return Publish([&](const Loaded& current) {
        // The classes are copied at publication and not when the load began, so one added while
        // the load was building is kept. The moves below rely on Publish calling make exactly
        // once.
        std::set<asITypeInfo*> creatable = current ? current->GetCreatableTypes() : std::set<asITypeInfo*>();
        return std::make_shared<const lmLoadedPlugin>(container, std::move(annotations), std::move(blob),
                                                      std::move(creatable));
    });
}

lmScriptApi::Loaded lmScriptApi::DropContainer()
{
    return Publish([](const Loaded& current) {
        // With no container left the current bundle is returned unchanged, so a second call, as
        // when EnumRefs follows Teardown, changes nothing.
        return current && current->GetContainer() ? current->WithContainer(nullptr) : current;
    });
}

lmScriptApi* lmScriptApi::CallingPlugin(bool* held)
{
    *held = false;
    lmScriptApi* active = _activeScript._get();
    asIScriptContext* ctx = asGetActiveContext();
    // Index 0 is the innermost function on the call stack, the one making the call.
    asIScriptFunction* running = ctx ? ctx->GetFunction(0) : nullptr;
    // The module that owns the running function now: shared code moves to
    // another module when its first one goes, on another thread, and the
    // engine reads and changes that owner under its own lock.
    asIScriptModule* code = running ? running->GetModule() : nullptr;
    // The common case, settled without the owners' lock by comparing the atomic ownModule. With no
    // script function running, or one without a module, the active plug-in is the answer too.
    if (!code || (active && active->ownModule.load() == code))
        return active;
    if (lmScriptApi* owner = lmHeldPluginObject::LettingGo(code))
        return owner;
    {
        std::shared_lock<std::shared_mutex> hold(_ownersLock);
        const auto range = _moduleOwners.equal_range(code);
        // Publish needs this lock exclusively to change the entries, so they stay put during the
        // search. A host whose count has already run out refuses TryAddRef and the next owner is
        // tried.
        for (auto it = range.first; it != range.second; ++it)
            if (it->second->TryAddRef()) {
                *held = true;
                return it->second;
            }
    }
    return active;
}

bool lmScriptApi::IsEngineAlive(asIScriptEngine* engine)
{
    // The null test matters: both statics can be null, and a null engine would otherwise compare
    // equal to them.
    return engine && (engine == _engine.load() || engine == _teardownEngine);
}

void lmScriptApi::TrackRemoteObject(lmRemoteScriptObject* object, bool add)
{
    std::lock_guard<std::mutex> hold(trackLock);
    if (add)
        remoteObjects.insert(object);
    else
        remoteObjects.erase(object);
}

void lmScriptApi::TrackRemoteType(lmRemoteScriptType* type, bool add)
{
    std::lock_guard<std::mutex> hold(trackLock);
    if (add)
        remoteTypes.insert(type);
    else
        remoteTypes.erase(type);
}

void lmScriptApi::TrackLinkedFunction(lmLinkedFunction* function, bool add)
{
    std::lock_guard<std::mutex> hold(trackLock);
    if (add)
        linkedFunctions.insert(function);
    else
        linkedFunctions.erase(function);
}

bool lmScriptApi::HasRemoteObject(lmRemoteScriptObject* object) const
{
    std::lock_guard<std::mutex> hold(trackLock);
    // The pointer is only compared and never followed, so the question can be asked about an
    // object that may be gone.
    return remoteObjects.count(object) != 0;
}

void lmScriptApi::KeepOwnRemoteObjects()
{
    std::lock_guard<std::mutex> hold(trackLock);
    // An erase invalidates its iterator, so the loop goes on from the one erase returns.
    for (auto it = remoteObjects.begin(); it != remoteObjects.end();)
        it = (*it)->GetApiRaw() == this ? std::next(it) : remoteObjects.erase(it);
}

std::size_t lmScriptApi::GetRemoteObjectCount() const
{
    std::lock_guard<std::mutex> hold(trackLock);
    return remoteObjects.size();
}

std::vector<lmRemoteScriptObject*> lmScriptApi::HoldRemoteObjects(bool empty)
{
    std::vector<lmRemoteScriptObject*> held;
    std::lock_guard<std::mutex> hold(trackLock);
    held.reserve(remoteObjects.size());
    for (lmRemoteScriptObject* r : remoteObjects)
        if (r->TryAddRef())
            held.push_back(r);
    // This also removes the objects that refused a reference, so the set ends up empty even when
    // the returned list is shorter than it was.
    if (empty)
        remoteObjects.clear();
    return held;
}

void lmScriptApi::UnloadRemoteObjects()
{
    // Set before the first object is dropped, so that a plug-in destructor run by the loop below
    // already finds the plug-in unloaded.
    unloaded.store(true);
    // Outside the lock: dropping a plug-in object may run plug-in destructors
    // that release other remote objects, which find themselves out of the set
    // already. The references keep each remote object alive meanwhile, should
    // a collection on another thread let go of it.
    for (lmRemoteScriptObject* r : HoldRemoteObjects(true)) {
        r->DropObject();
        r->Release();
    }
}

void lmScriptApi::Teardown()
{
    // Objects go first, while their types, functions and module are still there for their
    // destructors; the container goes last for the same reason.
    UnloadRemoteObjects();
    std::set<lmRemoteScriptType*> types;
    std::set<lmLinkedFunction*> functions;
    {
        std::lock_guard<std::mutex> hold(trackLock);
        // Swapping empties the members and lets the loops run without trackLock, so a drop step
        // that calls back into the Track methods can take the lock and alters no set being walked.
        types.swap(remoteTypes);
        functions.swap(linkedFunctions);
    }
    for (lmRemoteScriptType* t : types)
        t->DropType();
    for (lmLinkedFunction* f : functions)
        f->DropFunction();
    // With no lock held, as in EnumRefs.
    DropContainer();
}

// The slot is a reference to the calling thread's own entry, so a scope must end on the thread
// that began it. When plug-in A's call leads into B, previous is A and the slot becomes B until
// the scope ends. No reference is taken on api; the caller must keep it alive.
lmScriptApi::ActiveScope::ActiveScope(lmScriptApi* api) : slot(_activeScript._get()), previous(slot)
{
    slot = api;
}

lmScriptApi::ActiveScope::~ActiveScope()
{
    slot = previous;
}

asITypeInfo* lmScriptApi::MirroredGameType(asITypeInfo* pluginType)
{
    // Uses find, since operator[] would add a null entry for each type that is not mirrored.
    const auto it = _mirrorTypes.find(pluginType);
    return it == _mirrorTypes.end() ? nullptr : it->second;
}

lmScriptApi* lmScript::lmScriptApi_Factory(asIScriptObject* userScript)
{
    auto* api = new lmScriptApi(_instance, userScript);
    // Announced only once the constructor has finished, so the collector is never handed a
    // half-built host.
    LmAnnounceToCollector(api, lmPluginType::ScriptApi);
    return api;
}
