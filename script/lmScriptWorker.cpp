#include "script/lmScriptWorker.h"

#include "script/lmScript.h"

#include <angelscript.h>

lmScriptWorker::lmScriptWorker(asIScriptContext* ctx, asIScriptFunction* fn, unsigned int number)
    : context(ctx), function(fn), index(number)
{
}

lmScriptWorker::~lmScriptWorker()
{
    if (context)
        context->Release();
}

void lmScriptWorker::ThreadFunc()
{
    work.Wait();
    while (!quit.load()) {
        // A failed prepare leaves the context unprepared, and executing it
        // then ends unfinished, which is fatal like any script failure.
        context->Prepare(function);
        context->SetArgDWord(0, index);
        if (lmScript::_instance)
            lmScript::_instance->ExecuteSelectedScript(context, false);
        done.Post();
        work.Wait();
    }
    // The script engine keeps per-thread data; free it before the thread ends.
    asThreadCleanup();
}
