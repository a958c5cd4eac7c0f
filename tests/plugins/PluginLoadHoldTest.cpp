// What one reader of a plug-in host takes is one whole load, whatever load
// replaces it while the reader holds it: the blob, the module, the
// annotations and the embeds of the same load; and a save writes its record
// of the load it holds. The test stands in for another thread: right after
// each take of the host's load (lmScriptApi::s_takenHook: every reader's, and
// every step of a load that makes one the host's) it checks, in that one
// hold, that every part is of one load, and when asked it loads the other
// plug-in into the host at that very moment.
//
// A reader that keeps only a bare pointer to what it took reads freed memory
// once the hook's load lets go of it: certain to fail only under
// AddressSanitizer. One that takes the load some other way than GetLoaded
// (a bare pointer read under the host's lock) runs no code between its take
// and its read: the test sees only that no take was made.
#include "tests/plugins/PluginTestSupport.h"

#include "core/lmImmutableRefBuffer.h"
#include "core/lmScopedRelease.h"
#include "plugins/lmLoadedPlugin.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmScriptAnnotations.h"

#include <string>
#include <vector>

using namespace twplug;

namespace {

// Plug-ins a and b differ in every part of a load.
std::string Plugin(const std::string& letter)
{
    return "const string EMBED_tag = \"tag_" + letter + ".txt\";\n"
           "[from=" + letter + "]\n"
           "class " + letter + "_thing : trigger_base { int n = 1; }\n";
}

const char* const kGame = R"GAME(
class user_script : linked_script_object {}
class Root : serializable { lm_script_api@ api; lm_remote_script_object@ thing; }

user_script us;
lm_script_api@ api;
Root@ root;
string blob_a;
string blob_b;
string state;

string prepare()
{
    lm_script_api@ a = lm_script_api(us);
    if (!a.load_script("a.as", true))
        return "a.as did not compile";
    blob_a = a.get_byte_code();
    lm_script_api@ b = lm_script_api(us);
    if (!b.load_script("b.as", true))
        return "b.as did not compile";
    blob_b = b.get_byte_code();
    @api = lm_script_api(us);
    if (!api.load_script(blob_a, false))
        return "blob a did not load";
    @root = Root();
    @root.api = api;
    return "";
}

string letter(const string &in code)
{
    return code == blob_a ? "a" : code == blob_b ? "b" : "neither";
}

string read_blob() { return letter(api.get_byte_code()); }

string read_embed() { return api.get_embed_value("tag"); }

// An object of the host's class, for the save to name its module.
string make_thing()
{
    lm_remote_script_type@ type = api.find_remote_type(letter(api.get_byte_code()) + "_thing");
    @root.thing = type is null ? null : type.instantiate();
    return root.thing is null ? "no object of the host's class" : "";
}

string save()
{
    state = serialize_object(root);
    return state.length() > 0 ? "" : "the save failed";
}

// The letter of the blob the state's host loaded again.
string restore()
{
    Root@ back = cast<Root>(deserialize_object(state));
    if (back is null || back.api is null)
        return "the state did not load again";
    if (back.thing is null || !back.thing.valid() || back.thing.get_api() !is back.api)
        return "the state's object did not load with its host";
    return letter(back.api.get_byte_code());
}
)GAME";

// What the hook has seen, and what it is to do next.
struct Watch {
    std::string blobs[2];  // of a and of b
    const char* step = "";
    std::vector<std::string> faults;
    bool swapNext = false;
};
Watch s_watch;

// "a" or "b" for a whole load of that plug-in, else what is wrong with it.
std::string WholeLoad(const lmLoadedPlugin& load)
{
    const std::string& blob = load.GetBlob();
    const int i = blob == s_watch.blobs[0] ? 0 : blob == s_watch.blobs[1] ? 1 : -1;
    if (i < 0)
        return "a blob of neither load";
    const std::string mine = i ? "b" : "a";
    const std::string other = i ? "a" : "b";
    asIScriptModule* module = load.GetModule();
    asITypeInfo* type = module ? module->GetTypeInfoByName((mine + "_thing").c_str()) : nullptr;
    if (!type || module->GetTypeInfoByName((other + "_thing").c_str()))
        return "the blob of " + mine + " with the module of another load";
    if (load.GetAnnotations().GetTypeMetadata(type) != "from=" + mine)
        return "the blob and module of " + mine + " with the annotations of another load";
    lmImmutableRefBuffer* tag = load.GetContainer()->HoldEmbed("tag");
    lmScopedRelease release(tag);
    if (!tag || std::string(reinterpret_cast<const char*>(tag->GetData()), tag->GetSize()) != (i ? "B" : "A"))
        return "the blob, module and annotations of " + mine + " with the embeds of another load";
    return mine;
}

void OnTaken(lmScriptApi* host, const lmLoadedPlugin* taken)
{
    if (!taken)
        return;
    const std::string whole = WholeLoad(*taken);
    if (whole.size() != 1) {
        s_watch.faults.push_back(std::string(s_watch.step) + ": " + whole);
        return;
    }
    if (!s_watch.swapNext)
        return;
    s_watch.swapNext = false;
    if (!host->LoadScript(s_watch.blobs[whole == "a" ? 1 : 0], false))
        s_watch.faults.push_back(std::string(s_watch.step) + ": the load right after a take failed");
}

struct HookScope {
    HookScope() { lmScriptApi::s_takenHook.store(OnTaken); }
    ~HookScope() { lmScriptApi::s_takenHook.store(nullptr); }
};

} // namespace

class PluginLoadHold : public PluginTest {
protected:
    std::string GameString(const char* name)
    {
        asIScriptModule* m = host->GetModule();
        const int i = m->GetGlobalVarIndexByName(name);
        return i < 0 ? std::string() : *static_cast<const std::string*>(m->GetAddressOfGlobalVar(i));
    }

    // Runs "string <name>()" of the game, with what it printed; with swap,
    // the hook loads the other plug-in into the host right after the step's
    // first take of a load.
    std::string Step(const char* name, bool swap)
    {
        s_watch.step = name;
        s_watch.swapNext = swap;
        std::string output;
        std::string result = Run(name, &output) + output;
        if (s_watch.swapNext)
            result += " (took no load)";
        s_watch.swapNext = false;
        return result;
    }
};

TEST_F(PluginLoadHold, EachHoldIsOneWholeLoad)
{
    WritePlugin("a.as", Plugin("a"));
    WritePlugin("b.as", Plugin("b"));
    WriteUserFile("user/embed_src/tag_a.txt", "A");
    WriteUserFile("user/embed_src/tag_b.txt", "B");
    StartHost(kGame);
    ASSERT_EQ("", Run("prepare"));
    s_watch = Watch{};
    s_watch.blobs[0] = GameString("blob_a");
    s_watch.blobs[1] = GameString("blob_b");
    ASSERT_NE(s_watch.blobs[0], s_watch.blobs[1]);
    HookScope hook;

    // A reader keeps the load it took, though the other one replaced it
    // right after it took it.
    EXPECT_EQ("a", Step("read_blob", true));
    EXPECT_EQ("B", Step("read_embed", true));
    // A save that took a, which b replaced at once, writes a's record: a's
    // blob, and the name of a's module, which the saved object of a's class
    // names.
    ASSERT_EQ("", Step("make_thing", false));
    EXPECT_EQ("", Step("save", true));
    EXPECT_EQ("a", Step("restore", false));

    // Every take above, the loads' own included, held one whole load.
    std::string faults;
    for (const std::string& fault : s_watch.faults)
        faults += fault + "\n";
    EXPECT_EQ("", faults);
}
