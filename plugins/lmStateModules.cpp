#include "plugins/lmStateModules.h"

#include "core/lmCheckpoint.h"
#include "plugins/lmScriptApi.h"

#include <utility>

namespace {

// Its address is the key of the load's modules on the checkpoint.
const char kStateModules = 0;

} // namespace

lmStateModules& lmStateModules::Of(lmCheckpoint& checkpoint)
{
    return checkpoint.Attached<lmStateModules>(&kStateModules);
}

void lmStateModules::Add(lmCheckpoint& checkpoint, lmScriptApi* host, std::string moduleName, std::string blob)
{
    // The checkpoint keeps this as long as it keeps its steps.
    if (hosts.empty())
        checkpoint.AddPriorityStep([this, &checkpoint] { return LoadAll(checkpoint); });
    hosts.push_back({host, std::move(moduleName), std::move(blob)});
}

bool lmStateModules::LoadAll(lmCheckpoint& checkpoint)
{
    std::vector<std::vector<lmScriptApi::EngineMessage>> said(hosts.size());
    std::vector<size_t> waiting;
    for (size_t i = 0; i < hosts.size(); ++i)
        waiting.push_back(i);
    bool again = false;
    while (!waiting.empty()) {
        std::vector<size_t> failed;
        for (size_t i : waiting) {
            Host& host = hosts[i];
            // A try again is paid for as the host's factory paid for the
            // first: each round tries fewer, and the rounds stop within the
            // budget whatever the state lists.
            if (again &&
                !checkpoint.Spend(lmScriptApi::kModuleBytesPerBlobByte * host.blob.size(), "plug-in modules tried again"))
                return false;
            {
                // No plug-in or game code runs in a try: the module's globals
                // wait for their initialisers, and its messages are kept.
                lmScriptApi::MessageHold hold;
                if (host.api->LoadStateBlob(host.blob))
                    loaded.insert(host.api);
                said[i] = hold.Take();
            }
            if (loaded.count(host.api)) {
                // The first host of a name keeps it: plug-in objects of the
                // state name their module by it.
                if (!host.moduleName.empty())
                    checkpoint.GetModuleCache().emplace(host.moduleName, host.api->GetModule());
            } else if (host.api->GetModule()) {
                // Ours, and the byte-code loader did not load it: the shared
                // code it takes may come with a blob loaded after it.
                failed.push_back(i);
            }
            // Otherwise it was refused before the loader saw it (not ours) or
            // for its globals, and the host stays empty, as a host of a state
            // from elsewhere does.
        }
        if (failed.size() == waiting.size())
            break;
        waiting = std::move(failed);
        again = true;
    }
    for (const auto& messages : said)
        lmScriptApi::MessageHold::Deliver(messages);
    if (!waiting.empty())
        return checkpoint.Refuse("Save state refused: a plug-in host's blob, compiled here, no longer loads");
    return true;
}

void lmStateModules::InitialiseLater(lmCheckpoint& checkpoint, lmScriptApi* host)
{
    if (!loaded.count(host))
        return;
    // The host is held by its creation reference until the steps are done.
    checkpoint.AddFinishingStep([host, &checkpoint] {
        return host->RunInitialisers() ||
               checkpoint.Refuse("Save state refused: a plug-in host's global initialisers failed");
    });
}
