// One sprite's way from a script's draw call to the vertex upload: the call
// into the engine ("draw_sprite" of lm_render_scene, which finds the sprite
// by name), DrawSprite and the page cache, then the frame's ordering,
// staging and batching, with the uploads ending at a null backend.
#include "bench/RenderBenchSupport.h"
#include "graphics/lmRenderScene.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* kScript = R"(
lm_render_scene@ scene;
void setup() { @scene = lm_render_scene(1, 1); add_scene_to_renderer(scene); }
void draw(uint n) {
  for (uint i = 0; i < n; i++) {
    uint tint = 0xC0000000 | ((i * 2654435761) >> 8 & 0xFFFFFF);
    scene.draw_sprite(0, 0, "disc", 0, float(i * 37 % 1240) - 620.0f, float(i * 53 % 680) - 340.0f,
                      float(i * 7 % 360), 1, 1, tint);
  }
}
)";

struct ScriptFrame {
    twbench::SpriteFrame sprites;
    lmScript* host = nullptr;
    asIScriptModule* module = nullptr;
    asIScriptContext* context = nullptr;
    ScriptFrame()
    {
        // The host makes its folders in the working directory: one of its own.
        char pattern[] = "/tmp/tw-render-script-bench-XXXXXX";
        const char* dir = mkdtemp(pattern);
        if (!dir || chdir(dir) != 0)
            std::abort();
        LmInstallScriptInterface();
        host = new lmScript(nullptr, &sprites.renderer, sprites.renderer.GetSpriteManager(), nullptr, nullptr,
                            nullptr);
        host->Initialise();
        host->RegisterAll();
        module = host->GetEngine()->GetModule("bench", asGM_ALWAYS_CREATE);
        module->AddScriptSection("bench", kScript);
        if (module->Build() < 0)
            std::abort();
        context = host->GetEngine()->CreateContext();
        Run("void setup()");
    }
    ~ScriptFrame()
    {
        context->Release();
        module->Discard();
        delete host;
    }
    void Run(const char* declaration, unsigned arg = 0, bool hasArg = false)
    {
        context->Prepare(module->GetFunctionByDecl(declaration));
        if (hasArg)
            context->SetArgDWord(0, arg);
        if (context->Execute() != asEXECUTION_FINISHED)
            std::abort();
    }
};

void BM_ScriptDrawToUpload(benchmark::State& state)
{
    const int n = int(state.range(0));
    ScriptFrame f;
    for (auto _ : state) {
        f.Run("void draw(uint)", unsigned(n), true);
        f.sprites.EndFrame();
    }
    if (f.sprites.Batched() != n + 1) {
        state.SkipWithError("not every sprite reached the upload");
        return;
    }
    twbench::SetPerItem(state, double(n), "ns_per_sprite");
}
BENCHMARK(BM_ScriptDrawToUpload)->Arg(1000)->Arg(10000);

} // namespace
