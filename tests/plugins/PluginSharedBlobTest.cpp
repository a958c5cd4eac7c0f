// A trusted blob whose module declares shared code and that no longer loads:
// the shared function it takes is gone with the plug-in that gave it, the
// game dropped a function it calls, or another plug-in now declares its
// shared class otherwise. The load is refused with the library's line, as
// any blob that does not load is, and its clean-up reads nothing it has
// freed (a shared class with no methods of its own, or an enum, a funcdef or
// an array type that a shared function returns); a save state whose plug-in
// host cannot load its blob again is refused with its line. Each is tried
// twice, and afterwards the game loads plug-ins and calls into them as
// before, the refused host included.
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLoadedPlugin.h"
#include "tests/plugins/PluginTestSupport.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace twplug;

namespace {

// The game offers pick(); a plug-in provides the shared helper() that b may
// take from it; good.as is the load that shows the game still works.
const char* const kGame = R"GAME(
class user_script : linked_script_object { int api_pick() { return 2; } }
class Holder : serializable { lm_script_api@ api; }

user_script us;
lm_script_api@ provider;
string blob_b;
string state;

// Compiles b beside the provider of helper() (when asked for) and keeps its
// blob, and with save a state of a holder of b's host. b's host goes as the
// function returns, the provider in let_go(): nothing in the engine holds
// b's code or helper() then.
string compile_b(bool withProvider, bool save)
{
    if (withProvider) {
        @provider = lm_script_api(us);
        if (!provider.load_script("a.as", true))
            return "a.as did not compile";
    }
    lm_script_api@ b = lm_script_api(us);
    if (!b.load_script("b.as", true))
        return "b.as did not compile";
    blob_b = b.get_byte_code();
    if (save) {
        Holder h;
        @h.api = b;
        state = serialize_object(h);
        if (state.length() == 0)
            return "the save failed";
    }
    return "";
}

string let_go()
{
    @provider = null;
    collect_all_garbage();
    return "";
}

// Loads the second declaration of Common and keeps it loaded.
lm_script_api@ other;
string load_other()
{
    @other = lm_script_api(us);
    return other.load_script("other.as", true) ? "" : "other.as did not compile";
}

lm_script_api@ refused;
string load_b()
{
    message_texts.resize(0);
    @refused = lm_script_api(us);
    if (refused.load_script(blob_b, false))
        return "b's blob loaded";
    // A failed blob load keeps the blob the host had: none.
    return refused.get_byte_code() == "" ? "" : "the refused host took b's blob";
}

string restore()
{
    message_texts.resize(0);
    serializable@ back = deserialize_object(state);
    return back is null ? "" : "the state loaded";
}

// A good plug-in loads from source and from its blob, into a new host and
// into the refused one, and answers a call.
string call_good(lm_script_api@ api)
{
    lm_remote_script_type@ t = api.find_remote_type("good");
    if (t is null)
        return "no class good";
    lm_remote_script_object@ o = t.instantiate();
    lm_linked_function@ f = t.find_method("int twice(int)");
    if (o is null || f is null)
        return "no object or method of good";
    int r = o.invoke_method_i1(f, 21);
    return r == 42 ? "" : "twice(21) gave " + r;
}

string still_works()
{
    lm_script_api@ g = lm_script_api(us);
    if (!g.load_script("good.as", true))
        return "good.as did not compile";
    string f = call_good(g);
    if (f != "")
        return "from source: " + f;
    lm_script_api@ again = lm_script_api(us);
    if (!again.load_script(g.get_byte_code(), false))
        return "good's blob did not load";
    f = call_good(again);
    if (f != "")
        return "from its blob: " + f;
    if (refused !is null) {
        if (!refused.load_script(g.get_byte_code(), false))
            return "good's blob did not load into the refused host";
        f = call_good(refused);
        if (f != "")
            return "in the refused host: " + f;
    }
    return "";
}
)GAME";

const char* const kGood = "class good : trigger_base { int twice(int v) { return v * 2; } }\n";
const char* const kProvider = "shared int helper() { return 1; }\n";

// Why b's blob does not load now.
enum class Cause {
    ProviderGone,  // the plug-in giving helper() was let go, and b's compiling host with it
    GameDropped,   // the game no longer offers pick()
    OtherCommon,   // another plug-in, loaded now, declares Common otherwise
};

struct Row {
    const char* name;
    const char* code;      // b's shared classes and functions
    Cause cause;
    bool fromInitialiser;  // the missing function is called by a global's initialiser, not a function
    bool throughState;     // b's host restored from a save state, not loaded from b's blob
    const char* line;      // the library's line, as the game hears it
};

const char* const kFields = "shared class B1 { int v = 1; string s = \"x\"; }\n";
const char* const kConstructors = "shared class B1 { int v; B1() { v = 1; } B1(int a) { v = a; } }\n";
const char* const kTwo = "shared class B1 { int v = 1; }\nshared class B2 { B1@ one; array<B1@> all; }\n";
// Shared functions that return a type of the module: the clean-up asks each
// whether it is a factory, reading the type it returns.
const char* const kEnum = "shared enum E { e1, e2 }\nshared E first_e() { return e1; }\n";
const char* const kFuncdef = "shared funcdef int F(int);\nshared F@ no_f() { return null; }\n";
const char* const kArray =
    "shared class B1 { int v = 1; int get() { return v; } }\nshared array<B1@>@ none() { return null; }\n";
