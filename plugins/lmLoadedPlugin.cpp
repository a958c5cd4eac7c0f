/*
 * Makes changed copies of a load and answers with shared empty values where it has no annotations
 * or blob. Each copy owns one reference on its container, which its destructor releases. The
 * copying methods differ in where that reference comes from: WithContainer passes on the caller's,
 * while the other two add one for the container they share.
 */
#include "plugins/lmLoadedPlugin.h"

#include "plugins/lmModuleContainer.h"
#include "plugins/lmScriptAnnotations.h"

#include <utility>

lmLoadedPlugin::lmLoadedPlugin(lmModuleContainer* c, std::shared_ptr<const lmScriptAnnotations> a,
                               std::shared_ptr<const std::string> b, std::set<asITypeInfo*> creatable)
    : container(c), annotations(std::move(a)), blob(std::move(b)), creatableTypes(std::move(creatable))
{
}

lmLoadedPlugin::~lmLoadedPlugin()
{
    if (container)
        container->Release();
}

std::shared_ptr<const lmLoadedPlugin> lmLoadedPlugin::WithContainer(lmModuleContainer* next) const
{
    return std::make_shared<const lmLoadedPlugin>(next, annotations, blob, creatableTypes);
}

std::shared_ptr<const lmLoadedPlugin> lmLoadedPlugin::WithCreatableType(asITypeInfo* type) const
{
    std::set<asITypeInfo*> wider = creatableTypes;
    wider.insert(type);
    // The copy releases this container in its own destructor; without a reference added here, the
    // two states would release a single one twice.
    if (container)
        container->AddRef();
    return std::make_shared<const lmLoadedPlugin>(container, annotations, blob, std::move(wider));
}

std::shared_ptr<const lmLoadedPlugin> lmLoadedPlugin::WithBlob(std::shared_ptr<const std::string> next) const
{
    if (container)
        container->AddRef();
    return std::make_shared<const lmLoadedPlugin>(container, annotations, std::move(next), creatableTypes);
}

asIScriptModule* lmLoadedPlugin::GetModule() const
{
    return container ? container->GetModule() : nullptr;
}

const lmScriptAnnotations& lmLoadedPlugin::GetAnnotations() const
{
    // Static because the caller gets a reference, which must stay valid after the call.
    static const lmScriptAnnotations kNone;
    return annotations ? *annotations : kNone;
}

const std::string& lmLoadedPlugin::GetBlob() const
{
    static const std::string kNone;
    return blob ? *blob : kNone;
}
