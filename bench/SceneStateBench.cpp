// A whole game saved and restored: a level scene with 64 segments loaded
// (each with ground on the collision layer and a row of tiles above it),
// 1,000 entities streamed into them, a particle engine with 600 live burst
// particles (the ones a state keeps) and 20 emitters, and a replay of 600
// recorded frames. Beside them, over the same number of bytes as the state,
// zlib's compress2 at level 1 and memcpy:
//   BM_SceneStateSave      "serialize_object" of the game
//   BM_SceneStateLoad      "deserialize_object" of its state (the release and
//                          collection of the game afterwards are not timed)
//   BM_SceneStateCompress2 compress2, level 1, of the state's bytes
//   BM_SceneStateMemcpy    memcpy of the state's bytes
// bytes/s counts the state's bytes, objects/s the state's records.
#include "scene/lmScene.h"
#include "script/lmScript.h"
#include "scriptapi/lmScriptInterface.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/support/ScratchScriptHost.h"

#include <angelscript.h>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kEntities = 1000;
constexpr unsigned kSegments = 64;

const char* kScript = R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
class thing : entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int layer = 0; int face = 1; int mode = 0;
  bool awake = true;
  int health = 3;
  thing(float px, float py) { x = px; y = py; @self = lm_entity(this); }
}
class Game : serializable {
  lm_scene@ scene;
  lm_particle_engine@ pe;
  lm_global_emitter@ pop;
  array<thing@> things;
}
serializable@ make(int entities) {
  Game g;
  lm_scene@ s = lm_scene(20, 1, "bench", null);
  @g.scene = s;
  s.load_level_user("bench", null);
  s.set_stream_sizes(8, 4);
  s.update();
  s.process_pending();
  // The window: 8 by 8 segments of 16 tiles round the camera.
  int left = -3 * 16, top = -3 * 16;
  for (int x = left - 16; x < left + 8 * 16 + 16; x++)
    for (int y = top - 16; y < top + 8 * 16 + 16; y++)
      if (y % 16 >= 10 || (y % 16 == 6 && x % 5 != 0))
        s.set_tile(x, y, 19, true, 0, 1, 1 + (x + y) % 3, 0);
  for (int i = 0; i < entities; i++) {
    thing t(left * 48 + (i * 7919 % (8 * 768)), top * 48 + (i * 104729 % (8 * 768)));
    t.kind = i % 4;
    s.add_entity_streaming(t.self, false);
  }
  s.process_pending();

  @g.pe = lm_particle_engine(null, null, s.get_fluid_wind(), "");
  s.set_particle_engine(g.pe);
  lm_particle_type@ spark = g.pe.add_particle_type();
  spark.loop_animation = true;
  spark.life = 1000;
  spark.rotation_speed_add = 30;
  @g.pop = g.pe.add_global_emitter("pop");
  g.pop.set_burst(true);
  g.pop.add_particle_type(spark);
  g.pop.set_density(0, 30);
  g.pop.set_direction_add(0, 360);
  g.pop.set_speed(0, 5);
  for (int i = 0; i < 20; i++)
    g.pe.add_emitter(i * 100, 200, 50, 50, 4, 0, g.pop.get_id());
  g.pe.update(1, vec2(0, 0), 100000, false);

  s.replay_start_recording(1, "bench", 2);
  for (int f = 0; f < 600; f++) {
    replay_state i;
    i.x_intent = (f / 30) % 3 - 1; i.y_intent = 0; i.jump_intent = f % 45 < 3 ? 1 : 0; i.dash_intent = 0;
    i.fall_intent = 0; i.light_intent = 0; i.heavy_intent = 0; i.taunt_intent = 1; i.mouse_x = f * 3;
    i.mouse_y = 360; i.mouse_state = (f / 20) % 2;
    s.replay_set_state(0, i);
    s.replay_next_frame();
  }
  return g;
}
)";

