// A game stepped at a fixed 60 steps a second (a hero entity walking a
// streamed level, a continuous emitter at his feet and bursts now and then,
// the level's wind blown along, the run recorded as a replay) is saved at
// frame 200. This process restores it, and so does a second process of this
// program; over the next 300 frames the two restored games agree bit for bit:
// the entities' positions, the particle pool, the emitters' timers, the
// particles' generator, the wind, the replay's frame and channels and the
// streaming windows. (The live game goes on with its ordinary particles and
// its wind blowing, which a restored game does not have: restored games are
// compared with each other.) Released, a restored game leaves nothing.
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEngine.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/ParticleStateSupport.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace twsave;

namespace {

// Drives a scripted game from C++ and turns its state into text after each frame, so that two runs
// can be compared as strings. The script's make builds the game and step advances it by one frame,
// taking its input from the frame number alone, so a restored game needs nothing from outside to
// go on. The same test runs in both processes: an environment variable naming a state file makes
// it load that file, write its frames beside it and return. The order of members in the script
// classes matters, since the C++ side reads some of them by index.
const char* const kGame = R"(
class hero : entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int layer = 0; int face = 1; int mode = 0;
  bool grounded = false;
  float vy = 0;
  hero(float px, float py) { x = px; y = py; @self = lm_entity(this); }
}

class Game : serializable {
  lm_scene@ scene;
  hero@ hero;
  lm_game_sprite_cache@ cache;
  lm_particle_engine@ pe;
  lm_fluid@ wind;
  lm_global_emitter@ pop;
  lm_particle_emitter@ feet;
  uint track = 0;
  uint frame = 0;
}

const float STEP = 1.0f / 60;

serializable@ make() {
  Game g;
  @g.scene = lm_scene(20, 1, "onwards", null);
  lm_scene@ s = g.scene;
  s.load_level_user("onwards", null);
  // The ground is laid while a wide window holds it all; the segments that
  // then stream out keep it in the level's regions.
  s.set_stream_sizes(32, 4);
  camera c = s.get_camera(0); c.x = 12 * 768; s.set_camera(0, c);
  s.update();
  for (int x = -40; x < 320; x++)
    s.set_tile(x, 10, 19, true, 0, 1, 3, 0);
  for (int x = 20; x < 320; x += 23)
    s.set_tile(x, 9, 19, true, 0, 1, 3, 0);
  for (int x = 12; x < 320; x += 16) {
    hero gem(x * 48 + 24, 420);
    s.add_entity_streaming(gem.self, false);
  }
  s.process_pending();
  s.set_stream_sizes(4, 4);
  c.x = 240; c.y = 200; s.set_camera(0, c);
  s.update();
  s.process_pending();
  @g.hero = hero(240, 400);
  s.add_entity_streaming(g.hero.self, true);

  @g.wind = s.get_fluid_wind();
  @g.cache = lm_game_sprite_cache();
  @g.pe = lm_particle_engine(null, null, g.wind, "");
  g.pe.add_sprite_set(g.cache, "fx");
  g.pe.enable_wind(true);
  s.set_particle_engine(g.pe);
  lm_particle_type@ dust = g.pe.add_particle_type();
  dust.add_sprite("dot");
  dust.loop_animation = true;
  dust.life = 30;
  dust.life_add = 20;
  dust.gravity = 0.3f;
  dust.wind_scale = 3;
  dust.wind_scale_add = 2;
  lm_particle_type@ spark = g.pe.add_particle_type();
  spark.add_sprite("spark");
  spark.frame_speed = 0.1f;
  spark.rotation_speed_add = 30;
  lm_global_emitter@ steady = g.pe.add_global_emitter("steady");
  steady.add_particle_type(dust);
  steady.set_density(0, 120);
  steady.set_direction(0, -70);
  steady.set_direction_add(0, 140);
  steady.set_speed(0, 10);
  steady.set_speed_add(0, 20);
  @g.feet = g.pe.add_emitter(240, 400, 28, 6, 13, 0, steady.get_id());
  @g.pop = g.pe.add_global_emitter("pop");
  g.pop.set_burst(true);
  g.pop.add_particle_type(spark);
  g.pop.set_density(0, 15);
  g.pop.set_direction_add(0, 360);
  g.pop.set_speed(0, 20);

  s.replay_start_recording(1, "onwards", 2);
  s.replay_set_character(0, 1);
  g.track = s.replay_get_uid(g.hero.self.get_uid());
  return g;
}

