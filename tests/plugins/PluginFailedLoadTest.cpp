// A load that fails leaves nothing of itself in the plug-in engine: a build
// that fails, a global initialiser that fails, a source name refused before
// anything is read, a blob the engine cannot read and a blob whose
// initialiser fails. A game that retries a broken plug-in
// (a reload key pressed while a plug-in is being written) may fail as often
// as it likes: the engine's modules and functions after many failed loads
// are those after one, and the host still holds what it held before.
#include "plugins/lmHeldPlugin.h"
#include "plugins/lmLoadedPlugin.h"
#include "tests/plugins/PluginTestSupport.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

using namespace twplug;

namespace {

// Large enough that a module left behind shows in the engine's counts.
std::string Classes()
{
    std::string text = "funcdef int op(int);\n"
                       "enum colour { red, green }\n"
                       "namespace deep { class inner : callback_base { colour c = green; op@ f; } }\n";
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        text += "class c" + n + " { int x = " + n + "; array<c" + n + "@> all; int get() { return x; } }\n";
    }
    return text;
}

// The game offers pick(), which the plug-ins' initialisers index a table
// with: 0 passes, anything else fails the initialiser.
const char* const kGame =
    "int pick_value = 0;\n"
    "class user_script : linked_script_object { int api_pick() { return pick_value; } }\n";
const char* const kGameWithoutPick = "class user_script : linked_script_object {}\n";

const char* const kPicky = "const array<int> table = {1};\nconst int picked = table[pick()];\n";

struct Counts {
    asUINT modules;
    unsigned functions;
    bool operator==(const Counts& o) const { return modules == o.modules && functions == o.functions; }
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << c.modules << " modules, " << c.functions << " functions";
}

struct Row {
    const char* kind;
    bool fromSource;
};

} // namespace

class PluginFailedLoad : public PluginTest, public testing::WithParamInterface<Row> {
protected:
    void TearDown() override
    {
        for (lmScriptApi* api : apis)
            api->Release();
        if (user)
            user->Release();
        PluginTest::TearDown();
    }

    void Start(const char* game)
    {
        for (lmScriptApi* api : apis)
            api->Release();
        apis.clear();
        if (user)
            user->Release();
        user = nullptr;
        if (host)
            Captured([&] { delete host; });
        host = nullptr;
        StartHost(game);
        user = static_cast<asIScriptObject*>(
            engine->CreateScriptObject(host->GetModule()->GetTypeInfoByName("user_script")));
    }

    lmScriptApi* NewApi()
    {
        lmScriptApi* api = lmScript::lmScriptApi_Factory(user);
        apis.push_back(api);
        return api;
    }

    bool Load(lmScriptApi* api, const std::string& nameOrBlob, bool fromSource)
    {
        bool ok = false;
        Captured([&] { ok = api->LoadScript(nameOrBlob, fromSource); });
        return ok;
    }

    void SetPick(int value)
    {
        asIScriptModule* m = host->GetModule();
        *static_cast<int*>(m->GetAddressOfGlobalVar(m->GetGlobalVarIndexByName("pick_value"))) = value;
    }

    Counts Collected()
    {
        Captured([&] { lmScript::CollectAllGarbage(); });
        return {plugins->GetModuleCount(), PluginFunctionCount(plugins)};
    }

    std::vector<lmScriptApi*> apis;
    asIScriptObject* user = nullptr;
};

TEST_P(PluginFailedLoad, ManyFailedLoadsLeaveTheEngineAsOneDoesAndTheHostAsItWas)
{
    const Row row = GetParam();
    const std::string kind = row.kind;
    WritePlugin("good.as", "class good : trigger_base {}\n");
    WritePlugin("broken.as", Classes() + "int broken() { return nothing_of_that_name; }\n");
    WritePlugin("picky.as", Classes() + kPicky);
    // A plug-in outside the source folders, which a refused name reaches.
    WriteUserFile("user/x.as", Classes());
    std::string failing = kind == "build" ? "broken.as" : kind == "refused_name" ? "../x.as" : "picky.as";
    Start(kGame);
    if (kind == "unreadable_blob") {
        // A blob of a game that offered pick(), read where none is offered.
        lmScriptApi* compiled = NewApi();
        ASSERT_TRUE(Load(compiled, "picky.as", true));
        failing = compiled->GetByteCode();
        Start(kGameWithoutPick);
    } else if (kind == "failing_blob") {
        lmScriptApi* compiled = NewApi();
        ASSERT_TRUE(Load(compiled, "picky.as", true));
        failing = compiled->GetByteCode();
    }
    if (kind != "unreadable_blob")
        SetPick(3);

    lmScriptApi* source = NewApi();
    ASSERT_TRUE(Load(source, "good.as", true));
    lmScriptApi* api = NewApi();
    ASSERT_TRUE(Load(api, row.fromSource ? std::string("good.as") : source->GetByteCode(), row.fromSource));
    const std::string goodBlob = api->GetByteCode();
    asIScriptModule* good = api->GetModule();

    ASSERT_FALSE(Load(api, failing, row.fromSource));
    const Counts afterOne = Collected();
    const uint32_t next = lmScriptApi::_nextModuleId.load();
    for (int i = 0; i < 10; ++i)
        ASSERT_FALSE(Load(api, failing, row.fromSource)) << i;
    EXPECT_EQ(afterOne, Collected()) << kind;
    // Each failed load used up its module number all the same.
    EXPECT_EQ(next + 10, lmScriptApi::_nextModuleId.load());

    // What the host holds: a failed source load leaves it as it was; a
    // failed blob load gives it an empty module in place of its own, and
    // the blob it had.
    EXPECT_EQ(goodBlob, api->GetByteCode());
    lmHeldPlugin held(api);
    ASSERT_TRUE(held);
    if (row.fromSource) {
        EXPECT_EQ(good, held->GetModule());
        ASSERT_NE(nullptr, held->GetModule());
        EXPECT_NE(nullptr, held->GetModule()->GetTypeInfoByName("good"));
    } else {
        ASSERT_NE(nullptr, held->GetModule());
        EXPECT_EQ(nullptr, held->GetModule()->GetTypeInfoByName("good"));
    }
}

// build, initialiser: loads from source whose build or whose global
// initialiser fails; refused_name: a load from source whose name leaves the
// source folders; unreadable_blob, failing_blob: blob loads whose byte code
// the engine refuses or whose initialiser fails.
INSTANTIATE_TEST_SUITE_P(Kinds, PluginFailedLoad,
                         testing::Values(Row{"build", true}, Row{"initialiser", true}, Row{"refused_name", true},
                                         Row{"unreadable_blob", false}, Row{"failing_blob", false}),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.kind); });
