// The blocks that follow a plug-in's byte code in its blob: the annotations
// block bound to a module's classes, then the embeds block.
#include "core/lmBinaryObject.h"
#include "plugins/lmModuleContainer.h"
#include "plugins/lmScriptAnnotations.h"
#include "plugins/lmScriptApi.h"

#include <angelscript.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A plug-in engine with a module of two classes for the entries to bind to.
asIScriptModule* Module()
{
    static asIScriptModule* module = [] {
        std::freopen("/dev/null", "w", stdout);
        if (!lmScriptApi::InitAPIEngine(nullptr))
            std::abort();
        asIScriptModule* m = lmScriptApi::GetEngine()->GetModule("fuzz", asGM_ALWAYS_CREATE);
        const std::string code = "class a { int x; void go() {} } class b : a { string y; void on_hit(int, float) {} }";
        m->AddScriptSection("fuzz", code.data(), code.size());
        if (m->Build() < 0)
            std::abort();
        return m;
    }();
    return module;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    asIScriptModule* module = Module();
    lmBinaryObject in(data, unsigned(size));
    lmScriptAnnotations annotations;
    lmModuleContainer* container = new lmModuleContainer(nullptr);
    if (annotations.ReadAnnotations(in, module))
        container->ReadEmbeds(in);
    container->Release();
    // Nothing read may sit outside the input or the engine's types.
    asITypeInfo* b = module->GetTypeInfoByName("b");
    annotations.GetVarMetadata(b, "x");
    annotations.GetTypeMetadata(b);
    return 0;
}