// One step of the game: the intents of this frame (made up from the frame
// number), the hero on the level's collision layer, the replay, the camera
// and the streaming, bursts now and then, the wind and the particles.
void step(serializable@ r) {
  Game@ g = cast<Game>(r);
  lm_scene@ s = g.scene;
  hero@ h = g.hero;
  g.frame++;
  replay_state i;
  i.x_intent = (g.frame / 90) % 4 == 3 ? -1 : 1;
  i.y_intent = 0; i.jump_intent = g.frame % 45 < 3 ? 1 : 0; i.dash_intent = 0; i.fall_intent = 0;
  i.light_intent = 0; i.heavy_intent = 0; i.taunt_intent = 1; i.mouse_x = int(g.frame) * 3; i.mouse_y = 0;
  i.mouse_state = (g.frame / 20) % 3;
  s.replay_set_state(0, i);

  h.x += 9 * i.x_intent;
  if (i.jump_intent != 0 && h.grounded) { h.vy = -12; h.grounded = false; }
  h.vy = min(h.vy + 0.55f, 20);
  float next = h.y + h.vy;
  tile_collision ground = s.collision_ground(h.x - 10, next - 50, h.x + 10, next + (h.grounded ? 24 : 1));
  if (ground.is_solid && h.vy >= 0) { h.y = ground.outside_y; h.vy = 0; h.grounded = true; }
  else { h.y = next; h.grounded = false; }

  replay_frame f; f.set_frame(0); f.is_valid = 0; f.set_x(int(h.x)); f.set_y(int(h.y)); f.set_x_speed(9 * i.x_intent);
  f.set_y_speed(int(h.vy * 100));
  s.replay_add_frame(g.track, f);
  s.replay_next_frame();

  camera c = s.get_camera(0); c.x = h.x; c.y = h.y - 200; s.set_camera(0, c);
  s.update();
  s.process_pending();

  if (g.frame % 40 == 0)
    g.pe.add_emitter(h.x, h.y - 30, 50, 50, 4, 0, g.pop.get_id());
  g.feet.set_position(h.x, h.y - 3);
  for (int row = -2; row <= 0; row++)
    g.wind.add_velocity(h.x / 48 - 0.5f - i.x_intent, h.y / 48 - 0.5f + row, vec2(0.05f * i.x_intent, -0.01f), 0.35f);
  g.wind.update(STEP);
  g.pe.update(1, vec2(c.x, c.y), 1500, false);
}
)";

// Folds a whole buffer into one number, so that a frame's text stays short. The last parameter
// lets one call's result seed the next, which chains several buffers into a single hash.
uint64_t Fnv(const void* bytes, size_t n, uint64_t h = 1469598103934665603ull)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    // The byte is mixed in before the multiplication, so the result depends on the order of the
    // bytes as well as their values. Overflow wraps, as unsigned arithmetic defines.
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Prints the float's bit pattern in hex, 1.0f as 3f800000. Decimal output is rounded by default
// and could hide a difference in the last bits, and this also tells 0 from -0.
std::string Bits(float v)
{
    uint32_t b;
    // Copied because reading a float through an integer pointer is undefined behaviour.
    std::memcpy(&b, &v, 4);
    std::ostringstream out;
    out << std::hex << b;
    return out.str();
}

