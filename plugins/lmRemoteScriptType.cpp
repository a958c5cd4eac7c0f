// Remote types: the game's handles on plug-in classes.
#include "plugins/lmRemoteScriptType.h"

#include "core/HackCout.h"
#include "plugins/lmGenericTypeCode.h"
#include "plugins/lmLinkedFunction.h"
#include "plugins/lmPluginCollector.h"
#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

// The owner must not be null, while the type may be. Both get a reference here, and the plug-in
// tracks this object until EnumRefs runs with a release context.
lmRemoteScriptType::lmRemoteScriptType(lmScriptApi* owner, asITypeInfo* t) : api(owner), type(t)
{
    api->AddRef();
    api->TrackRemoteType(this, true);
    if (type)
        type->AddRef();
}

// Takes no references and is not tracked yet: Tidemod_LoadState sets the plug-in and the type and
// does the tracking.
lmRemoteScriptType::lmRemoteScriptType(lmCheckpoint&) {}

lmRemoteScriptType::~lmRemoteScriptType()
{
    ReleaseAllReferences();
}

void lmRemoteScriptType::EnumRefs(lmEnumContext* ctx)
{
    // The plug-in is told first, while this object's reference still keeps it alive; only then is
    // that reference given up below. Clearing api at the end makes a second release pass skip this
    // step. The type is not shown to the context in either case.
    if (IsReleaseContext(ctx) && api) {
        api->TrackRemoteType(this, false);
        DropType();
    }
    EnumObject(ctx, api);
    if (IsReleaseContext(ctx))
        api = nullptr;
}

// The field is cleared before the release, so nothing that runs during it can reach the old type
// through this object, and a second call does nothing. Afterwards the look-ups here give null,
// zero, false or an empty string.
void lmRemoteScriptType::DropType()
{
    asITypeInfo* t = type;
    type = nullptr;
    if (t)
        t->Release();
}

lmRemoteScriptObject* lmRemoteScriptType::Instantiate()
{
    asIScriptEngine* engine = lmScriptApi::GetEngine();
    if (!type || !api || !engine)
        return nullptr;
    asIScriptObject* object = nullptr;
    {
        // The constructor's calls of mirrored functions reach this plug-in.
        lmScriptApi::ActiveScope active(api);
        if (type->GetFlags() & asOBJ_SCRIPT_OBJECT)
            object = static_cast<asIScriptObject*>(engine->CreateScriptObject(type));
    }
    if (!object) {
        lmDbg << "failed to create '" << type->GetName() << "' object\n";
        lmDbg << "  make sure to provide a default constructor.\n";
        return nullptr;
    }
    auto* remote = new lmRemoteScriptObject(api, object);
    // The creation gave one reference and the remote object took its own, so this returns the
    // count from two to one and leaves the remote object as the holder.
    object->Release();
    LmAnnounceToCollector(remote, lmPluginType::RemoteScriptObject);
    return remote;
}

lmLinkedFunction* lmRemoteScriptType::FindMethod(const std::string& declaration)
{
    if (!type || !api)
        return nullptr;
    asIScriptFunction* method;
    {
        // A parse in the plug-in engine, which builds one thing at a time.
        lmScriptApi::ModuleWork work;
        // The true asks for the virtual method, so a call on an object of a derived class runs its
        // override. A declaration that does not parse or match gives null.
        method = type->GetMethodByDecl(declaration.c_str(), true);
    }
    if (!method)
        return nullptr;
    // The class name and the declaration go along as text, since a save state writes a linked
    // function by these and looks the method up again from them.
    auto* linked = new lmLinkedFunction(api, method, type->GetName(), declaration);
    LmAnnounceToCollector(linked, lmPluginType::LinkedFunction);
    return linked;
}

std::string lmRemoteScriptType::GetName() const
{
    return type ? type->GetName() : std::string();
}

std::string lmRemoteScriptType::GetMetadata() const
{
    return api ? api->GetTypeMetadata(type) : std::string();
}

std::string lmRemoteScriptType::GetVarMetadata(const std::string& name) const
{
    return api && type ? api->GetVarMetadata(type, name) : std::string();
}

uint32_t lmRemoteScriptType::NumVars() const
{
    // Each level counts what the engine reports for it, inherited properties
    // included: a class of three (two of them its base's) over a base of two
    // gives five.
    uint32_t n = 0;
    for (asITypeInfo* t = type; t; t = t->GetBaseType())
        n += t->GetPropertyCount();
    return n;
}

// Maps an index in the numbering of NumVars to a class and the property's place in it, the most
// derived class first. With three properties over a base of two, index 4 is property 1 of the
// base, and index 5 runs off the end and gives null. Inherited properties count at each level, so
// one of them can be reached by several indices.
asITypeInfo* lmRemoteScriptType::VarOwner(uint32_t index, uint32_t* local) const
{
    asITypeInfo* t = type;
    while (t && index >= t->GetPropertyCount()) {
        index -= t->GetPropertyCount();
        t = t->GetBaseType();
    }
    *local = index;
    return t;
}

std::string lmRemoteScriptType::GetVarName(uint32_t index) const
{
    uint32_t local = 0;
    asITypeInfo* t = VarOwner(index, &local);
    const char* name = nullptr;
    if (!t || t->GetProperty(local, &name) < 0 || !name)
        return std::string();
    return name;
}

int32_t lmRemoteScriptType::GetVarTypeId(uint32_t index) const
{
    uint32_t local = 0;
    asITypeInfo* t = VarOwner(index, &local);
    int typeId = 0;
    // An index past the last variable, or a dropped type, gives 0 instead of a type code.
    if (!t || t->GetProperty(local, nullptr, &typeId) < 0)
        return 0;
    return LmGenericTypeCode(t->GetEngine(), typeId);
}

lmRemoteScriptType* lmRemoteScriptType::GetVarType(uint32_t index) const
{
    uint32_t local = 0;
    asITypeInfo* t = VarOwner(index, &local);
    int typeId = 0;
    if (!t || !api || t->GetProperty(local, nullptr, &typeId) < 0)
        return nullptr;
    // Primitives have no type info, so an int variable gives null just as a bad index does;
    // GetVarTypeId still gives a code for it. A handle and a plain object of one class give the
    // same type.
    asITypeInfo* varType = t->GetEngine()->GetTypeInfoById(typeId);
    if (!varType)
        return nullptr;
    auto* remote = new lmRemoteScriptType(api, varType);
    LmAnnounceToCollector(remote, lmPluginType::RemoteScriptType);
    return remote;
}

lmRemoteScriptType* lmRemoteScriptType::GetSubType() const
{
    // Only the first subtype is looked at: array<Foo> gives Foo. A type that is no template, or
    // one over a primitive such as array<int>, gives null.
    asITypeInfo* sub = type && api ? type->GetSubType(0) : nullptr;
    if (!sub)
        return nullptr;
    auto* remote = new lmRemoteScriptType(api, sub);
    LmAnnounceToCollector(remote, lmPluginType::RemoteScriptType);
    return remote;
}

bool lmRemoteScriptType::Implements(const std::string& name) const
{
    asIScriptEngine* engine = lmScriptApi::GetEngine();
    // The engine's look-up by name knows registered types only, so an interface declared in a
    // plug-in's own script is not found and the answer is false.
    asITypeInfo* other = engine && type ? engine->GetTypeInfoByName(name.c_str()) : nullptr;
    return other && type->Implements(other);
}
