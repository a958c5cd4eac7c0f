// One sprite's way from a script's draw call to the vertex upload: the call
// into the engine ("draw_sprite" of lm_render_scene, which finds the sprite
// by name), DrawSprite and the page cache, then the frame's ordering,
// staging and batching, with the uploads ending at a null backend. Beside
// it, in the same run, its floor: the same script loop calling a native that
// takes the same arguments and does nothing ("draw_nothing", registered
// here for the benchmark). "ratio" is the draw's time over the floor's.
#include "bench/RenderBenchSupport.h"
#include "graphics/lmRenderScene.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
void draw_floor(uint n) {
  for (uint i = 0; i < n; i++) {
    uint tint = 0xC0000000 | ((i * 2654435761) >> 8 & 0xFFFFFF);
    scene.draw_nothing(0, 0, "disc", 0, float(i * 37 % 1240) - 620.0f, float(i * 53 % 680) - 340.0f,
                       float(i * 7 % 360), 1, 1, tint);
  }
}
)";

// The floor's native: draw_sprite's arguments, taken as draw_sprite's
// native takes them, and nothing done with them.
unsigned g_nothingCalls = 0;
void DrawNothing(lmRenderScene*, unsigned, unsigned, std::string, unsigned, float, float, float, float, float,
                 unsigned)
{
    ++g_nothingCalls;
}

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
        host->GetEngine()->RegisterObjectMethod(
            "lm_render_scene", "void draw_nothing(uint, uint, string, uint, float, float, float, float, float, uint)",
            asFUNCTION(DrawNothing), asCALL_CDECL_OBJFIRST);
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

double CpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Each iteration draws the frame through the engine and runs the floor's
// loop, each timed apart in CPU seconds, so both see the same machine. The
// benchmark's own time is the draw's alone.
void BM_ScriptDrawToUpload(benchmark::State& state)
{
    const int n = int(state.range(0));
    ScriptFrame f;
    double drawSeconds = 0.0, floorSeconds = 0.0;
    bool whole = true;
    for (auto _ : state) {
        double t = CpuSeconds();
        f.Run("void draw(uint)", unsigned(n), true);
        f.sprites.EndFrame();
        drawSeconds += CpuSeconds() - t;
        whole = whole && f.sprites.Batched() == n + 1;
        state.PauseTiming();
        const unsigned before = g_nothingCalls;
        t = CpuSeconds();
        f.Run("void draw_floor(uint)", unsigned(n), true);
        floorSeconds += CpuSeconds() - t;
        whole = whole && g_nothingCalls - before == unsigned(n);
        state.ResumeTiming();
    }
    if (!whole) {
        state.SkipWithError("not every sprite reached the upload, or the floor missed calls");
        return;
    }
    const double calls = double(n) * double(state.iterations());
    twbench::SetPerItem(state, double(n), "ns_per_sprite");
    state.counters["draw_ns"] = drawSeconds / calls * 1e9;
    state.counters["floor_ns"] = floorSeconds / calls * 1e9;
    state.counters["ratio"] = drawSeconds / floorSeconds;
}
BENCHMARK(BM_ScriptDrawToUpload)->Arg(1000)->Arg(10000);

} // namespace
