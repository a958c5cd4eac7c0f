// Running prepared contexts, the error policy, compiler messages and stack traces.
#include "script/lmScript.h"

#include "core/HackCout.h"
#include "script/lmScriptWorker.h"

#include <angelscript.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string Declaration(asIScriptFunction* f)
{
    return f ? f->GetDeclaration(true, false, false) : std::string("(unknown)");
}

} // namespace

void lmScript::FatalScriptError()
{
    std::printf("Script Error!\n");
    // Exit without static destructors: other threads (a worker mid-item, or
    // the main thread when a worker fails) may still be running on them.
    std::fflush(nullptr);
    HackCout::Flush();
    _exit(1);
}

void lmScript::ExecuteSelectedScript(asIScriptContext* ctx, bool quiet)
{
    const int r = ctx->Execute();
    if (r == asEXECUTION_FINISHED)
        return;

    if (r == asEXECUTION_ABORTED) {
        std::printf(" The script was aborted before it could finish. Probably ittimed out.\n");
        std::fflush(stdout);
    } else if (r == asEXECUTION_EXCEPTION) {
        if (!quiet) {
            const char* text = ctx->GetExceptionString();
            ScriptPuts(std::string("exception: ") + (text ? text : ""));
            for (asUINT level = 0; level < ctx->GetCallstackSize(); ++level) {
                int column = 0;
                const char* section = nullptr;
                const int line = ctx->GetLineNumber(level, &column, &section);
                std::string where = section ? section : "";
                const std::string::size_type at = where.find("script_src");
                if (at != std::string::npos)
                    where = where.substr(at + 10);
                ScriptPuts("  " + Declaration(ctx->GetFunction(level)) + " " + where + ":" +
                           std::to_string(line + 1));
            }
        }
    } else {
        ScriptPuts("The script ended for some unforeseen reason");
    }

    // The game's own scripts are strict; plug-in scripts report and go on.
    if (ctx->GetEngine() == createdEngine)
        FatalScriptError();
}

void lmScript::ScriptPuts(std::string line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    lmScript* host = _instance;
    if (!host)
        return;
    // Cached at build: this may run on a worker, where a look-up by
    // declaration would race the main thread inside the engine. The cache is
    // empty while there is no module and once scripting is off.
    asIScriptFunction* f = host->GetEntryPoint(kEnginePuts);
    if (!f)
        return;
    asIScriptContext* ctx = f->GetEngine()->CreateContext();
    if (!ctx)
        return;
    if (ctx->Prepare(f) >= 0)
        ctx->SetArgAddress(0, &line);
    host->ExecuteSelectedScript(ctx, true);
    ctx->Release();
}

void lmScript::MessageCallback(const asSMessageInfo* msg, void* userData)
{
    // The plug-in engine installs the callback with itself as user data: its
    // messages, information included, go to the game script first.
    if (userData && s_plugins.forwardMessage)
        s_plugins.forwardMessage(msg);
    if (msg->type == asMSGTYPE_INFORMATION)
        return;
    const bool warning = msg->type == asMSGTYPE_WARNING;
    std::printf("\033[%sm%s\033[0m %s\n     : %s [ %d, %d]\n\n", warning ? "33" : "31",
                warning ? "WRN " : "ERR ", msg->message ? msg->message : "",
                msg->section ? msg->section : "", msg->row, msg->col);
    std::fflush(stdout);
}

std::string lmScript::GetStackTrace(asIScriptContext* ctx)
{
    std::string out;
    if (!ctx)
        return out;
    for (asUINT level = 0; level < ctx->GetCallstackSize(); ++level) {
        int column = 0;
        const char* section = nullptr;
        const int line = ctx->GetLineNumber(level, &column, &section);
        out += std::string(section ? section : "") + ":" + Declaration(ctx->GetFunction(level)) + ":" +
               std::to_string(line) + "," + std::to_string(column) + "\n";
    }
    return out;
}

std::string lmScript::GetAllStackTraces()
{
    std::string out = GetStackTrace(context);
    for (unsigned int i = 0; i < workers.size(); ++i)
        out += "\nWORKER " + std::to_string(i) + "\n" + GetStackTrace(workers[i]->context);
    return out;
}

namespace {

void PrintStack(asIScriptContext* ctx)
{
    if (!ctx)
        return;
    for (asUINT level = 0; level < ctx->GetCallstackSize(); ++level) {
        int column = 0;
        const char* section = nullptr;
        const int line = ctx->GetLineNumber(level, &column, &section);
        std::printf("%s:%s:%d,%d\n", section ? section : "", Declaration(ctx->GetFunction(level)).c_str(),
                    line, column);
    }
    std::fflush(stdout);
}

} // namespace

void lmScript::PrintCallStack()
{
    if (_instance)
        PrintStack(_instance->context);
}

void lmScript::PrintWorkerCallStack(unsigned int worker)
{
    lmScript* host = _instance;
    if (!host || worker >= host->workers.size()) {
        lmDbg << "print_worker_stack_trace: there is no worker " << worker << "\n";
        return;
    }
    PrintStack(host->workers[worker]->context);
}