// What two games that go on alike share, as text: one line per part.
std::string Describe(asIScriptObject* root, lmScene* scene, lmParticleEngine* pe)
{
    std::ostringstream out;
    for (const auto& e : scene->GetUidMap())
        out << "entity " << e.first << " " << Bits(e.second->GetPosition().x) << " "
            << Bits(e.second->GetPosition().y) << "\n";
    // Properties are found by index: in Game, scene is 0 and hero is 1. The address is that of the
    // handle, so it is dereferenced once to reach the object.
    auto* hero = static_cast<asIScriptObject*>(*static_cast<void**>(root->GetAddressOfProperty(1)));
    // In hero, self is 0, kind 1, x 2 and y 3. Adding a member before these, here or in a base
    // class, would shift the indexes and read something else as a float.
    out << "hero " << Bits(*static_cast<float*>(hero->GetAddressOfProperty(2))) << " "
        << Bits(*static_cast<float*>(hero->GetAddressOfProperty(3))) << "\n";
    // Hashes just the live particles at the front of the pool, byte for byte, so their order
    // counts too. The generator's state is printed beside them, as a difference there would show
    // up in particles only later.
    out << "particles " << pe->GetLiveCount() << " "
        << Fnv(pe->GetParticles(), sizeof(lmParticle) * pe->GetLiveCount()) << " random " << pe->GetRandomState()
        << "\n";
    for (const lmParticleEmitter* e : pe->GetEmitters()) {
        out << "emitter " << Bits(e->x) << " " << Bits(e->y) << " " << Bits(e->fade) << " " << e->dead;
        for (float t : e->GetTimers())
            out << " " << Bits(t);
        out << "\n";
    }
    const lmFluid* w = pe->GetWind();
    // A size in bytes, not a number of cells: width times height times the four bytes of a float.
    const size_t cells = size_t(w->GetWidth()) * size_t(w->GetHeight()) * sizeof(float);
    // The innermost call runs first, so the order is X velocity, Y velocity, pressure, each
    // seeding the next.
    out << "wind " << Fnv(w->GetPressure(), cells, Fnv(w->GetVelocityY(), cells, Fnv(w->GetVelocityX(), cells)))
        << "\n";
    const lmSceneReplay* replay = scene->GetReplay();
    out << "replay " << replay->GetCurrentFrame() << " " << replay->GetFrameCount();
    const lmSceneReplayIntentState state = replay->GetState(0);
    // Each of the 11 channels shows its current value and where its stream stands, so a replay
    // that reads the same now but would diverge later is told apart.
    for (unsigned c = 0; c < 11; ++c) {
        const lmSceneReplayIntent& in = replay->GetIntent(c, 0);
        // The casts make these print as numbers even where the type is as small as a character.
        out << " | " << state.Channel(c) << " " << int(in.last) << " " << int(in.run) << " " << in.stream.GetIndex()
            << " " << in.bits;
    }
    out << "\n";
    lmSceneStreaming* streaming = scene->GetStreaming();
    lmSegmentMap& map = streaming->GetMap();
    for (const auto& c : map.GetCentres())
        out << "centre " << c.first << "," << c.second << "\n";
    for (unsigned w2 = 0; w2 < map.GetWindowCount(); ++w2) {
        out << "window " << w2;
        // The cell's index is printed with the segment's own position, so a segment that sits in
        // another cell of the window shows as a difference. Empty cells leave a gap in the
        // indexes.
        for (unsigned i = 0; i < map.CellCount(w2); ++i)
            if (const lmSceneSegment* s = map.Cell(w2, i)) {
                out << " " << i << ":" << s->x << "," << s->y;
                for (const lmEntity* e : s->Entities())
                    out << " " << e->GetUid() << "@" << Bits(e->GetPosition().x) << "," << Bits(e->GetPosition().y);
            }
        out << "\n";
    }
    out << "unloading";
    // Segments on their way out are no longer found through the windows alone, yet they still
    // decide what the next frames do.
    for (const lmSceneSegment* s : streaming->GetPendingUnload())
        out << " " << s->x << "," << s->y;
    out << "\n";
    return out.str();
}

} // namespace

class ContinuingIdentically : public ParticleStateHost {
protected:
    void SetUp() override
    {
        ParticleStateHost::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function, so control
        // arrives here all the same. The check keeps the script from being built on a half-made
        // host.
        if (!HasFatalFailure()) {
            ASSERT_TRUE(BuildParticleGame(kGame));
        }
    }
    void Step(asIScriptObject* game, int frames)
    {
        // The script function advances one frame per call, so the loop count is the number of
        // frames.
        for (int i = 0; i < frames; ++i)
            CallWith("step", [game](asIScriptContext* c) { c->SetArgObject(0, game); });
    }
    // The next 300 frames of a restored game, described frame by frame.
    std::string GoOn(asIScriptObject* game)
    {
        // Looked up once: step changes the scene and the engine but does not replace the handles,
        // so the pointers hold for as long as the game does.
        lmScene* scene = Held<lmScene>(game, "scene");
        lmParticleEngine* pe = Held<lmParticleEngine>(game, "pe");
        // The state before the first step goes in as well, so a fault of the restore itself is
        // told apart from one that appears while stepping.
        std::string frames = "restored\n" + Describe(game, scene, pe);
        for (int f = 1; f <= 300; ++f) {
            Step(game, 1);
            // The test below searches for these headers to name the frame that differs, so their
            // form must match there.
            frames += "frame " + std::to_string(f) + "\n" + Describe(game, scene, pe);
        }
        return frames;
    }
};

