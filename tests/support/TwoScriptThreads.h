#pragma once
// Runs a script function "string work(uint worker)" on two threads that
// start it together, as the tests of state shared between script threads do.
#include <angelscript.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

namespace twsupport {

// What each worker's call returned, or how it ended (an exception with its
// line and text).
inline std::array<std::string, 2> RunOnTwoThreads(asIScriptEngine* engine, asIScriptFunction* work)
{
    std::atomic<int> ready{0};
    std::array<std::string, 2> results;
    auto run = [&](unsigned worker) {
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(work);
        ctx->SetArgDWord(0, worker);
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        const int r = ctx->Execute();
        if (r == asEXECUTION_FINISHED)
            results[worker] = *static_cast<std::string*>(ctx->GetReturnObject());
        else if (r == asEXECUTION_EXCEPTION)
            results[worker] = std::string("exception at line ") + std::to_string(ctx->GetExceptionLineNumber()) +
                              ": " + ctx->GetExceptionString();
        else
            results[worker] = "ended with " + std::to_string(r);
        ctx->Release();
        asThreadCleanup();
    };
    std::thread a(run, 0u), b(run, 1u);
    a.join();
    b.join();
    return results;
}

} // namespace twsupport
