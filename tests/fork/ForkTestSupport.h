#pragma once
// Shared by the fork tests: the save-state tests' host (a module of the
// test's game code, roots made and checked by script functions), forks with
// their debug output, and checks that take the source and its copy.
#include "core/HackCout.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <string>

namespace twfork {

class ForkHost : public twsave::SaveStateHost {
protected:
    // A fork from outside any script, with what it printed.
    asIScriptObject* Fork(asIScriptObject* root, std::string* printed = nullptr)
    {
        HackCout::Flush();
        testing::internal::CaptureStdout();
        asIScriptObject* copy = lmScript::ForkGame(root);
        HackCout::Flush();
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return copy;
    }

    // Calls "string <name>(serializable@, serializable@)": "" when its checks
    // pass.
    std::string Compare(const std::string& name, asIScriptObject* source, asIScriptObject* copy)
    {
        asIScriptFunction* f = module ? module->GetFunctionByName(name.c_str()) : nullptr;
        if (!f)
            return "no function " + name;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        ctx->SetArgObject(0, source);
        ctx->SetArgObject(1, copy);
        const int r = ctx->Execute();
        std::string out = r == asEXECUTION_FINISHED
                              ? *static_cast<std::string*>(ctx->GetReturnObject())
                              : "ended with " + std::to_string(r) +
                                    (r == asEXECUTION_EXCEPTION ? std::string(": ") + ctx->GetExceptionString() : "");
        ctx->Release();
        return out;
    }

    // Runs "string <name>()" of the game module on a context of its own.
    std::string RunGame(const std::string& name)
    {
        asIScriptFunction* f = module ? module->GetFunctionByName(name.c_str()) : nullptr;
        if (!f)
            return "no function " + name;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        const int r = ctx->Execute();
        std::string out = r == asEXECUTION_FINISHED
                              ? *static_cast<std::string*>(ctx->GetReturnObject())
                              : "ended with " + std::to_string(r) +
                                    (r == asEXECUTION_EXCEPTION ? std::string(": ") + ctx->GetExceptionString() : "");
        ctx->Release();
        return out;
    }
};

} // namespace twfork
