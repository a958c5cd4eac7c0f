#pragma once
// A whole game scene for the fork and save-state figures, in a script host of
// its own: a streamed level with 64 loaded segments of tiles and filth, 1,000
// script entities filed in them, each with a collision shape, a particle
// engine with types, global emitters, emitters and a pool of 5,000 particles
// (every tenth a burst one), the level's wind, an audio scene with 16 sounds
// on OpenAL's device (silent ones when none opens) and a replay of 600 frames
// being recorded.
#include "audio/lmAudio.h"
#include "audio/lmAudioScene.h"
#include "effects/lmParticleEngine.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmScene.h"
#include "replay/lmSceneReplay.h"
#include "streaming/lmSceneStreaming.h"
#include "scriptapi/lmScriptInterface.h"
#include "script/lmScript.h"
#include "tests/support/ScratchScriptHost.h"

#include <angelscript.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace twbench {

constexpr int kSceneEntities = 1000;
constexpr uint32_t kSceneParticles = 5000;

inline const char* SceneScript()
{
    return R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}
class walker : entity, entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int a = 0; int b = 0; int c = 0;
  bool d = false; vec2 speed; string name;
  walker(float px, float py, int i) { x = px; y = py; a = i; name = 'walker ' + i; speed = vec2(i % 7, -1);
    @self = lm_entity(this); }
}
class Game : serializable {
  lm_scene@ level; array<walker@> walkers; array<lm_collision_shape@> shapes; lm_particle_engine@ particles;
  lm_audio_scene@ audio; array<lm_sound@> sounds; lm_fluid@ wind; lm_render_scene@ view;
}
serializable@ make(int entities) {
  Game g; lm_scene@ s = lm_scene(20, 3, 'bench', null); @g.level = s;
  s.load_level_user('bench', null);
  s.set_stream_sizes(8, 8);
  s.update();
  // Segments -3..4 on both axes are loaded: each gets ground and filth.
  for (int y = -3 * 16 + 10; y < 5 * 16; y += 16)
    for (int x = -3 * 16; x < 5 * 16; x++) {
      s.set_tile(x, y, 19, true, 0, 1, 3, 0);
      s.set_tile(x, y + 1, 5, true, 0, 2, 4, 1);
      if (x % 3 == 0) s.set_tile_filth(x, y, false, false, uint8(1 + x % 2), 0, 0, 0);
    }
  for (int i = 0; i < entities; i++) {
    walker w(-3 * 768 + 20 + (i % 40) * 152, -3 * 768 + 40 + (i / 40) * 244, i);
    g.walkers.insertLast(w);
    s.add_entity_streaming(w.self, true);
    g.shapes.insertLast(s.add_collision(w.self, lm_rectangle(-20, -8, 0, 8), w.x, w.y, 1 + i % 4));
  }
  s.process_pending();
  @g.view = lm_render_scene(20, 3); s.set_render_scene(g.view);
  @g.audio = s.get_audio_scene(); @g.wind = s.get_fluid_wind();
  @g.particles = lm_particle_engine(g.view, g.audio, g.wind, '');
  for (int t = 0; t < 8; t++) {
    lm_particle_type@ type = g.particles.add_particle_type(); type.life = 30 + t;
    lm_global_emitter@ global = g.particles.add_global_emitter('emitter ' + t); global.add_particle_type(type);
    global.set_burst(t % 2 == 1);
    g.particles.add_emitter(t * 100, 0, 40, 20, 12, 0, global.get_id());
  }
  s.set_particle_engine(g.particles);
  for (int i = 0; i < 16; i++) {
    lm_sound@ sound = g.audio.play_sound('beep', i * 50, 0, i % 2 == 0, 0.5f, true);
    if (sound !is null) g.sounds.insertLast(sound);
  }
  s.replay_start_recording(1, 'bench', 2);
  uint track = s.replay_get_uid(77);
  for (int f = 0; f < 600; f++) {
    replay_state st; st.x_intent = (f / 40) % 3 - 1; st.jump_intent = (f / 13) % 2; st.mouse_x = f;
    s.replay_set_state(0, st);
    replay_frame r; r.set_frame(0); r.is_valid = 0; r.set_x(f * 3); r.set_y(-f); s.replay_add_frame(track, r);
    s.replay_next_frame();
  }
  return g;
}
)";
}

// Every tenth particle of the pool marked burst again: forks and saves take
// those and clear their marks, and each timed copy must find the same.
inline void MarkBursts(lmParticleEngine* engine)
{
    lmParticle* pool = engine->GetParticles();
    for (uint32_t i = 0; i < engine->GetLiveCount(); ++i)
        pool[i].burst = i % 10 == 0;
}

struct SceneHost {
    lmScript* host = nullptr;
    lmAudio* audio = nullptr;
    std::string folder;  // the scratch folder the scenes' level storage lives in
};