TEST_F(ContinuingIdentically, TwoRestoresInTwoProcessesGoOnBitForBit)
{
    // The second process: restores the state it is given and describes
    // where the game goes from it.
    if (const char* given = std::getenv("TW_CONTINUING_STATE")) {
        // A failed assertion in this branch makes the process exit with a nonzero status, which
        // the first process checks before it reads the frames.
        asIScriptObject* game = Load(twtest::ReadFile(given));
        ASSERT_NE(nullptr, game);
        ASSERT_TRUE(twtest::WriteFile(std::string(given) + ".frames", GoOn(game)));
        game->Release();
        return;
    }

    // The first round warms the engine's own caches up.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const long before = LiveScriptBlocks();
        asIScriptObject* live = CallWith("make", [](asIScriptContext*) {});
        ASSERT_NE(nullptr, live);
        // By then five bursts were started, at frames 40, 80, 120, 160 and 200, and the hero has
        // walked right throughout: from x 240 by 200 times 9 to 2040.
        Step(live, 200);
        std::string printed;
        const std::string state = Save(live, &printed);
        ASSERT_FALSE(state.empty()) << printed;
        const std::string path = twtest::WorkDir() + "/frame200.state";
        // The second process shares no memory with this one and gets the state through this file.
        ASSERT_TRUE(twtest::WriteFile(path, state));

        asIScriptObject* restored = Load(state, &printed);
        ASSERT_NE(nullptr, restored) << printed;
        lmScene* liveScene = Held<lmScene>(live, "scene");
        lmScene* scene = Held<lmScene>(restored, "scene");
        lmParticleEngine* pe = Held<lmParticleEngine>(restored, "pe");
        // The restored game must own a scene of its own; sharing the live one would make the
        // comparisons below pass for nothing.
        ASSERT_NE(liveScene, scene);
        // What a restore brings back of the live game: all but its ordinary
        // particles and its wind.
        EXPECT_EQ(liveScene->GetUidMap().size(), scene->GetUidMap().size());
        // These comparisons have to precede GoOn, which moves the restored game 300 frames on
        // while the live one stays at frame 200.
        EXPECT_EQ(Held<lmParticleEngine>(live, "pe")->GetRandomState(), pe->GetRandomState());
        EXPECT_EQ(liveScene->GetReplay()->GetCurrentFrame(), scene->GetReplay()->GetCurrentFrame());
        // The recording starts in make and step advances it once per call, so 200 steps give
        // exactly 200.
        EXPECT_EQ(200u, scene->GetReplay()->GetCurrentFrame());
        // In the first round the result is not compared, but stepping still fills the caches the
        // second round's block count relies on.
        const std::string here = GoOn(restored);

        if (round == 1) {
            // Starts this same executable with a filter for this one test. The variable set for it
            // leads it into the branch at the top, so it starts no further process.
            const twtest::ChildResult child = twtest::Run(
                {"/proc/self/exe", "--gtest_filter=ContinuingIdentically.TwoRestoresInTwoProcessesGoOnBitForBit"},
                {{"TW_CONTINUING_STATE", path}}, 120000);
            ASSERT_EQ(0, child.status) << child.output;
            const std::string there = twtest::ReadFile(path + ".frames");
            // The first frame that differs, if any.
            size_t at = 0;
            // Stops at the first difference, or at the end of the shorter text if one is a prefix
            // of the other.
            while (at < here.size() && at < there.size() && here[at] == there[at])
                ++at;
            // Finds the last header at or before the difference. There is none if the texts differ
            // in the restored part, and then the output begins at 0.
            const size_t frame = here.rfind("frame ", at);
            // Compared as a bool so that a failure does not print 300 frames in full. The same
            // offset serves both texts, because they are equal up to the difference and the header
            // lies before it.
            EXPECT_TRUE(here == there) << "from " << here.substr(frame == std::string::npos ? 0 : frame, 2000)
                                        << "\n--- in the second process ---\n"
                                        << there.substr(frame == std::string::npos ? 0 : frame, 2000);
            // Not a still game: the hero walked past segments, bursts went
            // off and the windows moved.
            EXPECT_NE(std::string::npos, here.find("frame 300\n"));
            // Read after GoOn, so this is the pool at the last frame. Seven more bursts fell in
            // between, at frames 240 to 480.
            EXPECT_GT(pe->GetLiveCount(), 10u);
            EXPECT_NE(here.substr(0, here.find("frame 1\n")), here.substr(here.rfind("frame 300\n")));
        }

        live->Release();
        restored->Release();
        // Both games are released first; what they held in cycles goes only with this.
        CollectAll();
        if (round == 1) {
            EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
        }
    }
}
