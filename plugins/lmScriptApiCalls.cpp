// Plug-in classes found from the game, game objects made for plug-ins, and
// plug-in to game calls of the mirrored functions.
#include "plugins/lmScriptApi.h"

#include "core/HackCout.h"
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmHeldPluginObject.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmPluginCalls.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmRemoteScriptType.h"
#include "script/lmScript.h"

#include <angelscript.h>
#include <scriptarray/scriptarray.h>

#include <unistd.h>

#include <memory>
#include <vector>

// Looks up plug-in classes by name or interface, makes game objects for plug-ins, and runs plug-in
// calls as game methods. Plug-in classes and the set of creatable types are read through an
// lmHeldPlugin, game classes through the host's module. A class, or one of its bases, must have
// gone through AddCreatableType before CreateEntityObject makes an object of it. A mirrored call
// enters at StaticForwardCall, which finds the calling plug-in; ForwardCall then takes the game
// method from _funcRemap, passes the arguments into a new context and converts the result back.
lmRemoteScriptType* lmScriptApi::FindRemoteType(const std::string& name)
{
    // The remote type holds its class, which keeps it when a load replaces
    // the module.
    lmHeldPlugin held(this);
    asIScriptModule* module = held.GetModule();
    asITypeInfo* type = module ? module->GetTypeInfoByName(name.c_str()) : nullptr;
    // Only a class or an interface: the module also names its enums,
    // typedefs and funcdefs.
    if (!type || !(type->GetFlags() & asOBJ_SCRIPT_OBJECT)) {
        lmDbg << "Failed to find class " << name << "\n";
        return nullptr;
    }
    auto* remote = new lmRemoteScriptType(this, type);
    LmAnnounceToCollector(remote, lmPluginType::RemoteScriptType);
    return remote;
}

void lmScriptApi::AddCreatableType(const std::string& name)
{
    asIScriptModule* game = host ? host->GetModule() : nullptr;
    asITypeInfo* type = game ? game->GetTypeInfoByName(name.c_str()) : nullptr;
    if (!type || !(type->GetFlags() & asOBJ_SCRIPT_OBJECT))
        return;
    // The game's classes live as long as the game's module: the set holds no
    // references.
    Publish([type](const Loaded& current) {
        // Handing back the same state makes a second add of the same class change nothing.
        if (current && current->GetCreatableTypes().count(type))
            return current;
        // The published state is const, so a new one replaces it. With nothing loaded yet, a state
        // with three null members carries just the set, so a held state may have no module.
        return current ? current->WithCreatableType(type)
                       : std::make_shared<const lmLoadedPlugin>(nullptr, nullptr, nullptr,
                                                                std::set<asITypeInfo*>{type});
    });
}

asIScriptObject* lmScriptApi::CreateEntityObject(const std::string& name)
{
    asIScriptModule* game = host ? host->GetModule() : nullptr;
    if (IsUnloaded() || !game)
        return nullptr;
    asITypeInfo* type = game->GetTypeInfoByName(name.c_str());
    if (!type || !(type->GetFlags() & asOBJ_SCRIPT_OBJECT))
        return nullptr;
    bool creatable = false;
    {
        lmHeldPlugin held(this);
        // A listed class also admits the classes derived from it. If A is listed and C derives
        // from B and B from A, a request for C tests C, B, then A and succeeds; listing only C
        // does not admit A.
        for (asITypeInfo* t = type; held && t && !creatable; t = t->GetBaseType())
            creatable = held->GetCreatableTypes().count(t) != 0;
    }
    if (!creatable)
        return nullptr;
    // The script receives it as an entity_base@.
    asITypeInfo* entityBase = game->GetEngine()->GetTypeInfoByName("entity_base");
    // Tested before the object is made, so that no constructor runs for a class that is refused.
    if (!entityBase || !type->Implements(entityBase)) {
        lmDbg << "create_entity_object: " << name << " is no entity_base\n";
        return nullptr;
    }
    // The reference that comes with the new object passes to the caller.
    auto* object = static_cast<asIScriptObject*>(game->GetEngine()->CreateScriptObject(type));
    if (!object)
        lmDbg << "Alloc of " << name << " failed\n";
    return object;
}

