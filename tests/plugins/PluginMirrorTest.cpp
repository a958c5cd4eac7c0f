// The plug-in engine's mirror of the game module: the declarations the
// "api_" methods get (the examples and edge cases as one table), what is
// refused with one line while the rest goes on, an engine with nothing to
// mirror, and compiler messages handed to the game.
#include "tests/plugins/PluginTestSupport.h"

#include <set>

using namespace twplug;

namespace {

const char* const kGame = R"(
class api_camera_rig
{
    void api_set_zoom(float z) {}
    lm_linked_object@ api_ret_camera__rig_find_rig(const string &in name) { return null; }
    void helper() {}
    void api_take_text(const string &in a, string &out b, array<int> &inout c) {}
    api_camera_rig@ api_make() { return null; }
    void api_take(api_camera_rig@ rig) {}
    void api_callback__base_wrong(lm_linked_object@ o) {}
}
class api_enemy {}
class api_foo
{
    lm_linked_object@ api_ret_foo_bar() { return null; }
    lm_linked_object@ api_ret_foo() { return null; }
}
class api_a_b_c
{
    lm_linked_object@ api_ret_a__b__c_get() { return null; }
}
class user_script
{
    void api_callback__base_listen(lm_remote_script_object@ r, int n) {}
    lm_linked_object@ api_ret_enemy_camera__rig_spawn_near(lm_linked_object@ rig) { return null; }
    void api_plain() {}
    lm_remote_script_object@ api_ret_camera__rig_wrong() { return null; }
    void api_enemy_missing(lm_linked_object@ a, lm_linked_object@ b) {}
    void api_share(dictionary@ d) {}
    void api_scores(array<float>@ values, const array<string> &in names) {}
}
class api_
{
    void api_plain() {}
}
)";

struct Row {
    const char* owner;  // "" for a global function
    const char* declaration;
};

// What the plug-in engine must have, and exactly that for each mirrored type.
const Row kMirrored[] = {
    {"camera_rig", "void set_zoom(float)"},
    {"camera_rig", "camera_rig@ find_rig(const string &in)"},
    {"camera_rig", "void take_text(const string &in, string &out, array<int> &inout)"},
    {"foo", "foo@ bar()"},
    {"a_b_c", "a_b_c@ get()"},
    {"", "void listen(callback_base@, int)"},
    {"", "enemy@ spawn_near(camera_rig@)"},
    {"", "void plain()"},
    {"", "void scores(array<float>@, const array<string> &in)"},
};

class PluginMirror : public PluginTest {};

TEST_F(PluginMirror, ApiMethodsBecomeThePluginsFunctionsByTheDeclarationRules)
{
    StartHost(kGame);
    std::map<std::string, size_t> perOwner;
    for (const Row& row : kMirrored) {
        SCOPED_TRACE(row.declaration);
        asIScriptFunction* f = nullptr;
        if (*row.owner) {
            asITypeInfo* t = plugins->GetTypeInfoByName(row.owner);
            ASSERT_NE(nullptr, t);
            EXPECT_EQ(asDWORD(asOBJ_REF), t->GetFlags() & (asOBJ_REF | asOBJ_GC | asOBJ_VALUE));
            EXPECT_EQ(0u, t->GetFactoryCount());
            f = t->GetMethodByDecl(row.declaration);
            ++perOwner[row.owner];
        } else {
            f = plugins->GetGlobalFunctionByDecl(row.declaration);
        }
        ASSERT_NE(nullptr, f);
        // Each is entered in the map to the game method it forwards to.
        ASSERT_TRUE(lmScriptApi::_funcRemap.count(f));
        EXPECT_EQ(0, std::string(lmScriptApi::_funcRemap[f]->GetName()).compare(0, 4, "api_"));
    }
    for (const auto& owner : perOwner)
        EXPECT_EQ(owner.second, plugins->GetTypeInfoByName(owner.first.c_str())->GetMethodCount()) << owner.first;
    EXPECT_NE(nullptr, plugins->GetTypeInfoByName("enemy"));
    EXPECT_EQ(nullptr, plugins->GetTypeInfoByName("api_foo"));
}

