#pragma once
// Shared by the script interface tests: a host with the whole interface
// registered (output of the registration captured), and scripts built into a
// module of their own and run on a context of the test.
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"
#include "tests/support/TestEnvironment.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace twapi {

// How many behaviours of one kind a type has.
inline int CountBehaviours(asITypeInfo* type, asEBehaviours which)
{
    int n = 0;
    for (asUINT i = 0; i < type->GetBehaviourCount(); ++i) {
        asEBehaviours b;
        type->GetBehaviourByIndex(i, &b);
        n += b == which;
    }
    return n;
}

// The registration index of a global function, -1 when none has the
// declaration.
inline int GlobalIndex(asIScriptEngine* e, const char* decl)
{
    asIScriptFunction* f = e->GetGlobalFunctionByDecl(decl);
    for (asUINT i = 0; f && i < e->GetGlobalFunctionCount(); ++i)
        if (e->GetGlobalFunctionByIndex(i) == f)
            return int(i);
    return -1;
}

// The registration index of an object type, -1 when none has the name.
inline int TypeIndex(asIScriptEngine* e, const char* name)
{
    for (asUINT i = 0; i < e->GetObjectTypeCount(); ++i)
        if (std::string(e->GetObjectTypeByIndex(i)->GetName()) == name)
            return int(i);
    return -1;
}

// A type's properties, by declaration, in registration order.
inline void ExpectPropertiesInOrder(asITypeInfo* t, const std::vector<const char*>& properties)
{
    ASSERT_EQ(properties.size(), t->GetPropertyCount());
    for (asUINT i = 0; i < t->GetPropertyCount(); ++i)
        EXPECT_EQ(properties[i], std::string(t->GetPropertyDeclaration(i)));
}

// A type's methods in registration order, each found by its declaration.
inline void ExpectMethodsInOrder(asITypeInfo* t, const std::vector<const char*>& methods)
{
    ASSERT_EQ(methods.size(), t->GetMethodCount());
    for (asUINT i = 0; i < t->GetMethodCount(); ++i) {
        asIScriptFunction* listed = t->GetMethodByDecl(methods[i]);
        EXPECT_NE(nullptr, listed) << methods[i];
        EXPECT_EQ(listed, t->GetMethodByIndex(i)) << methods[i] << " is not method " << i;
    }
}

// A reference type's flags and behaviours: AddRef and Release, and for a
// collected type the five collector behaviours beside them.
inline void ExpectReferenceBehaviours(asITypeInfo* t, bool collected)
{
    EXPECT_EQ(0, t->GetSize());
    EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_ADDREF));
    EXPECT_EQ(1, CountBehaviours(t, asBEHAVE_RELEASE));
    const asDWORD kind = t->GetFlags() & (asOBJ_REF | asOBJ_GC | asOBJ_VALUE);
    if (collected) {
        EXPECT_EQ(asOBJ_REF | asOBJ_GC, kind);
        for (asEBehaviours b : {asBEHAVE_GETREFCOUNT, asBEHAVE_SETGCFLAG, asBEHAVE_GETGCFLAG, asBEHAVE_ENUMREFS,
                                asBEHAVE_RELEASEREFS})
            EXPECT_EQ(1, CountBehaviours(t, b)) << b;
        EXPECT_EQ(7u, t->GetBehaviourCount());
    } else {
        EXPECT_EQ(asOBJ_REF, kind);
        EXPECT_EQ(2u, t->GetBehaviourCount());
    }
}

class ApiHost : public testing::Test {
protected:
    void SetUp() override
    {
        LmInstallScriptInterface();
        host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        host->Initialise();
        testing::internal::CaptureStdout();
        host->RegisterAll();
        registrationOutput = testing::internal::GetCapturedStdout();
        engine = host->GetEngine();
        ASSERT_NE(nullptr, engine);
    }

    void TearDown() override
    {
        if (context)
            context->Release();
        testing::internal::CaptureStdout();
        delete host;
        testing::internal::GetCapturedStdout();
        lmScript::s_registerInterface = nullptr;
    }

    // Builds the code as module "test"; the compiler's messages are returned
    // through the host's callback on standard output.
    bool Build(const std::string& code, std::string* messages = nullptr)
    {
        asIScriptModule* m = engine->GetModule("test", asGM_ALWAYS_CREATE);
        m->AddScriptSection("test", code.c_str(), code.size());
        testing::internal::CaptureStdout();
        const int r = m->Build();
        const std::string out = testing::internal::GetCapturedStdout();
        if (messages)
            *messages = out;
        module = r >= 0 ? m : nullptr;
        return r >= 0;
    }

    // Runs "string <name>()" of the built module; the scripts return "" when
    // every check passed and the failed checks otherwise.
    std::string RunString(const char* name)
    {
        if (!module)
            return "not built";
        asIScriptFunction* f = module->GetFunctionByName(name);
        if (!f)
            return std::string("no function ") + name;
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        const int r = context->Execute();
        if (r != asEXECUTION_FINISHED) {
            std::string why = "execution ended with " + std::to_string(r);
            if (r == asEXECUTION_EXCEPTION)
                why += ": " + std::string(context->GetExceptionString());
            return why;
        }
        return *static_cast<std::string*>(context->GetReturnObject());
    }

    // Script code of a check helper collecting failures into a string.
    static std::string CheckHelpers()
    {
        return "string failures;\n"
               "void check(bool ok, const string &in what) { if (!ok) failures += what + '\\n'; }\n"
               "bool near(float a, float b) { return abs(a - b) < 0.0005f; }\n";
    }

    lmScript* host = nullptr;
    asIScriptEngine* engine = nullptr;
    asIScriptModule* module = nullptr;
    asIScriptContext* context = nullptr;
    std::string registrationOutput;
};

} // namespace twapi
