#pragma once
// What a plug-in host holds of its plug-in: the module in its container (with
// the embedded files), the module's annotations, the blob, and the game
// classes the game lets the plug-in create. A load makes a new one whole,
// apart from its host, and the host publishes it by swapping one reference
// (lmScriptApi::Publish); nothing changes one once it is published, so
// whoever holds one reads it without a lock while another load replaces it.
// What a swap replaces goes when its last holder lets go of it: its container
// then discards its module, whose globals' destructors are plug-in code, so
// no lock may be held at that moment.
//
// Two states of the same load share their annotations and blob: a change of
// the creatable types, or dropping the container, copies only the rest.
#include <memory>
#include <set>
#include <string>

class asIScriptModule;
class asITypeInfo;
class lmModuleContainer;
class lmScriptAnnotations;

class lmLoadedPlugin {
public:
    // Takes over the caller's reference on the container (which may be null:
    // nothing loaded, or a load refused for its globals).
    lmLoadedPlugin(lmModuleContainer* container, std::shared_ptr<const lmScriptAnnotations> annotations,
                   std::shared_ptr<const std::string> blob, std::set<asITypeInfo*> creatableTypes);
    ~lmLoadedPlugin();
    lmLoadedPlugin(const lmLoadedPlugin&) = delete;
    lmLoadedPlugin& operator=(const lmLoadedPlugin&) = delete;

    // A copy with another container (a reference of the caller's, or null)
    // and the same annotations, blob and creatable types.
    std::shared_ptr<const lmLoadedPlugin> WithContainer(lmModuleContainer* next) const;
    // A copy with the same container and the set widened by one class.
    std::shared_ptr<const lmLoadedPlugin> WithCreatableType(asITypeInfo* type) const;
    // A copy with the same container and annotations, and this blob.
    std::shared_ptr<const lmLoadedPlugin> WithBlob(std::shared_ptr<const std::string> next) const;

    lmModuleContainer* GetContainer() const { return container; }
    // The container's module, or null.
    asIScriptModule* GetModule() const;
    // Empty when the load has none.
    const lmScriptAnnotations& GetAnnotations() const;
    const std::string& GetBlob() const;
    const std::shared_ptr<const std::string>& SharedBlob() const { return blob; }
    const std::set<asITypeInfo*>& GetCreatableTypes() const { return creatableTypes; }

private:
    lmModuleContainer* const container;
    const std::shared_ptr<const lmScriptAnnotations> annotations;
    const std::shared_ptr<const std::string> blob;
    const std::set<asITypeInfo*> creatableTypes;
};
