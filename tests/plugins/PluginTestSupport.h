#pragma once
// Shared by the plug-in tests: a script host with the whole interface built
// on a game module of the test's own, plug-in sources written into the
// user's folders, and game functions run with their output captured.
#include "core/HackCout.h"
#include "core/LmUserDirectory.h"
#include "plugins/lmScriptApi.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace twplug {

// The prelude's receiver of the compiler messages the plug-in engine hands
// over, and its worker body.
inline const char* PreludeEngineCallback()
{
    return R"(void api_engine_callback(int type, string &in text, string &in section, int row, int col)
{
    message_types.insertLast(type);
    message_texts.insertLast(section + ": " + text);
}
)";
}

inline const char* PreludeThreadWork()
{
    return "void thread_work(uint) {}\n";
}

// What every test game module has: the failure collector, the compiler
// messages the plug-in engine hands over, and the entry points the host wants.
inline std::string GamePrelude()
{
    return std::string(R"(
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + "\n"; }
string done() { string f = failures; failures = ""; return f; }
array<int> message_types;
array<string> message_texts;
// The compiler messages heard so far, a line each.
string messages()
{
    string all;
    for (uint i = 0; i < message_texts.length(); i++)
        all += message_texts[i] + "\n";
    return all;
}
)") + PreludeEngineCallback() +
           PreludeThreadWork();
}

// Writes a file below the user directory, making its folders.
inline void WriteUserFile(const std::string& relative, const std::string& text)
{
    const std::string user = LmGetUserDirectory();
    std::string path = user;
    size_t at = 0;
    while ((at = relative.find('/', at)) != std::string::npos) {
        mkdir((user + relative.substr(0, at)).c_str(), 0700);
        ++at;
    }
    path += relative;
    ASSERT_TRUE(twtest::WriteFile(path, text)) << path;
}

// The plug-in engine's script functions, as it hands them out by id, counted
// under the module lock, which every change of the table holds (builds, and
// the deletion of discarded modules). Ids are reused, so the table stays far
// below the bound, even with every discarded module left over.
inline unsigned PluginFunctionCount(asIScriptEngine* e)
{
    std::lock_guard<std::recursive_mutex> hold(lmScriptApi::_moduleLock);
    unsigned n = 0;
    for (int id = 0; id < (1 << 18); ++id)
        if (e->GetFunctionById(id))
            ++n;
    return n;
}

inline void WritePlugin(const std::string& name, const std::string& text)
{
    WriteUserFile("user/script_src/" + name, text);
}

// Standard output of the body, the debug stream's included.
inline std::string Captured(const std::function<void()>& body)
{
    std::fflush(nullptr);
    HackCout::Flush();
    testing::internal::CaptureStdout();
    body();
    std::fflush(nullptr);
    HackCout::Flush();
    return testing::internal::GetCapturedStdout();
}

class PluginTest : public testing::Test {
protected:
    // Builds module "main" of a host from the prelude and the code; the
    // plug-in engine starts at the end of the build. With ownThreadWork the
    // code's "void thread_work(uint)" takes the place of the prelude's, with
    // ownEngineCallback its "api_engine_callback".
    void StartHost(const std::string& code, bool ownThreadWork = false, bool ownEngineCallback = false)
    {
        dir.reset();  // back where the last game folder was made first
        dir = std::make_unique<twscript::GameDir>();
        std::string prelude = GamePrelude();
        for (const std::string part :
             {ownThreadWork ? PreludeThreadWork() : "", ownEngineCallback ? PreludeEngineCallback() : ""})
            if (!part.empty())
                prelude.erase(prelude.find(part), part.size());
        dir->SetSource(prelude + code);
        LmInstallScriptInterface();
        buildOutput = Captured([&] {
            host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            host->Initialise();
            host->RegisterAll();
            host->BuildMain("main.cpp");
        });
        ASSERT_NE(nullptr, host->GetModule()) << buildOutput;
        engine = host->GetEngine();
        plugins = lmScriptApi::GetEngine();
        ASSERT_NE(nullptr, plugins);
    }

    void TearDown() override
    {
        if (host)
            Captured([&] { delete host; });
        host = nullptr;
        lmScript::s_registerInterface = nullptr;
        dir.reset();
    }

    // Runs "string <name>()" of module "main"; "" when its checks passed.
    std::string Run(const char* name, std::string* output = nullptr) { return Run(name, {}, output); }

    // The same for a function that takes arguments, which the callback sets
    // on the prepared context.
    std::string Run(const char* name, const std::function<void(asIScriptContext*)>& arguments,
                    std::string* output = nullptr)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByName(name);
        if (!f)
            return std::string("no function ") + name;
        std::string result;
        const std::string out = Captured([&] {
            asIScriptContext* ctx = engine->CreateContext();
            ctx->Prepare(f);
            if (arguments)
                arguments(ctx);
            const int r = ctx->Execute();
            if (r == asEXECUTION_FINISHED)
                result = *static_cast<std::string*>(ctx->GetReturnObject());
            else
                result = "execution ended with " + std::to_string(r) +
                         (r == asEXECUTION_EXCEPTION ? std::string(": ") + ctx->GetExceptionString() : "");
            ctx->Release();
        });
        if (output)
            *output = out;
        return result;
    }

    std::unique_ptr<twscript::GameDir> dir;
    lmScript* host = nullptr;
    asIScriptEngine* engine = nullptr;
    asIScriptEngine* plugins = nullptr;
    std::string buildOutput;
};

} // namespace twplug