// Appends to the array and leaves what it already holds. The elements must be strings, as
// InsertLast copies from the address of a std::string.
void lmScriptApi::FindSubTypes(asITypeInfo* interfaceType, CScriptArray* names)
{
    lmHeldPlugin held(this);
    asIScriptModule* module = held.GetModule();
    if (!module || !names || !interfaceType)
        return;
    for (asUINT i = 0; i < module->GetObjectTypeCount(); ++i) {
        asITypeInfo* type = module->GetObjectTypeByIndex(i);
        if (type->Implements(interfaceType)) {
            std::string name = type->GetName();
            names->InsertLast(&name);
        }
    }
}

void lmScriptApi::FindEnemyTypes(CScriptArray* names)
{
    // The base type is set by InitAPIEngine and null again after DestroyAPIEngine; FindSubTypes
    // then adds nothing.
    FindSubTypes(_enemyBaseType, names);
}

void lmScriptApi::FindTriggerTypes(CScriptArray* names)
{
    FindSubTypes(_triggerBaseType, names);
}

namespace {

// Handles passed to a native come with a reference that the native owns: the
// plug-in's handle arguments are released when the call is over, whether the
// game method ran or not.
class HandleArguments {
public:
    explicit HandleArguments(asIScriptGeneric* call) : gen(call) {}
    ~HandleArguments()
    {
        asIScriptFunction* f = gen->GetFunction();
        for (asUINT k = 0; k < f->GetParamCount(); ++k) {
            int typeId = 0;
            asDWORD flags = 0;
            f->GetParam(k, &typeId, &flags);
            // asTM_INOUTREF has the bits of both directions, so this skips parameters passed by
            // reference in either one. Those refer to a variable which keeps its own reference.
            if (!(typeId & asTYPEID_OBJHANDLE) || (flags & asTM_INOUTREF))
                continue;
            if (void* object = gen->GetArgObject(k))
                gen->GetEngine()->ReleaseScriptObject(object, gen->GetEngine()->GetTypeInfoById(typeId));
        }
    }
    HandleArguments(const HandleArguments&) = delete;
    HandleArguments& operator=(const HandleArguments&) = delete;

private:
    asIScriptGeneric* gen;
};

} // namespace

void lmScriptApi::StaticForwardCall(asIScriptGeneric* gen)
{
    // Declared first, so that the return without a plug-in also releases the handle arguments.
    HandleArguments handles(gen);
    bool held = false;
    lmScriptApi* api = CallingPlugin(&held);
    if (!api) {
        // The exception stops the calling script, which would otherwise go on as if the call had
        // worked.
        if (asIScriptContext* ctx = asGetActiveContext())
            ctx->SetException("No plug-in is active on this thread");
        return;
    }
    api->ForwardCall(gen);
    // When CallingPlugin reports a reference through the flag, it is given back only after the
    // call, which uses the plug-in throughout.
    if (held)
        api->Release();
}


