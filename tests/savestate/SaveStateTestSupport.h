#pragma once
// Shared by the save-state tests: a host with the whole interface whose main
// module is the test's game code, saves and loads with their debug output
// captured, script functions called on roots, and states written byte by
// byte from the layouts.
#include "core/lmCheckpoint.h"
#include "tests/savestate/StateBytes.h"
#include "tests/scriptapi/ApiTestSupport.h"
#include "tests/support/CollectAll.h"
#include "tests/support/LogWatch.h"
#include "tests/support/StatePlaysOn.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace twsave {

// A whole state: the directory of the records (ids 1, 2, ... in order, each
// at its own offset), the priority ids (allocated before all others), then
// the records.
inline std::string State(const std::vector<Bytes>& records, const std::vector<uint32_t>& priority = {})
{
    Bytes out;
    out.u32(uint32_t(records.size()));
    uint32_t offset = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        out.u32(uint32_t(i + 1)).u32(offset);
        offset += uint32_t(records[i].size());
    }
    out.u32(uint32_t(priority.size()));
    for (uint32_t id : priority)
        out.u32(id);
    for (const Bytes& r : records)
        out.add(r);
    return out.bytes;
}

// The root record: kind 3 and the root's id.
inline Bytes RootRecord(uint32_t rootId)
{
    return Bytes().u32(3).u32(rootId);
}

inline std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// What a load prints when it refuses a state: one line that says why
// ("Save state refused: ..."), then the step of activation that stopped.
inline testing::AssertionResult RefusedWithALine(const std::string& printed, const std::string& step)
{
    const size_t end = printed.find('\n');
    if (printed.rfind("Save state refused: ", 0) == 0 && end != std::string::npos && printed.substr(end + 1) == step)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "not a refusal's line, then \"" << step << "\": " << printed;
}

class SaveStateHost : public twapi::ApiHost {
protected:
    // Builds the code as the host's main module, which the type index is
    // built from at the first save or load.
    bool BuildGame(const std::string& code)
    {
        std::string messages;
        const bool ok = Build(code, &messages);
        EXPECT_TRUE(ok) << messages;
        host->module = module;
        return ok;
    }

    // Calls "serializable@ <name>()" and returns the root with a reference.
    asIScriptObject* Make(const char* name = "make")
    {
        asIScriptObject* root = nullptr;
        if (Call(name, nullptr))
            root = static_cast<asIScriptObject*>(context->GetReturnObject());
        if (root)
            root->AddRef();
        context->Unprepare();
        return root;
    }

    // Make, with what the script prints kept out of the test's output.
    asIScriptObject* MakeQuietly(const char* name)
    {
        testing::internal::CaptureStdout();
        asIScriptObject* root = Make(name);
        testing::internal::GetCapturedStdout();
        return root;
    }

    // Calls "string <name>(serializable@)" on a root: "" when its checks pass.
    std::string Check(asIScriptObject* root, const char* name = "check")
    {
        if (!Call(name, root))
            return std::string("cannot call ") + name;
        std::string out = *static_cast<std::string*>(context->GetReturnObject());
        context->Unprepare();
        return out;
    }

    // A save with what it printed. A type it cannot write is reported on
    // standard output only, never in the debug stream's log.
    std::string Save(asIScriptObject* root, std::string* printed = nullptr)
    {
        const twtest::LogWatch log;
        testing::internal::CaptureStdout();
        std::string state = lmScript::SerializeGame(root);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string::npos, log.New().find("unhandled type")) << "in the log";
        if (printed)
            *printed = out;
        return state;
    }

    // A load with what it printed; the root carries a reference. The step
    // of activation that stops is printed on standard output only, never in
    // the debug stream's log. A state that loads is loaded once more and
    // played on, and that game's save must load too (StatePlaysOn).
    asIScriptObject* Load(const std::string& state, std::string* printed = nullptr)
    {
        const twtest::LogWatch log;
        testing::internal::CaptureStdout();
        asIScriptObject* root = lmScript::DeserializeGame(state);
        const std::string out = testing::internal::GetCapturedStdout();
        if (root) {
            testing::internal::CaptureStdout();
            const std::string fault = twtest::StatePlaysOn(engine, state);
            const std::string said = testing::internal::GetCapturedStdout();
            EXPECT_EQ("", fault) << said;
        }
        const std::string logged = log.New();
        for (const char* step : {"failed to read type", "no allocator for type", "failed to allocate priority object",
                                 "failed to allocate object", "no inflator for type id", "inflation of object failed",
                                 "finlization failed"})
            EXPECT_EQ(std::string::npos, logged.find(step)) << "in the log: " << step;
        if (printed)
            *printed = out;
        return root;
    }

    int PositionOf(const char* name)
    {
        host->InitCheckpointTypes();
        asITypeInfo* type = engine->GetTypeInfoByName(name);
        if (!type && module)
            type = module->GetTypeInfoByName(name);
        return host->saveStateTypeIndex.PositionOf(type);
    }

    void CollectAll() { twtest::CollectAll(engine); }

    // A seed of the save-state fuzz target: its file's name in the seed
    // folder, its bytes, and what its load prints ("" when it loads).
    struct FuzzSeed {
        std::string name;
        std::string bytes;
        std::string printed;
    };
    // Each seed's file holds its bytes (or, with TW_WRITE_FUZZ_SEEDS set,
    // is written with them), and each loads, or is refused, as it says.
    void CheckFuzzSeeds(const std::vector<FuzzSeed>& seeds)
    {
        const bool write = std::getenv("TW_WRITE_FUZZ_SEEDS") != nullptr;
        for (const FuzzSeed& seed : seeds) {
            SCOPED_TRACE(seed.name);
            ASSERT_FALSE(seed.bytes.empty());
            if (write) {
                ASSERT_TRUE(twtest::WriteFile(FuzzSeedFolder() + seed.name, seed.bytes));
            } else {
                bool ok = false;
                EXPECT_EQ(Hex(seed.bytes), Hex(twtest::ReadFile(FuzzSeedFolder() + seed.name, &ok)));
                EXPECT_TRUE(ok);
            }
            std::string printed;
            asIScriptObject* root = Load(seed.bytes, &printed);
            EXPECT_EQ(seed.printed.empty(), root != nullptr);
            EXPECT_EQ(seed.printed, printed);
            if (root)
                root->Release();
            CollectAll();
        }
    }
    static std::string FuzzSeedFolder() { return std::string(TW_SOURCE_DIR) + "/fuzz/corpus/save_state/"; }

private:
    bool Call(const char* name, asIScriptObject* argument)
    {
        asIScriptFunction* f = module ? module->GetFunctionByName(name) : nullptr;
        if (!f)
            return false;
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        if (f->GetParamCount() > 0)
            context->SetArgObject(0, argument);
        const int r = context->Execute();
        if (r != asEXECUTION_FINISHED) {
            ADD_FAILURE() << name << " ended with " << r
                          << (r == asEXECUTION_EXCEPTION ? std::string(": ") + context->GetExceptionString() : "");
            context->Unprepare();
            return false;
        }
        return true;
    }
};

} // namespace twsave
