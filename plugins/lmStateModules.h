#pragma once
// The plug-in modules of a save state being loaded. Each plug-in host the
// state makes hands over its saved module name and blob as it is made (Add);
// the blobs are loaded once every host is made, before any other object of
// the state is (a priority step of the load, so that the plug-in types the
// other objects name are found in the checkpoint's module cache). A blob that
// takes shared code from another plug-in loads only after the blob that
// gives it, and the game may have listed its hosts in any order: a blob of
// ours that does not load is tried again after a round of tries that loaded
// another, for as long as rounds load more. The messages of a try count only
// for the last: those of each host's last try are said once the rounds end.
// A blob that still does not load refuses the state.
//
// The modules are loaded without their globals' initialisers: the plug-in
// code they run may call the game through the host's game object, which the
// host's record names, so they run once the whole state is read (a finishing
// step), with the host's game object in place, as a live load runs them.
#include <string>
#include <unordered_set>
#include <vector>

class lmCheckpoint;
class lmScriptApi;

class lmStateModules {
public:
    // The load's own, made on its first use.
    static lmStateModules& Of(lmCheckpoint& checkpoint);

    // A host made from the state, with the first two fields of its record.
    void Add(lmCheckpoint& checkpoint, lmScriptApi* host, std::string moduleName, std::string blob);
    // Called by the host's reader once its game object is read: when the host
    // loaded its blob for this state, its initialisers are to run.
    void InitialiseLater(lmCheckpoint& checkpoint, lmScriptApi* host);

private:
    struct Host {
        lmScriptApi* api;  // held by the state's creation reference
        std::string moduleName;
        std::string blob;
    };
    bool LoadAll(lmCheckpoint& checkpoint);

    // In the order the state made them.
    std::vector<Host> hosts;
    // Those whose blobs loaded.
    std::unordered_set<const lmScriptApi*> loaded;
};
