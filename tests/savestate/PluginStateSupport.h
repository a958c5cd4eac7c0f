#pragma once
// Shared by the tests of the plug-in records: a host whose game module is the
// test's own (so that the plug-in engine mirrors its "api_" classes), plug-in
// sources compiled by the game, saves and loads with what they printed, and
// the records of the plug-in objects written byte by byte from the layouts.
#include "core/lmCheckpoint.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/savestate/SaveStateTestSupport.h"

#include <string>
#include <vector>

namespace twsave {

// A script value of a plug-in class: kind 1, the plug-in descriptor.
inline Bytes PluginValue(const std::string& module, const std::string& declaration)
{
    return Bytes().u32(1).u8(0).str(module).str(declaration);
}

class PluginStateHost : public twplug::PluginTest {
protected:
    // A save with what it printed (the debug stream's lines included).
    std::string Save(asIScriptObject* root, std::string* printed = nullptr)
    {
        std::string state;
        const std::string out = twplug::Captured([&] { state = lmScript::SerializeGame(root); });
        if (printed)
            *printed = out;
        return state;
    }

    // A load with what it printed; the root carries a reference.
    asIScriptObject* Load(const std::string& state, std::string* printed = nullptr)
    {
        asIScriptObject* root = nullptr;
        const std::string out = twplug::Captured([&] { root = lmScript::DeserializeGame(state); });
        if (printed)
            *printed = out;
        return root;
    }

    // The position of a registered type or game class in the type index.
    int PositionOf(const char* name)
    {
        host->InitCheckpointTypes();
        asITypeInfo* type = engine->GetTypeInfoByName(name);
        if (!type)
            type = host->GetModule()->GetTypeInfoByName(name);
        return host->saveStateTypeIndex.PositionOf(type);
    }

    // A script value of a registered type or game class by its position.
    Bytes Value(const char* name) { return Bytes().u32(1).indexed(PositionOf(name)); }

    // Calls "serializable@ <name>()" of the game; the root with a reference.
    asIScriptObject* Make(const char* name)
    {
        asIScriptObject* root = nullptr;
        Call(name, nullptr, [&](asIScriptContext* ctx) {
            root = static_cast<asIScriptObject*>(ctx->GetReturnObject());
            if (root)
                root->AddRef();
        });
        return root;
    }

    // Calls "string <name>(serializable@)" of the game: "" when its checks pass.
    std::string Check(const char* name, asIScriptObject* root)
    {
        std::string out = std::string("cannot call ") + name;
        Call(name, root, [&](asIScriptContext* ctx) { out = *static_cast<std::string*>(ctx->GetReturnObject()); });
        return out;
    }

    // Every object the main engine's collector holds goes once nothing else
    // holds it; one freed may let go of others that the next cycle sees.
    void CollectAll()
    {
        asUINT now = 0, before = 0;
        do {
            engine->GetGCStatistics(&before);
            engine->GarbageCollect(asGC_FULL_CYCLE);
            plugins->GarbageCollect(asGC_FULL_CYCLE);
            engine->GetGCStatistics(&now);
        } while (now < before);
    }

private:
    template <typename Take>
    void Call(const char* name, asIScriptObject* argument, Take take)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByName(name);
        ASSERT_NE(nullptr, f) << name;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        if (f->GetParamCount() > 0)
            ctx->SetArgObject(0, argument);
        std::string why;
        const std::string out = twplug::Captured([&] {
            const int r = ctx->Execute();
            if (r == asEXECUTION_FINISHED)
                take(ctx);
            else
                why = std::string(name) + " ended with " + std::to_string(r) +
                      (r == asEXECUTION_EXCEPTION ? std::string(": ") + ctx->GetExceptionString() : "");
        });
        EXPECT_EQ("", why) << out;
        ctx->Release();
    }
};

} // namespace twsave