// A host with the whole interface, in a scratch folder of its own (the
// level's user folder is below it), made current while these run.
lmScript* Host()
{
    static lmScript* host = [] {
        lmScript* previous = lmScript::_instance;
        std::string cwd;
        const std::string dir = twsupport::EnterScratchFolder("tw-scene-state-bench", &cwd);
        setenv("HOME", dir.c_str(), 1);
        if (!twsupport::WriteMainScript(kScript))
            std::abort();
        auto* installed = lmScript::s_registerInterface;
        LmInstallScriptInterface();
        lmScript* h = twsupport::NewMainHost();
        lmScript::s_registerInterface = installed;
        if (!h->GetModule())
            std::abort();
        twsupport::LeaveScratchFolder(cwd);
        lmScript::_instance = previous;
        return h;
    }();
    lmScript::_instance = host;
    return host;
}

struct Game {
    asIScriptObject* root = nullptr;
    std::string state;
    double records = 0;
};

// The game, checked to be what the figures say, and its state.
const Game& TheGame()
{
    static Game game = [] {
        lmScript* host = Host();
        Game g;
        asIScriptContext* ctx = host->GetEngine()->CreateContext();
        ctx->Prepare(host->GetModule()->GetFunctionByName("make"));
        ctx->SetArgDWord(0, kEntities);
        if (ctx->Execute() != asEXECUTION_FINISHED)
            std::abort();
        g.root = static_cast<asIScriptObject*>(ctx->GetReturnObject());
        g.root->AddRef();
        ctx->Release();
        lmScene* scene = *static_cast<lmScene**>(g.root->GetAddressOfProperty(0));
        lmSegmentMap& map = scene->GetStreaming()->GetMap();
        unsigned segments = 0, entities = 0;
        for (unsigned w = 0; w < map.GetWindowCount(); ++w)
            for (unsigned i = 0; i < map.CellCount(w); ++i)
                if (lmSceneSegment* s = map.Cell(w, i)) {
                    ++segments;
                    entities += unsigned(s->Entities().size());
                }
        if (segments != kSegments || entities != kEntities)
            std::abort();
        g.state = lmScript::SerializeGame(g.root);
        if (g.state.size() < 4)
            std::abort();
        // The directory's count of records.
        const auto* p = reinterpret_cast<const unsigned char*>(g.state.data());
        g.records = double(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        return g;
    }();
    Host();
    return game;
}

void Count(benchmark::State& state, const Game& g)
{
    state.counters["bytes"] = double(g.state.size());
    state.counters["bytes/s"] =
        benchmark::Counter(double(state.iterations()) * double(g.state.size()), benchmark::Counter::kIsRate);
    state.counters["objects/s"] =
        benchmark::Counter(double(state.iterations()) * g.records, benchmark::Counter::kIsRate);
}

void BM_SceneStateSave(benchmark::State& state)
{
    const Game& g = TheGame();
    for (auto _ : state) {
        const std::string saved = lmScript::SerializeGame(g.root);
        benchmark::DoNotOptimize(saved.data());
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateSave)->Unit(benchmark::kMillisecond);

void BM_SceneStateLoad(benchmark::State& state)
{
    const Game& g = TheGame();
    lmScript* host = Host();
    for (auto _ : state) {
        asIScriptObject* loaded = lmScript::DeserializeGame(g.state);
        state.PauseTiming();
        if (!loaded)
            std::abort();
        loaded->Release();
        host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
        state.ResumeTiming();
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateLoad)->Unit(benchmark::kMillisecond);

void BM_SceneStateCompress2(benchmark::State& state)
{
    const Game& g = TheGame();
    std::vector<Bytef> out(compressBound(uLong(g.state.size())));
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        if (compress2(out.data(), &n, reinterpret_cast<const Bytef*>(g.state.data()), uLong(g.state.size()), 1) != Z_OK)
            std::abort();
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateCompress2)->Unit(benchmark::kMillisecond);

void BM_SceneStateMemcpy(benchmark::State& state)
{
    const Game& g = TheGame();
    std::vector<char> out(g.state.size());
    for (auto _ : state) {
        std::memcpy(out.data(), g.state.data(), g.state.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, g);
}
BENCHMARK(BM_SceneStateMemcpy)->Unit(benchmark::kMillisecond);

} // namespace