void lmScriptApi::ForwardCall(asIScriptGeneric* gen)
{
    asIScriptFunction* pf = gen->GetFunction();
    const auto found = _funcRemap.find(pf);
    // InitAPIEngine enters each function in the map as it registers it, so a miss means that map
    // and engine disagree. The process ends here; the flush comes first because _exit runs no exit
    // handlers.
    if (found == _funcRemap.end() || !found->second) {
        lmDbg << "Could not find linked function\n";
        HackCout::Flush();
        _exit(1);
    }
    asIScriptFunction* method = found->second;

    // The receiver: the game object behind a mirrored class's object, or the
    // plug-in's user_script object for a mirrored global function.
    asIScriptObject* gameObject = userScript;
    // GetObject is null for a global function, which leaves userScript as the receiver. A linked
    // object whose game object is gone gives null, and the next test drops the call.
    if (auto* linked = static_cast<lmLinkedObject*>(gen->GetObject()))
        gameObject = linked->GetObject();
    if (!gameObject || !lmPluginCalls::Compatible(gameObject->GetObjectType(), method->GetObjectType())) {
        lmDbg << "No game object for the plug-in's call of '" << pf->GetDeclaration(true, false, false) << "'\n";
        return;
    }
    asDWORD returnFlags = 0;
    const int result = pf->GetReturnTypeId(&returnFlags);
    // Ids up to asTYPEID_DOUBLE are void and the primitives, and objects carry a mask bit. An enum
    // has a higher id without such a bit, so it is refused.
    if (!(result & asTYPEID_MASK_OBJECT) && result > asTYPEID_DOUBLE) {
        lmDbg << "Unsupported return type\n";
        return;
    }
    const asUINT params = pf->GetParamCount();
    // All parameters are checked before a context or reference is taken, so these returns have
    // nothing to undo.
    for (asUINT k = 0; k < params; ++k) {
        int p = 0;
        pf->GetParam(k, &p);
        if (!(p & asTYPEID_MASK_OBJECT) && p > asTYPEID_DOUBLE) {
            lmDbg << "Unsupported param type\n";
            return;
        }
    }

    asIScriptContext* ctx = method->GetEngine()->CreateContext();
    if (!ctx)
        return;
    ctx->Prepare(method);
    // Keeps the receiver alive even if the method drops the last other reference to it; the
    // release at the end matches this.
    gameObject->AddRef();
    ctx->SetObject(gameObject);
    std::vector<lmRemoteScriptObject*> wrappers;
    for (asUINT k = 0; k < params; ++k) {
        int p = 0;
        asDWORD flags = 0;
        pf->GetParam(k, &p, &flags);
        if (p & asTYPEID_MASK_OBJECT) {
            void* o = gen->GetArgObject(k);
            // Null handles stay null, and objects that are not script objects, such as strings,
            // pass unwrapped.
            if ((p & asTYPEID_SCRIPTOBJECT) && o) {
                // The game holds plug-in objects through remote objects only.
                auto* wrapper = new lmRemoteScriptObject(this, static_cast<asIScriptObject*>(o));
                LmAnnounceToCollector(wrapper, lmPluginType::RemoteScriptObject);
                wrappers.push_back(wrapper);
                o = wrapper;
            }
            ctx->SetArgObject(k, o);
        } else if (flags & asTM_INOUTREF) {
            // The game method reads and writes the plug-in's variable.
            ctx->SetArgAddress(k, gen->GetArgAddress(k));
        } else {
            lmPluginCalls::SetArgByWidth(ctx, k, p, gen->GetAddressOfArg(k));
        }
    }
    if (host)
        host->ExecuteSelectedScript(ctx, false);
    else
        ctx->Execute();

    if (result & asTYPEID_MASK_OBJECT) {
        // The context owns the returned object, so it must be converted and handed to gen before
        // the context is released.
        void* o = ctx->GetReturnObject();
        asIScriptEngine* plugins = pf->GetEngine();
        asITypeInfo* wanted = plugins->GetTypeInfoById(result);
        // Held until the result has its own reference: another thread may
        // unload the plug-in meanwhile.
        lmHeldPluginObject held;
        if (o && (result & asTYPEID_SCRIPTOBJECT)) {
            held = lmHeldPluginObject(static_cast<lmRemoteScriptObject*>(o));
            asIScriptObject* plugin = held.Owner() == this ? held.Object() : nullptr;
            // Undoes the wrapping of arguments: the plug-in gets its own object back. An object of
            // another plug-in, or of a class that does not fit the declared one, becomes null.
            o = plugin && lmPluginCalls::Compatible(plugin->GetObjectType(), wanted) ? plugin : nullptr;
        } else if (asITypeInfo* gameClass = o ? MirroredGameType(wanted) : nullptr) {
            auto* linked = static_cast<lmLinkedObject*>(o);
            // The plug-in receives the linked object itself; the game object behind it is only
            // looked at to check its class.
            if (!linked->GetObject() || !lmPluginCalls::Compatible(linked->GetObject()->GetObjectType(), gameClass)) {
                lmDbg << "The game returned no " << wanted->GetName() << " to the plug-in\n";
                o = nullptr;
            }
        }
        gen->SetReturnObject(o);
    } else if (result != asTYPEID_VOID) {
        lmPluginCalls::ReturnByWidth(gen, ctx, result);
    }
    ctx->Release();
    for (lmRemoteScriptObject* wrapper : wrappers)
        wrapper->Release();
    gameObject->Release();
}
