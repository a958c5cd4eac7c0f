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

// From game scripts alone: a worker forks, saves or calls into a plug-in's
// objects while the main thread unloads the plug-in or runs a collection
// that breaks the garbage cycles holding some of them. Whatever the timing,
// what the worker reads stays alive while it reads it (the sanitizer builds
// catch a use after free or a race), the worker's results agree with one of
// the two orders, and a state saved meanwhile loads.
namespace {

// A slow piece takes a while to go, so that an unload spends a while
// dropping the pieces after it emptied its plug-in's list, and a collection
// a while breaking the cycles that hold them.
const char* const kPiecesPlugin = R"PLUGIN(
class piece
{
    int n = 7;
    array<string> names = {"a", "b", "c", "d", "e", "f", "g", "h"};
    int value() { return n + int(names.length()) - 8; }
}
class slow_piece : piece
{
    ~slow_piece() { for (int i = 0; i < 3000; i++) n += i % 7; }
}
)PLUGIN";

const char* const kWorkerGame = R"GAME(
class user_script : linked_script_object {}
user_script us;
class Held : serializable { Holder@ holder; lm_script_api@ api; array<lm_remote_script_object@> kept; }
// A fork takes the plug-in objects from their remote objects when it meets
// the plug-in, and copies their members only once it has copied the words
// met before the plug-in: they must stay alive in between.
class Holder { array<string>@ words; lm_script_api@ api; }
// Only a garbage cycle holds its remote object: the plug-in lists the object
// until a collection breaks the cycle.
class Cycle { Cycle@ self; lm_remote_script_object@ r; }
Held@ held;
string blob;
array<string> words;
lm_linked_function@ value;
int task = 0;
string result;
string state;
lm_lock@ gate = lm_lock();
bool started = false;

string compile()
{
    lm_script_api@ a = lm_script_api(us);
    if (!a.load_script("pieces.as", true))
        return "compile";
    blob = a.get_byte_code();
    for (uint i = 0; i < 4000; i++)
        words.insertLast("word " + i);
    return "";
}

lm_script_api@ api() { return held.holder is null ? held.api : held.holder.api; }

// A new plug-in host with 64 objects of the class that the game holds, or
// 256 that only garbage cycles hold; the host itself held directly or behind
// the words.
string prepare(const string &in className, bool inCycles, bool behindWords)
{
    @held = Held();
    lm_script_api@ made = lm_script_api(us);
    if (behindWords) {
        @held.holder = Holder();
        @held.holder.words = words;
        @held.holder.api = made;
    } else {
        @held.api = made;
    }
    if (!made.load_script(blob, false))
        return "load";
    lm_remote_script_type@ type = made.find_remote_type(className);
    @value = type.find_method("int value()");
    for (uint i = 0; i < (inCycles ? 256 : 64); i++) {
        lm_remote_script_object@ r = type.instantiate();
        if (inCycles) {
            Cycle c;
            @c.self = c;
            @c.r = r;
        } else {
            held.kept.insertLast(r);
        }
    }
    started = false;
    result = "";
    state = "";
    return "";
}

void thread_work(uint)
{
    gate.lock();
    started = true;
    gate.unlock();
    if (task == 0) {
        Held@ copy = cast<Held>(fork_object(held));
        if (copy is null || copy.kept.length() != held.kept.length() ||
            (copy.api is null && (copy.holder is null || copy.holder.api is null)))
            result = "the copy";
    } else if (task == 1) {
        state = serialize_object(held);
        if (state.length() == 0)
            result = "no state";
    } else {
        for (uint pass = 0; pass < 4; pass++)
            for (uint i = 0; i < held.kept.length(); i++) {
                int v = held.kept[i].invoke_method_i0(value);
                if (v != 7 && v != 0)
                    result = "a call returned " + v;
            }
    }
}

bool worker_started()
{
    gate.lock();
    bool s = started;
    gate.unlock();
    return s;
}

// Rounds of: the worker starts its task, then this thread unloads the
// plug-in or collects. A state saved meanwhile loads.
string play(int what, bool unload, uint rounds, const string &in className, bool behindWords = false)
{
    task = what;
    for (uint round = 0; round < rounds; round++) {
        string made = prepare(className, !unload, behindWords);
        if (made != "")
            return made;
        thread_signal_work(1, false);
        while (!worker_started()) {}
        if (unload)
            api().unload_remote_objects();
        else
            collect_all_garbage();
        thread_wait(1);
        if (result == "" && task == 1 && deserialize_object(state) is null)
            result = "the state does not load";
        if (result != "")
            return "round " + round + ": " + result;
        for (uint i = 0; unload && i < held.kept.length(); i++)
            if (held.kept[i].valid())
                return "round " + round + ": an object valid after unloading";
    }
    @held = null;
    collect_all_garbage();
    return "";
}

string fork_beside_unload() { return play(0, true, 40, "piece"); }
string save_beside_unload() { return play(1, true, 40, "slow_piece"); }
string invoke_beside_unload() { return play(2, true, 40, "piece"); }
string fork_beside_collection() { return play(0, false, 20, "slow_piece", true); }
string save_beside_collection() { return play(1, false, 24, "piece"); }
)GAME";

} // namespace

// One row per task of the worker and what the main thread does meanwhile,
// each a game function that runs its rounds.
class PluginWorkerThreads : public PluginTest, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WritePlugin("pieces.as", kPiecesPlugin);
        // This game's own thread_work replaces the prelude's.
        StartHost(kWorkerGame, true);
        std::string output;
        ASSERT_EQ("", Run("compile", &output)) << output;
    }
};

TEST_P(PluginWorkerThreads, WhatAWorkerReadsOfAPluginStaysAliveBesideUnloadsAndCollections)
{
    std::string output;
    EXPECT_EQ("", Run(GetParam(), &output)) << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, PluginWorkerThreads,
                         testing::Values("fork_beside_unload", "save_beside_unload", "invoke_beside_unload",
                                         "fork_beside_collection", "save_beside_collection"),
                         [](const testing::TestParamInfo<const char*>& row) { return std::string(row.param); });
