// A plug-in's remote objects freed by a collection on one thread while
// another thread unloads the plug-in, or forks or saves a game holding it:
// none may
// use a remote object the collection has freed (the sanitizer builds catch a
// use after free). The collection is the pass that frees what only the
// collector holds; it walks no object graph the other thread is building.
#include "plugins/lmRemoteScriptObject.h"
#include "tests/plugins/PluginTestSupport.h"

#include <scriptarray/scriptarray.h>
#include "tests/support/TwoScriptThreads.h"

using namespace twplug;

namespace {

// Neither class holds handles, so the plug-in engine frees an object as soon
// as its remote object lets go of it. A slow one takes a while to go: the
// game keeps a few, made before and after the items, so that a thread that
// drops the kept ones among the rest falls behind a collection freeing the
// rest, whichever order it goes in.
const char* const kPlugin = R"PLUGIN(
class item { int n = 7; string name = "item"; }
class slow { int n = 0; ~slow() { for (int i = 0; i < 20000; i++) n += i % 7; } }
)PLUGIN";

const char* const kGame = R"GAME(
class user_script : linked_script_object {}
class Held : serializable { lm_script_api@ api; array<lm_remote_script_object@> kept; }
user_script us;
Held@ held;

// A plug-in with a few kept objects and many that only the collector holds.
string prepare()
{
    @held = Held();
    @held.api = lm_script_api(us);
    if (!held.api.load_script("items.as", true))
        return "load";
    lm_remote_script_type@ items = held.api.find_remote_type("item");
    lm_remote_script_type@ slow = held.api.find_remote_type("slow");
    for (uint i = 0; i < 5; i++)
        held.kept.insertLast(slow.instantiate());
    for (uint i = 0; i < 300; i++)
        items.instantiate();
    for (uint i = 0; i < 5; i++)
        held.kept.insertLast(slow.instantiate());
    return "";
}
)GAME";

// The script object's "api" handle and its "kept" list.
lmScriptApi* ApiOf(asIScriptObject* held)
{
    return *static_cast<lmScriptApi**>(held->GetAddressOfProperty(0));
}

lmRemoteScriptObject* KeptOf(asIScriptObject* held, asUINT i)
{
    const auto* kept = static_cast<const CScriptArray*>(held->GetAddressOfProperty(1));
    return i < kept->GetSize() ? *static_cast<lmRemoteScriptObject* const*>(kept->At(i)) : nullptr;
}

constexpr asUINT kKept = 10;

} // namespace

class PluginThreads : public PluginTest {
protected:
    void SetUp() override
    {
        WritePlugin("items.as", kPlugin);
        StartHost(kGame);
    }

    asIScriptObject* Held()
    {
        asIScriptModule* m = host->GetModule();
        return *static_cast<asIScriptObject**>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName("held")));
    }

    void FreeWhatOnlyTheCollectorHolds()
    {
        engine->GarbageCollect(asGC_FULL_CYCLE | asGC_DESTROY_GARBAGE);
    }
};

TEST_F(PluginThreads, RemoteObjectsACollectionFreesAreNotUsedOnAnotherThread)
{
    enum Beside { kUnload, kFork, kSave };
    for (const Beside beside : {kUnload, kFork, kSave}) {
        SCOPED_TRACE(beside == kUnload ? "unloading" : beside == kFork ? "forking" : "saving");
        for (int round = 0; round < 8; ++round) {
            ASSERT_EQ("", Run("prepare"));
            asIScriptObject* root = Held();
            ASSERT_NE(nullptr, root);
            lmScriptApi* api = ApiOf(root);
            ASSERT_EQ(300u + kKept, api->GetRemoteObjectCount());
            asIScriptObject* copy = nullptr;
            std::string state;
            twsupport::RunTogether([&] { FreeWhatOnlyTheCollectorHolds(); },
                                   [&] {
                                       if (beside == kUnload)
                                           api->UnloadRemoteObjects();
                                       else if (beside == kFork)
                                           copy = lmScript::ForkGame(root);
                                       else
                                           state = lmScript::SerializeGame(root);
                                   });
            FreeWhatOnlyTheCollectorHolds();
            if (beside == kSave) {
                // Read back, its plug-in lists the objects its game holds.
                ASSERT_FALSE(state.empty());
                EXPECT_EQ(kKept, api->GetRemoteObjectCount());
                asIScriptObject* loaded = lmScript::DeserializeGame(state);
                ASSERT_NE(nullptr, loaded);
                FreeWhatOnlyTheCollectorHolds();
                for (asUINT i = 0; i < kKept; ++i)
                    EXPECT_TRUE(ApiOf(loaded)->HasRemoteObject(KeptOf(loaded, i))) << i;
                loaded->Release();
                continue;
            }
            if (beside == kUnload) {
                for (asUINT i = 0; i < kKept; ++i)
                    EXPECT_FALSE(KeptOf(root, i)->Valid()) << i;
                EXPECT_EQ(0u, api->GetRemoteObjectCount());
                continue;
            }
            // The copy's set keeps only the copies of the objects its game holds.
            ASSERT_NE(nullptr, copy);
            lmScriptApi* copyApi = ApiOf(copy);
            ASSERT_NE(nullptr, copyApi);
            EXPECT_NE(api, copyApi);
            EXPECT_EQ(kKept, api->GetRemoteObjectCount());
            EXPECT_EQ(kKept, copyApi->GetRemoteObjectCount());
            for (asUINT i = 0; i < kKept; ++i) {
                EXPECT_TRUE(KeptOf(root, i)->Valid()) << i;
                EXPECT_TRUE(copyApi->HasRemoteObject(KeptOf(copy, i))) << i;
            }
            copy->Release();
        }
    }
}
