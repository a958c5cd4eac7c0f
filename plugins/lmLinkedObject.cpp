/*
 * Holds one counted reference on a script object and hands out further ones.
 */
#include "plugins/lmLinkedObject.h"

#include "plugins/lmPluginCollector.h"
#include "script/lmScript.h"

#include <angelscript.h>

lmLinkedObject::lmLinkedObject(asIScriptObject* o) : object(o)
{
    if (object)
        object->AddRef();
}

lmLinkedObject::lmLinkedObject(lmCheckpoint&) {}

lmLinkedObject::~lmLinkedObject()
{
    ReleaseAllReferences();
}

void lmLinkedObject::EnumRefs(lmEnumContext* ctx)
{
    EnumObject(ctx, object);
    if (IsReleaseContext(ctx))
        object = nullptr;
}

asIScriptObject* lmLinkedObject::LinkedObjectRef()
{
    // The caller owns the added reference and has to release it.
    if (object)
        object->AddRef();
    return object;
}

lmLinkedObject* lmScript::lmLinkedObject_Factory(asIScriptObject* object)
{
    if (!object)
        return nullptr;
    // The wrapper adds its own reference and leaves the caller's alone.
    auto* linked = new lmLinkedObject(object);
    LmAnnounceToCollector(linked, lmPluginType::LinkedObject);
    return linked;
}
