/*
 * Pairs a function reference with an entry in its host's tracking: the constructor signs on, and
 * the release step signs off and drops the function while the host is still referenced.
 */
#include "plugins/lmLinkedFunction.h"

#include "plugins/lmScriptApi.h"

#include <angelscript.h>

lmLinkedFunction::lmLinkedFunction(lmScriptApi* owner, asIScriptFunction* f, const std::string& cls,
                                   const std::string& decl)
    : api(owner), function(f), className(cls), declaration(decl)
{
    if (api) {
        api->AddRef();
        api->TrackLinkedFunction(this, true);
    }
    if (function)
        function->AddRef();
}

lmLinkedFunction::lmLinkedFunction(lmCheckpoint&) {}

lmLinkedFunction::~lmLinkedFunction()
{
    ReleaseAllReferences();
}

void lmLinkedFunction::EnumRefs(lmEnumContext* ctx)
{
    if (IsReleaseContext(ctx) && api) {
        api->TrackLinkedFunction(this, false);
        DropFunction();
    }
    EnumObject(ctx, api);
    if (IsReleaseContext(ctx))
        api = nullptr;
}

void lmLinkedFunction::DropFunction()
{
    asIScriptFunction* f = function;
    // Cleared before the release, so code run by it finds no function here and a second drop does
    // nothing.
    function = nullptr;
    if (f)
        f->Release();
}

std::string lmLinkedFunction::GetMetadata() const
{
    return api && function ? api->GetMethMetadata(function) : std::string();
}