const char* const kCommon = "shared class Common { int x = 1; }\nshared class B1 { int v = 1; }\n";
const char* const kHelperGone = "External shared entity 'helper' not found";
const char* const kInvalid = "LoadByteCode failed. The bytecode is invalid. Number of bytes read from stream: ";
const char* const kStateRefused =
    "Save state refused: a plug-in host's blob, compiled here, no longer loads\n"
    "failed to allocate priority object\n";

std::string PluginB(const Row& row)
{
    const std::string missing = row.cause == Cause::GameDropped ? "pick()" : "helper()";
    std::string b = row.code;
    if (row.cause == Cause::ProviderGone)
        b += "external shared int helper();\n";
    if (row.cause == Cause::OtherCommon)
        return b + "int use() { return 1; }\n";
    if (row.fromInitialiser)
        return b + "const int first = " + missing + ";\n";
    return b + "int use() { return " + missing + "; }\n";
}

} // namespace

class PluginSharedBlob : public PluginTest, public testing::WithParamInterface<Row> {
protected:
    void* GameGlobal(const char* name)
    {
        asIScriptModule* m = host->GetModule();
        return m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName(name));
    }

    std::string& GameString(const char* name) { return *static_cast<std::string*>(GameGlobal(name)); }

    // The same game, without the function pick() it offered.
    void RestartWithoutPick()
    {
        const std::string blob = GameString("blob_b");
        const std::string state = GameString("state");
        std::string game = kGame;
        const std::string offer = "int api_pick() { return 2; } ";
        game.erase(game.find(offer), offer.size());
        Captured([&] { delete host; });
        host = nullptr;
        StartHost(game);
        GameString("blob_b") = blob;
        GameString("state") = state;
    }
};

TEST_P(PluginSharedBlob, ABlobOfSharedCodeThatNoLongerLoadsIsRefusedAndTheGameGoesOn)
{
    const Row row = GetParam();
    WritePlugin("a.as", kProvider);
    WritePlugin("b.as", PluginB(row));
    WritePlugin("good.as", kGood);
    WritePlugin("other.as", "shared class Common { float f; string s; }\n");
    StartHost(kGame);

    std::string printed;
    ASSERT_EQ("", Run("compile_b",
                      [&](asIScriptContext* ctx) {
                          ctx->SetArgByte(0, row.cause == Cause::ProviderGone);
                          ctx->SetArgByte(1, row.throughState);
                      },
                      &printed))
        << printed;
    ASSERT_EQ("", Run("let_go"));
    if (row.cause == Cause::GameDropped)
        RestartWithoutPick();
    if (row.cause == Cause::OtherCommon) {
        ASSERT_EQ("", Run("load_other", &printed)) << printed;
    }

    // Refused with the library's line, every time it is tried.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ("", Run(row.throughState ? "restore" : "load_b", &printed)) << printed;
        const std::string heard = Run("messages");
        EXPECT_EQ(0u, heard.find(std::string(": ") + row.line)) << heard;
        EXPECT_EQ(1, std::count(heard.begin(), heard.end(), '\n')) << heard;
        EXPECT_NE(std::string::npos, printed.find(row.line)) << printed;
        if (row.throughState) {
            // Then the state's one line, and the step that stopped.
            const size_t tail = printed.size() - std::min(printed.size(), std::strlen(kStateRefused));
            EXPECT_EQ(kStateRefused, printed.substr(tail)) << printed;
        } else {
            // The host is as after any failed blob load: an empty module.
            lmHeldPlugin held(*static_cast<lmScriptApi**>(GameGlobal("refused")));
            ASSERT_TRUE(held);
            ASSERT_NE(nullptr, held->GetModule());
            EXPECT_EQ(0u, held->GetModule()->GetObjectTypeCount());
            EXPECT_EQ(0u, held->GetModule()->GetFunctionCount());
        }
    }
    // The game loads plug-ins and calls into them, the refused host too.
    EXPECT_EQ("", Run("still_works", &printed)) << printed;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PluginSharedBlob,
    testing::Values(Row{"fields_only", kFields, Cause::ProviderGone, false, false, kHelperGone},
                    Row{"constructors_only", kConstructors, Cause::ProviderGone, false, false, kHelperGone},
                    Row{"two_classes", kTwo, Cause::ProviderGone, false, false, kHelperGone},
                    Row{"from_initialiser", kFields, Cause::ProviderGone, true, false, kHelperGone},
                    Row{"game_dropped_fields_only", kFields, Cause::GameDropped, false, false, kInvalid},
                    Row{"game_dropped_constructors_only", kConstructors, Cause::GameDropped, false, false, kInvalid},
                    Row{"game_dropped_from_initialiser", kTwo, Cause::GameDropped, true, false, kInvalid},
                    Row{"other_common", kCommon, Cause::OtherCommon, false, false, kInvalid},
                    Row{"returns_its_enum", kEnum, Cause::ProviderGone, false, false, kHelperGone},
                    Row{"returns_its_funcdef", kFuncdef, Cause::ProviderGone, false, false, kHelperGone},
                    Row{"returns_an_array_of_its_class", kArray, Cause::ProviderGone, false, false, kHelperGone},
                    Row{"save_state", kFields, Cause::ProviderGone, false, true, kHelperGone},
                    Row{"save_state_game_dropped", kConstructors, Cause::GameDropped, true, true, kInvalid}),
    [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });
