#pragma once
// Runs two pieces of work that use the script engine on two threads that
// start them together, and a script function "string work(uint worker)" so,
// as the tests of state shared between script threads do.
#include <angelscript.h>

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace twsupport {

// Runs a and b on two threads that start them together; each thread ends by
// freeing what the script engine kept for it.
inline void RunTogether(const std::function<void()>& a, const std::function<void()>& b)
{
    std::atomic<int> ready{0};
    auto run = [&](const std::function<void()>& work) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        work();
        asThreadCleanup();
    };
    std::thread first(run, std::cref(a)), second(run, std::cref(b));
    first.join();
    second.join();
}

// What each worker's call returned, or how it ended (an exception with its
// line and text).
inline std::array<std::string, 2> RunOnTwoThreads(asIScriptEngine* engine, asIScriptFunction* work)
{
    std::array<std::string, 2> results;
    std::array<asIScriptContext*, 2> contexts{};
    for (unsigned worker = 0; worker < 2; ++worker) {
        asIScriptContext* ctx = contexts[worker] = engine->CreateContext();
        ctx->Prepare(work);
        ctx->SetArgDWord(0, worker);
    }
    auto run = [&](unsigned worker) {
        asIScriptContext* ctx = contexts[worker];
        const int r = ctx->Execute();
        if (r == asEXECUTION_FINISHED)
            results[worker] = *static_cast<std::string*>(ctx->GetReturnObject());
        else if (r == asEXECUTION_EXCEPTION)
            results[worker] = std::string("exception at line ") + std::to_string(ctx->GetExceptionLineNumber()) +
                              ": " + ctx->GetExceptionString();
        else
            results[worker] = "ended with " + std::to_string(r);
        ctx->Release();
    };
    RunTogether([&] { run(0); }, [&] { run(1); });
    return results;
}

} // namespace twsupport
