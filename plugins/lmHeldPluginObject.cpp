// Holding a remote object's plug-in object with its plug-in, and letting go
// of it as that plug-in's code.
#include "plugins/lmHeldPluginObject.h"

#include "plugins/lmRemoteScriptObject.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

#include <utility>

namespace {

// The innermost letting go on this thread.
struct LetGo {
    lmScriptApi* owner = nullptr;
    const asIScriptModule* module = nullptr;
};
thread_local LetGo t_letGo;

} // namespace

lmHeldPluginObject::lmHeldPluginObject(lmRemoteScriptObject* remote)
{
    if (remote)
        remote->Hold(owner, object);
}

lmHeldPluginObject::lmHeldPluginObject(lmHeldPluginObject&& other) noexcept
    : owner(std::exchange(other.owner, nullptr)), object(std::exchange(other.object, nullptr))
{
}

lmHeldPluginObject& lmHeldPluginObject::operator=(lmHeldPluginObject&& other) noexcept
{
    if (this != &other) {
        Reset();
        owner = std::exchange(other.owner, nullptr);
        object = std::exchange(other.object, nullptr);
    }
    return *this;
}

void lmHeldPluginObject::Reset()
{
    lmScriptApi* letGo = std::exchange(owner, nullptr);
    ReleaseObject(letGo, std::exchange(object, nullptr));
    if (letGo)
        letGo->Release();
}

void lmHeldPluginObject::ReleaseObject(lmScriptApi* owner, asIScriptObject* object)
{
    if (!object)
        return;
    lmScriptApi::ActiveScope active(owner);
    const LetGo outer = t_letGo;
    asITypeInfo* type = object->GetObjectType();
    // The type's owner now (a shared class moves when its first module goes;
    // the engine reads it under its own lock).
    t_letGo = {owner, type ? type->GetModule() : nullptr};
    object->Release();
    t_letGo = outer;
}

lmScriptApi* lmHeldPluginObject::LettingGo(const asIScriptModule* code)
{
    return code && t_letGo.module == code ? t_letGo.owner : nullptr;
}
