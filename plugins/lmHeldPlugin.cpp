/*
 * Pins a host together with its published plug-in and lets them go in reverse order.
 */
#include "plugins/lmHeldPlugin.h"

#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmScriptApi.h"

lmHeldPlugin::lmHeldPlugin(const lmScriptApi* host)
    : api(const_cast<lmScriptApi*>(host)), heldHost(api && api->TryAddRef()),
      loaded(api ? api->GetLoaded() : nullptr)
{
}

lmHeldPlugin::~lmHeldPlugin()
{
    if (!heldHost)
        return;
    {
        // The scope closes before Release, which may end the host's life.
        lmScriptApi::ActiveScope active(api);
        loaded.reset();
    }
    api->Release();
}

asIScriptModule* lmHeldPlugin::GetModule() const
{
    return loaded ? loaded->GetModule() : nullptr;
}
