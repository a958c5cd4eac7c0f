#pragma once
// What a plug-in host has published (lmLoadedPlugin), taken in one short step
// and held by a reader for as long as it reads it. A load on another thread
// may publish a new one meanwhile, and this hold is then the last of the old
// one: letting go of it discards the old module, whose globals' destructors
// run as the host's plug-in code, with the host active as during its loads.
// The hold keeps a reference on the host for that, unless the host is being
// destroyed already.
#include <memory>

class asIScriptModule;
class lmLoadedPlugin;
class lmScriptApi;

class lmHeldPlugin {
public:
    explicit lmHeldPlugin(const lmScriptApi* api);
    ~lmHeldPlugin();
    lmHeldPlugin(const lmHeldPlugin&) = delete;
    lmHeldPlugin& operator=(const lmHeldPlugin&) = delete;

    // Null while the host holds nothing.
    const lmLoadedPlugin* Get() const { return loaded.get(); }
    const lmLoadedPlugin* operator->() const { return loaded.get(); }
    explicit operator bool() const { return loaded != nullptr; }
    // The held module, or null.
    asIScriptModule* GetModule() const;

private:
    lmScriptApi* api;
    bool heldHost;
    std::shared_ptr<const lmLoadedPlugin> loaded;
};