TEST_F(PluginMirror, RefusedMethodsAreLeftOutWithOneLineEachAndTheRestGoesOn)
{
    StartHost(kGame);
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (size_t at = buildOutput.find(line); at != std::string::npos; at = buildOutput.find(line, at + 1))
            ++n;
        return n;
    };
    // api_ret_foo; api_enemy_missing's second part.
    EXPECT_EQ(1u, count("Could not find return type\n")) << buildOutput;
    EXPECT_EQ(1u, count("Could not find argument type\n")) << buildOutput;
    // A handle result without "ret_", a game class taken directly, a linked
    // object typed as an interface, a remote object typed as a mirrored
    // class, a dictionary (whose values the two engines would read as each
    // other's types), and "api_"'s plain() beside user_script's.
    EXPECT_EQ(6u, count("Failed to register\n")) << buildOutput;

    // A refused registration leaves the engine able to build plug-ins.
    WritePlugin("ok.as", "class probe : callback_base { void run(camera_rig@ r) { r.set_zoom(2); } }");
    lmScriptApi* api = lmScript::lmScriptApi_Factory(nullptr);
    std::string out;
    EXPECT_TRUE(api->LoadScript("ok.as", true));
    api->Release();
}

TEST_F(PluginMirror, AModuleWithoutApiClassesGivesTheBaseEngine)
{
    StartHost("class other { void api_x() {} }");
    asIScriptEngine* base = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    lmScript::RegisterBaseTypes(base, true);
    EXPECT_EQ(base->GetGlobalFunctionCount() + 3, plugins->GetGlobalFunctionCount());
    EXPECT_EQ(base->GetObjectTypeCount() + 4, plugins->GetObjectTypeCount());
    base->ShutDownAndRelease();
    for (const char* decl : {"float round(float)", "float min(float, float)", "float max(float, float)"})
        EXPECT_NE(nullptr, plugins->GetGlobalFunctionByDecl(decl)) << decl;
    const char* interfaces[] = {"trigger_base", "enemy_base", "callback_base", "script_base"};
    for (const char* name : interfaces) {
        asITypeInfo* t = plugins->GetTypeInfoByName(name);
        ASSERT_NE(nullptr, t) << name;
        EXPECT_TRUE(t->GetFlags() & asOBJ_SCRIPT_OBJECT) << name;
    }
    // No lm_ type, no file add-on.
    EXPECT_EQ(nullptr, plugins->GetTypeInfoByName("file"));
    EXPECT_EQ(nullptr, plugins->GetTypeInfoByName("lm_scene"));
    // A second start does nothing.
    EXPECT_TRUE(lmScriptApi::InitAPIEngine(host));
    EXPECT_EQ(plugins, lmScriptApi::GetEngine());
}

TEST_F(PluginMirror, EveryCompilerMessageReachesTheGameAndInformationIsNotPrinted)
{
    StartHost(R"(
int count_of(int type) { int n = 0; for (uint i = 0; i < message_types.length(); i++) if (message_types[i] == type) n++; return n; }
string load_broken()
{
    lm_script_api@ api = lm_script_api(null);
    check(!api.load_script("broken.as", true), "the broken plug-in loaded");
    check(count_of(0) >= 1, "no error reached the game");
    check(count_of(2) >= 1, "no information reached the game");
    bool named = false;
    for (uint i = 0; i < message_texts.length(); i++)
        named = named || message_texts[i].findFirst("user/script_src/broken.as") == 0;
    check(named, "messages do not name the section relative to the user folder");
    return done();
}
)");
    WritePlugin("broken.as", "void f() { int x = undefined_thing; }\n");
    std::string output;
    EXPECT_EQ("", Run("load_broken", &output));
    EXPECT_NE(std::string::npos, output.find("ERR ")) << output;
    EXPECT_EQ(std::string::npos, output.find("Compiling")) << output;
}

} // namespace
