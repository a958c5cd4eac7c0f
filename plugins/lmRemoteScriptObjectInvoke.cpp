// Game to plug-in: the invoke methods of lm_remote_script_object.
#include "plugins/lmRemoteScriptObject.h"

#include "core/HackCout.h"
#include "plugins/lmHeldPluginObject.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmLinkedObject.h"
#include "plugins/lmPluginCalls.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmPluginMirror.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"

#include <angelscript.h>

#include <cstdio>

namespace {

enum class Pass { Object, Address, Width };

struct Argument {
    Pass pass = Pass::Width;
    void* value = nullptr;  // object, or the address of the value
    int typeId = 0;
    // A plug-in object taken from a remote object, held for the call.
    lmHeldPluginObject held;
};

void Mismatch(int game, int plugin)
{
    char line[64];
    std::snprintf(line, sizeof line, "TYPE MISMATCH %x %x\n", unsigned(game), unsigned(plugin));
    lmDbg << line;
}

asITypeInfo* GameType(int typeId)
{
    lmScript* host = lmScript::_instance;
    asIScriptEngine* e = host ? host->GetEngine() : nullptr;
    return e ? e->GetTypeInfoById(typeId) : nullptr;
}

// Works out how game argument k + 1 goes to plug-in parameter k; false (after
// one line) when it may not.
bool Prepare(asIScriptGeneric* gen, asIScriptFunction* f, asUINT k, lmScriptApi* api, Argument* out)
{
    asIScriptEngine* plugins = f->GetEngine();
    int p = 0;
    asDWORD pflags = 0;
    f->GetParam(k, &p, &pflags);
    asDWORD gflags = 0;
    const int g = gen->GetArgTypeId(k + 1, &gflags);
    void* ref = gen->GetArgAddress(k + 1);
    out->typeId = p;
    if (p & asTYPEID_MASK_OBJECT) {
        if (!(g & asTYPEID_MASK_OBJECT)) {
            Mismatch(g, p);
            return false;
        }
        void* value = (g & asTYPEID_OBJHANDLE) && ref ? *static_cast<void**>(ref) : ref;
        asITypeInfo* wanted = plugins->GetTypeInfoById(p);
        if (p & asTYPEID_SCRIPTOBJECT) {
            // Only a remote object, and only its plug-in object when it is of
            // this plug-in; one of another plug-in arrives as null.
            if (value) {
                if (GameType(g) != LmPluginScriptType(lmPluginType::RemoteScriptObject)) {
                    Mismatch(g, p);
                    return false;
                }
                out->held = lmHeldPluginObject(static_cast<lmRemoteScriptObject*>(value));
                asIScriptObject* o = out->held.Owner() == api ? out->held.Object() : nullptr;
                if (o && !lmPluginCalls::Compatible(o->GetObjectType(), wanted)) {
                    Mismatch(g, p);
                    return false;
                }
                value = o;
            }
        } else if (asITypeInfo* gameClass = lmScriptApi::MirroredGameType(wanted)) {
            // Only a linked object of a game object of that "api_" class.
            if (value) {
                auto* linked = static_cast<lmLinkedObject*>(value);
                if (GameType(g) != LmPluginScriptType(lmPluginType::LinkedObject) || !linked->GetObject() ||
                    !lmPluginCalls::Compatible(linked->GetObject()->GetObjectType(), gameClass)) {
                    Mismatch(g, p);
                    return false;
                }
            }
        } else if (!lmScript::_instance ||
                   !lmPluginMirror::SameValueType(lmScript::_instance->GetEngine(), g, plugins, p)) {
            Mismatch(g, p);
            return false;
        }
        out->pass = Pass::Object;
        out->value = value;
        return true;
    }
    if (g != p) {
        Mismatch(g, p);
        return false;
    }
    if (gflags & asTM_OUTREF) {
        lmDbg << "Unexpected reference type\n";
        return false;
    }
    if (p > asTYPEID_DOUBLE) {
        lmDbg << "Unsupported param type\n";
        return false;
    }
    out->value = (gflags & asTM_INREF) ? ref : gen->GetAddressOfArg(k + 1);
    // A plug-in parameter taken by reference reads the game's value in place.
    out->pass = (pflags & asTM_INOUTREF) ? Pass::Address : Pass::Width;
    return true;
}

} // namespace

void lmRemoteScriptObject::StaticInvokeApiMethod(asIScriptGeneric* gen)
{
    if (auto* self = static_cast<lmRemoteScriptObject*>(gen->GetObject()))
        self->InvokeApiMethod(gen);
}

void lmRemoteScriptObject::InvokeApiMethod(asIScriptGeneric* gen)
{
    auto* linked = static_cast<lmLinkedFunction*>(gen->GetArgObject(0));
    // Held for the whole call: another thread may unload the plug-in, and
    // the call itself may drop this object.
    lmHeldPluginObject held(this);
    lmScriptApi* owner = held.Owner();
    asIScriptObject* target = held.Object();
    asIScriptFunction* f = linked ? linked->GetFunction() : nullptr;
    asIScriptEngine* plugins = lmScriptApi::GetEngine();
    if (!f || !target || !owner || owner->IsUnloaded() || !plugins)
        return;
    const asUINT params = f->GetParamCount();
    if (params + 1 != asUINT(gen->GetArgCount()))
        return;
    // The method must be one of this plug-in, of the object's class or a base.
    if (linked->GetApi() != owner || !lmPluginCalls::Compatible(target->GetObjectType(), f->GetObjectType())) {
        lmDbg << "invoke: '" << f->GetDeclaration(true, false, false) << "' is no method of this '"
              << target->GetObjectType()->GetName() << "' object\n";
        return;
    }
    const int result = f->GetReturnTypeId();
    if (result > asTYPEID_DOUBLE) {
        lmDbg << "Unsupported return type\n";
        return;
    }
    Argument args[6];
    for (asUINT k = 0; k < params && k < 6; ++k)
        if (!Prepare(gen, f, k, owner, &args[k]))
            return;

    asIScriptContext* ctx = plugins->CreateContext();
    if (!ctx)
        return;
    if (ctx->Prepare(f) < 0) {
        ctx->Release();
        return;
    }
    ctx->SetObject(target);
    for (asUINT k = 0; k < params; ++k) {
        if (args[k].pass == Pass::Object)
            ctx->SetArgObject(k, args[k].value);
        else if (args[k].pass == Pass::Address)
            ctx->SetArgAddress(k, args[k].value);
        else
            lmPluginCalls::SetArgByWidth(ctx, k, args[k].typeId, args[k].value);
    }
    {
        lmScriptApi::ActiveScope active(owner);
        if (lmScript* host = owner->GetHost())
            host->ExecuteSelectedScript(ctx, false);
        else
            ctx->Execute();
    }
    if (result != asTYPEID_VOID)
        lmPluginCalls::ReturnByWidth(gen, ctx, result);
    ctx->Release();
}