// A host of its own in a scratch folder (HOME too, for the level's user
// folder), with the clip the sounds play; current only while the figures run.
inline SceneHost& SceneBenchHost()
{
    static SceneHost made = [] {
        SceneHost h;
        lmScript* previous = lmScript::_instance;
        lmAudio* previousAudio = lmScript::s_audio;
        auto* installed = lmScript::s_registerInterface;
        std::string cwd;
        h.folder = twsupport::EnterScratchFolder("tw-scene-bench", &cwd);
        setenv("HOME", h.folder.c_str(), 1);
        if (!twsupport::WriteMainScript(SceneScript()))
            std::abort();
        mkdir("content/audio", 0700);
        // A second of a quiet tone, 16-bit mono at 44100 Hz.
        std::string pcm;
        for (int i = 0; i < 44100; ++i) {
            const auto v = int16_t(4000.0 * std::sin(i * 2.0 * M_PI * 440.0 / 44100.0));
            pcm += char(v & 0xFF);
            pcm += char((v >> 8) & 0xFF);
        }
        auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
        const std::string wav = "RIFF" + le32(36 + uint32_t(pcm.size())) + "WAVE" + "fmt " + le32(16) +
                                std::string("\x01\x00\x01\x00", 4) + le32(44100) + le32(88200) +
                                std::string("\x02\x00\x10\x00", 4) + "data" + le32(uint32_t(pcm.size())) + pcm;
        FILE* f = std::fopen("content/audio/beep.wav", "wb");
        if (!f || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() || std::fclose(f) != 0)
            std::abort();
        h.audio = new lmAudio();
        if (h.audio->Initialise()) {
            h.audio->LoadClip("", "beep");
        } else {
            delete h.audio;
            h.audio = nullptr;
        }
        lmScript::s_audio = h.audio;
        LmInstallScriptInterface();
        h.host = twsupport::NewMainHost();
        if (!h.host->GetModule())
            std::abort();
        lmScript::s_registerInterface = installed;
        lmScript::_instance = previous;
        lmScript::s_audio = previousAudio;
        twsupport::LeaveScratchFolder(cwd);
        return h;
    }();
    return made;
}

// The host current, in its scratch folder (a scene's level storage makes
// its folders below the working directory), while the figures run.
struct SceneCurrent {
    explicit SceneCurrent(const SceneHost& h) : previous(lmScript::_instance), previousAudio(lmScript::s_audio)
    {
        lmScript::_instance = h.host;
        lmScript::s_audio = h.audio;
        char cwd[4096];
        if (!getcwd(cwd, sizeof(cwd)) || chdir(h.folder.c_str()) != 0)
            std::abort();
        folder = cwd;
    }
    ~SceneCurrent()
    {
        lmScript::_instance = previous;
        lmScript::s_audio = previousAudio;
        twsupport::LeaveScratchFolder(folder);
    }
    lmScript* previous;
    lmAudio* previousAudio;
    std::string folder;
};

template <class T>
T* SceneMember(asIScriptObject* object, const char* name)
{
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i)
        if (std::strcmp(object->GetPropertyName(i), name) == 0)
            return *static_cast<T**>(object->GetAddressOfProperty(i));
    return nullptr;
}

// The game with its pool filled; the host must be current.
inline asIScriptObject* MakeSceneGame(const SceneHost& h)
{
    asIScriptContext* ctx = h.host->GetEngine()->CreateContext();
    ctx->Prepare(h.host->GetModule()->GetFunctionByName("make"));
    ctx->SetArgDWord(0, kSceneEntities);
    if (ctx->Execute() != asEXECUTION_FINISHED)
        std::abort();
    auto* root = static_cast<asIScriptObject*>(ctx->GetReturnObject());
    root->AddRef();
    ctx->Release();
    lmParticleEngine* engine = SceneMember<lmParticleEngine>(root, "particles");
    for (uint32_t i = 0; i < kSceneParticles; ++i) {
        lmParticle p;
        p.x = float(i % 300) * 7.0f;
        p.y = float(i / 300) * 11.0f;
        p.life = 100.0f + float(i % 50);
        p.velocityX = float(i % 13) - 6.0f;
        p.loop = i % 3 == 0;
        engine->Spawn(p);
    }
    MarkBursts(engine);
    // The figures stand for this scene only: anything else is a broken set-up.
    lmScene* scene = SceneMember<lmScene>(root, "level");
    lmSegmentMap& map = scene->GetStreaming()->GetMap();
    unsigned loaded = 0;
    for (unsigned i = 0; i < map.CellCount(0); ++i)
        loaded += map.Cell(0, i) != nullptr;
    lmAudioScene* audio = scene->GetAudioScene();
    const bool sounds = !h.audio || !audio->GetSources().empty();
    audio->Release();
    if (loaded != 64 || scene->GetUidMap().size() != size_t(kSceneEntities) ||
        scene->GetCollisionRegion()->Slots().size() != size_t(kSceneEntities) ||
        engine->GetLiveCount() != kSceneParticles || !sounds || !scene->GetReplay()->IsRecording()) {
        std::fprintf(stderr, "scene bench: the scene is not the one measured\n");
        std::abort();
    }
    return root;
}

} // namespace twbench
