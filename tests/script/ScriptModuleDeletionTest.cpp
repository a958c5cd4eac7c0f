// Deleting a module on a bare engine frees its functions and nothing else,
// and leaves the signatures of the functions that live on as they were: a
// class compiled afterwards still implements an interface of a module that
// lived on. Methods of one signature ("int get()") are compared with one of
// them; when the one compared with goes with its module, one that lives on
// takes its place, or the later class's method gets a signature of its own
// and a call through the interface finds no method.
#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct GoneModules {
    const char* name;
    // Built before the interface's module, and deleted in this order.
    std::vector<std::string> sources;
};

std::string ManyClasses(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "class z" + std::to_string(i) + " { int v = " + std::to_string(i) +
                "; int get() { return v; } void set(int x) { v = x; } }\n";
    return text;
}

const GoneModules kGone[] = {
    {"one_class", {"class z { int get() { return 0; } }"}},
    {"many_classes", {ManyClasses(300)}},
    {"an_override", {"class zb { int get() { return 0; } } class zd : zb { int get() { return 1; } }"}},
    {"two_modules_one_after_the_other",
     {"class y { int get() { return 0; } }", "class z { int get() { return 0; } void set(int) {} }"}},
};

const char* const kInterface = R"(
shared interface I { int get(); }
int call(I@ i) { return i.get(); }
)";

std::string Implementing(int value)
{
    return "shared interface I { int get(); }\nclass x : I { int get() { return " + std::to_string(value) +
           "; } }\nI@ make() { return x(); }\n";
}

unsigned FunctionCount(asIScriptEngine* engine)
{
    unsigned n = 0;
    for (int id = 0; id < (1 << 16); ++id)
        if (engine->GetFunctionById(id))
            ++n;
    return n;
}

asIScriptModule* Build(asIScriptEngine* engine, const std::string& name, const std::string& text)
{
    asIScriptModule* module = engine->GetModule(name.c_str(), asGM_ALWAYS_CREATE);
    module->AddScriptSection(name.c_str(), text.c_str());
    return module->Build() >= 0 ? module : nullptr;
}

// Calls the surviving module's call() on an object made by a module built
// after the deletion; -1 when the call does not finish.
int CallThroughTheInterface(asIScriptEngine* engine, asIScriptModule* survivor, asIScriptModule* later)
{
    asIScriptContext* ctx = engine->CreateContext();
    int result = -1;
    ctx->Prepare(later->GetFunctionByDecl("I@ make()"));
    if (ctx->Execute() == asEXECUTION_FINISHED) {
        auto* object = static_cast<asIScriptObject*>(ctx->GetReturnObject());
        object->AddRef();
        ctx->Prepare(survivor->GetFunctionByDecl("int call(I@)"));
        ctx->SetArgObject(0, object);
        if (ctx->Execute() == asEXECUTION_FINISHED)
            result = int(ctx->GetReturnDWord());
        object->Release();
    }
    ctx->Release();
    return result;
}

class ModuleDeletion : public testing::TestWithParam<GoneModules> {};

} // namespace

TEST_P(ModuleDeletion, FreesItsFunctionsAndKeepsTheSignaturesOfThoseThatLiveOn)
{
    asIScriptEngine* engine = asCreateScriptEngine(ANGELSCRIPT_VERSION);
    ASSERT_NE(nullptr, engine);
    engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
    const unsigned bare = FunctionCount(engine);
    std::vector<asIScriptModule*> gone;
    for (const std::string& source : GetParam().sources) {
        gone.push_back(Build(engine, "gone" + std::to_string(gone.size()), source));
        ASSERT_NE(nullptr, gone.back());
    }
    const unsigned beforeSurvivor = FunctionCount(engine);
    asIScriptModule* survivor = Build(engine, "survivor", kInterface);
    ASSERT_NE(nullptr, survivor);
    const unsigned survivorOwn = FunctionCount(engine) - beforeSurvivor;

    for (asIScriptModule* module : gone) {
        module->Discard();
        engine->DeleteDiscardedModules();
    }
    EXPECT_EQ(bare + survivorOwn, FunctionCount(engine)) << "the functions of the deleted modules, and only they, go";

    // Twice: the signature stays right for the compiles after the first one.
    for (int value : {7, 8}) {
        asIScriptModule* later = Build(engine, "later" + std::to_string(value), Implementing(value));
        ASSERT_NE(nullptr, later);
        EXPECT_EQ(value, CallThroughTheInterface(engine, survivor, later));
    }
    engine->ShutDownAndRelease();
}

INSTANTIATE_TEST_SUITE_P(Gone, ModuleDeletion, testing::ValuesIn(kGone),
                         [](const testing::TestParamInfo<GoneModules>& info) { return std::string(info.param.name); });
