/*
 * Supplies a scripted game and the means to run it step by step and compare two copies of it as
 * text. SceneGameHost compiles the script into the module it inherits, after which make_game
 * builds the game, Run calls "step" with the bits InputOf gives for that step, and Fork copies the
 * whole graph. The describers then reach the engine objects through the root script object's
 * members by name and print uids, counts and exact float bits instead of addresses, so texts of
 * two separate graphs can be compared. FirstDifference reduces two such texts to the first line on
 * which they part.
 */
#pragma once
// A game like the demo for the scene fork tests: a hero walking a streamed
// level (filth on the ground, props, streamed walkers, a collision shape),
// dust kicked up at his feet and bursts of particles, the level's wind blown
// as he walks, sounds, a replay being recorded, a data cache, a sprite cache
// with the hero's sprites, a text field and a request; stepped at a fixed
// step by inputs the test gives. A host of the headless media services runs
// it, and the describers turn what the tests compare into text.
#include "audio/lmAudioScene.h"
#include "core/HackCout.h"
#include "effects/lmFluid.h"
#include "effects/lmParticleEmitter.h"
#include "effects/lmParticleEmitterPrototype.h"
#include "effects/lmParticleEngine.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/MediaTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace twfork {

// Input bits of one step.
enum : unsigned { kRight = 1, kLeft = 2, kJump = 4, kBurst = 8 };

// Returns the script as one string, which SetUp joins to whatever ExtraGame adds and compiles
// together. In step, a jump needs jump_held false and grounded true, so a key held over several
// steps gives one jump. The upward speed of -12 becomes -11.45 after the 0.55 of gravity, and
// being negative it keeps the ground test from catching him in the same step. While he is grounded
// the ground probe reaches 24 below his feet, otherwise 1.
inline std::string SceneGameCode()
{
    // C++ finds members of these classes by spelling: "level", "particles", "wind" and "self" are
    // passed to Member, and "make_game", "step" and "digest" are called by name. The compiler
    // checks none of this, so renaming one here means changing the strings there too. The values
    // of kRight, kLeft, kJump and kBurst are repeated in step as the plain masks 1, 2, 4 and 8.
    return R"(
class walker : entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int a = 0; int b = 0; int c = 0;
  bool d = false;
  walker(float px, float py) { x = px; y = py; @self = lm_entity(this); }
}
class hero : entity_base {
  lm_entity@ self; uint kind = 1; float x = 0; float y = 0; float angle = 0; int face = 1; int steps = 0;
  int jumps = 0; bool grounded = false;
  float vy = 0; bool jump_held = false; lm_entity_sprites sprites;
  hero(float px, float py) { x = px; y = py; @self = lm_entity(this); }
}
class Game : serializable {
  lm_scene@ level; hero@ player; lm_collision_shape@ shape;
  lm_particle_engine@ particles; lm_particle_type@ dust_type; lm_global_emitter@ dust; lm_global_emitter@ burst;
  lm_particle_emitter@ feet; lm_fluid@ wind; lm_audio_scene@ audio; lm_sound@ music; lm_render_scene@ view;
  lm_data_cache@ data; lm_game_sprite_cache@ sprite_cache; lm_text_field@ title; lm_http_request@ request;
  array<walker@> walkers; uint frame = 0; uint track = 0; uint sounds = 0; uint moved = 0;
}

lm_particle_type@ particle_type(lm_particle_engine@ e, float life) {
  lm_particle_type@ t = e.add_particle_type();
  t.add_sprite('tiny_20'); t.loop_animation = true; t.life = life; t.life_add = 25; t.frame_speed = 1.5f;
  t.rotation_add = 360; t.rotation_speed = -20; t.rotation_speed_add = 40; t.scale = 1; t.scale_add = 0.9f;
  t.gravity = 0.4f; t.x_friction = 0.04f; t.y_friction = 0.06f; t.wind_scale = 3; t.wind_scale_add = 3;
  return t; }

lm_global_emitter@ global_emitter(lm_particle_engine@ e, const string &in name, lm_particle_type@ t, float density) {
  lm_global_emitter@ g = e.add_global_emitter(name);
  g.add_particle_type(t); g.set_density(0, density); g.set_direction(0, -70); g.set_direction_add(0, 140);
  g.set_speed(0, 10); g.set_speed_add(0, 25);
  return g; }

serializable@ make_game() {
  Game g;
  @g.view = lm_render_scene(20, 3);
  lm_scene@ s = lm_scene(20, 3, 'forked', null);
  @g.level = s;
  s.load_level_user('forked', null);
  s.set_render_scene(g.view);
  // The whole level is built loaded, then the windows shrink round the
  // start: the rest waits in the level's regions.
  camera c = s.get_camera(0); c.x = 768 * 8; s.set_camera(0, c);
  s.set_stream_sizes(24, 24);
  s.update();
  for (int x = -40; x < 280; x++) s.set_tile(x, 10, 19, true, 0, 1, 3, 0);
  for (int x = 30; x < 280; x += 9) s.set_tile(x, 9, 19, true, 0, 1, 3, 0);
  for (int x = -40; x < 280; x += 3) s.set_tile_filth(x, 10, false, false, uint8(1 + x % 2), 0, 0, 0);
  s.update();
  c.x = 100; s.set_camera(0, c);
  s.set_stream_sizes(3, 3);
  s.update();
  s.process_pending();
  for (int i = 0; i < 8; i++) {
    lm_prop p; p.set_x(200 + 500 * i); p.set_y(400); p.set_prop_set(1); p.set_prop_group(2); p.set_prop_index(i);
    p.set_layer_group(12); p.set_scale_x(1); p.set_scale_y(1); s.add_prop(p); }
  for (int i = 0; i < 10; i++) {
    walker w(150 + 140 * i, 470); g.walkers.insertLast(w); s.add_entity_streaming(w.self, i % 3 != 0); }

  @g.data = lm_data_cache(); g.data.insert('level', 'forked');
  @g.sprite_cache = lm_game_sprite_cache();
  @g.title = lm_text_field(); g.title.set_font('tiny', 20); g.title.set_width(300); g.title.set_text('fork\nme');
  @g.request = lm_http_request('scores'); g.request.add_var('name', 'value');
  @g.audio = s.get_audio_scene();
  @g.music = g.audio.play_sound('beep', 0, 0, true, 0.5f, false); g.music.set_time_scale(1.25f);
  @g.wind = s.get_fluid_wind();
  @g.particles = lm_particle_engine(g.view, g.audio, g.wind, 'font');
  g.particles.add_sprite_set(g.sprite_cache, 'tinyfonts');
  g.particles.enable_wind(true);
  @g.dust_type = particle_type(g.particles, 30);
  lm_particle_type@ long_lived = particle_type(g.particles, 200);
  @g.dust = global_emitter(g.particles, 'dust', g.dust_type, 0);
  @g.burst = global_emitter(g.particles, 'burst', long_lived, 0.02f); g.burst.set_burst(true);
  global_emitter(g.particles, 'soot_ground', g.dust_type, 0.002f);
  global_emitter(g.particles, 'leaf_ground', g.dust_type, 0.001f);
  global_emitter(g.particles, 'soot_ground_destroy', long_lived, 0.01f);
  global_emitter(g.particles, 'leaf_ground_destroy', long_lived, 0.01f);
  global_emitter(g.particles, 'soot_ground_create', long_lived, 0.01f);
  s.set_particle_engine(g.particles);
  @g.feet = g.particles.add_emitter(0, 0, 28, 6, 13, 0, g.dust.get_id());

  @g.player = hero(100, 470);
  g.player.sprites.cache(g.sprite_cache, 'hero'); g.player.sprites.add_sprite_set('tinyfonts', 0);
  g.player.sprites.set_buffer('font');
  s.add_entity(g.player.self);
  @g.shape = s.add_collision(g.player.self, lm_rectangle(-40, -10, 0, 10), g.player.x, g.player.y, 4);
  s.replay_start_recording(1, 'forked', 2);
  s.replay_set_character(0, 3);
  s.process_pending();
  g.track = s.replay_get_uid(77);
  s.update();
  return g; }

// One step of the game. Segments that leave the windows wait for the next
// step to be unloaded, so that a fork between steps finds some waiting.
void step(serializable@ r, uint input) {
  Game@ g = cast<Game>(r); lm_scene@ s = g.level; hero@ h = g.player;
  s.process_pending();
  // A replay_state has no constructor: every channel is set, or it would
  // record whatever the stack held.
  replay_state st;
  st.x_intent = (input & 1) != 0 ? 1 : ((input & 2) != 0 ? -1 : 0);
  st.y_intent = 0;
  st.jump_intent = (input & 4) != 0 ? 1 : 0;
  st.dash_intent = 0; st.fall_intent = 0; st.light_intent = 0; st.heavy_intent = 0; st.taunt_intent = 0;
  st.mouse_x = 0; st.mouse_y = 0; st.mouse_state = 0;
  s.replay_set_state(0, st);
  int dir = st.x_intent;
  h.x += dir * 11;
  if (dir != 0) { h.face = dir; h.steps++; }
  bool jump = st.jump_intent != 0;
  if (jump && !h.jump_held && h.grounded) {
    h.vy = -12; h.grounded = false; h.jumps++; g.sounds++;
    g.audio.play_sound('beep', h.x, h.y, false, 1, true); }
  h.jump_held = jump;
  h.vy = min(h.vy + 0.55f, 20); float ny = h.y + h.vy;
  tile_collision ground = s.collision_ground(h.x - 10, ny - 50, h.x + 10, ny + (h.grounded ? 24 : 1));
  if (ground.is_solid && h.vy >= 0) { h.y = ground.outside_y; h.vy = 0; h.grounded = true; }
  else { h.y = ny; h.grounded = false; }
  g.shape.update_rectangle(lm_rectangle(-40, -10, 0, 10), h.x, h.y);
  int n = s.prepare_step();
  for (int i = 0; i < n; i++) {
    walker@ w = cast<walker>(s.get_prepared_element(i));
    if (w !is null) { w.x += (g.frame / 40) % 2 == 0 ? 2 : -2; w.a++; g.moved++; } }
  camera c = s.get_camera(0); c.x = h.x; c.y = h.y - 100; s.set_camera(0, c);
  g.dust.set_density(0, (dir != 0 && h.grounded) ? 180 : 0);
  g.feet.set_position(h.x, h.y - 3);
  if ((input & 8) != 0) g.particles.add_emitter(h.x, h.y - 40, 60, 30, 13, 0, g.burst.get_id());
  if (dir != 0)
    for (int row = -2; row <= 0; row++)
      g.wind.add_velocity(h.x / 48 - 0.5f - dir, h.y / 48 - 0.5f + row, vec2(0.05f * dir, -0.01f), 0.35f);
  g.wind.update(1.0f / 60);
  g.particles.update(1, vec2(c.x, c.y), 1500, false);
  g.audio.update_sounds(1, 1, 1, vec3(c.x, c.y, 0), vec3(0, 0, 0));
  replay_frame f; f.set_frame(0); f.is_valid = 0; f.set_x(int(h.x)); f.set_y(int(h.y)); f.set_x_speed(dir * 11);
  f.set_y_speed(int(h.vy * 100));
  s.replay_add_frame(g.track, f);
  s.replay_next_frame();
  g.data.insert('frame', '' + g.frame);
  g.frame++;
  s.update();
  // He cleans, and filth falls ahead of him, after the update: the next one
  // commits the changes, so a fork between steps finds them waiting in the
  // segments' stores.
  s.project_tile_filth(h.x, h.y - 24, 0, 0, 0, 180, 96, 200, false, false);
  s.set_tile_filth(int(h.x / 48) + 3 + int(g.frame % 4), 10, false, false, uint8(1 + g.frame % 2), 0, 0, 0); }

// What the scripts hold, as text.
string digest(serializable@ r) {
  Game@ g = cast<Game>(r); hero@ h = g.player;
  string s = 'frame ' + g.frame + ' sounds ' + g.sounds + ' moved ' + g.moved + ' data ' + g.data.lookup('frame') +
               '|' + g.data.lookup('level') + ' text ' + g.title.get_text() + '\n';
  s += 'hero ' + formatFloat(h.x, '', 0, 4) + ' ' + formatFloat(h.y, '', 0, 4) + ' ' + formatFloat(h.vy, '', 0, 4) +
         ' ' + h.face + ' ' + h.steps + ' ' + h.jumps + ' ' + h.grounded + ' ' + h.jump_held + ' ' +
         h.self.get_uid() + ' ' + h.sprites.get_sprite_count('tinyfonts') + '\n';
  for (uint i = 0; i < g.walkers.length(); i++) {
    walker@ w = g.walkers[i];
    s += 'walker ' + formatFloat(w.x, '', 0, 4) + ' ' + formatFloat(w.y, '', 0, 4) + ' ' + w.a + ' ' +
           w.self.get_uid() + '\n'; }
  return s; }

// Changes of one side after the fork, each a kind of state of its own.
void change(serializable@ r) {
  Game@ g = cast<Game>(r); lm_scene@ s = g.level;
  g.player.x += 300; g.player.y -= 50;
  s.set_tile(int(g.player.x / 48), 10, 19, false, 0, 0, 0, 0);
  s.set_tile_filth(int(g.player.x / 48) + 2, 10, false, false, 2, 0, 0, 0);
  g.particles.add_emitter(g.player.x, g.player.y - 40, 80, 40, 13, 0, g.burst.get_id());
  g.audio.play_sound('beep', g.player.x, g.player.y, false, 0.25f, true);
  g.wind.add_velocity(g.player.x / 48, g.player.y / 48, vec2(2, -1), 1);
  g.data.insert('level', 'changed');
  g.player.sprites.add_sprite_set('tinyfonts', 0); }
)";
}

// The input of step f of every run: walks right, stops, jumps now and then,
// walks back a little, and sets off a burst every 97 steps.
inline unsigned InputOf(int f)
{
    // The steps from up to but not including to, during which bits are held.
    struct Span {
        int from, to;
        unsigned bits;
    };
    // The spans follow one another without gap or overlap from 0 to 2000, so each step in that
    // range matches exactly one: step 149 walks right, step 150 stands still. From step 2000 on no
    // span matches and only the jumps and bursts below remain.
    static const Span kSpans[] = {{0, 150, kRight}, {150, 170, 0}, {170, 260, kRight}, {260, 300, kLeft},
                                  {300, 520, kRight}, {520, 560, 0}, {560, 640, kLeft}, {640, 2000, kRight}};
    unsigned bits = 0;
    for (const Span& s : kSpans)
        if (f >= s.from && f < s.to)
            bits = s.bits;
    // The key is down for two steps in a row, 20 and 21, then 73 and 74, and so on. The second of
    // each pair tests that a held key is remembered: the script's jump_held keeps it from starting
    // another jump.
    if (f % 53 == 20 || f % 53 == 21)
        bits |= kJump;
    // The first burst comes at step 90, the next at 187, then 284. A run has to be longer than 90
    // steps to contain one.
    if (f % 97 == 90)
        bits |= kBurst;
    return bits;
}

// Reads a handle member of a script object by name. The result is borrowed, with no reference
// added, so it must not be released and is good only while the object keeps its handle. Null means
// either that the handle is null or that no member has the name. T isn't checked against the
// script's type, so the caller must name the right one.
template <class T>
T* Member(asIScriptObject* object, const char* name)
{
    // For a handle, the address of the property is the address of the pointer, hence the cast to
    // T** and the one dereference. Inline in ForkSceneTest.cpp does the same search for objects
    // kept by value and leaves the dereference out.
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i)
        if (std::strcmp(object->GetPropertyName(i), name) == 0)
            return *static_cast<T**>(object->GetAddressOfProperty(i));
    return nullptr;
}

// Gives a float's bit pattern in hexadecimal, so texts agree only when the values are identical to
// the last bit. 1.0f gives 3f800000, while 0.0f gives 0 and -0.0f gives 80000000, which a
// comparison with == would call equal.
inline std::string Bits(float v)
{
    uint32_t b;
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&b, &v, 4);
    // As "std::hex << b" writes it, without a stream for each value: the
    // descriptions of each step write thousands.
    char text[9];
    // Thirty-two bits need at most eight digits, and the ninth character is for the terminating
    // zero. There are no leading zeros, so callers have to put a space between values to keep them
    // apart.
    std::snprintf(text, sizeof text, "%x", unsigned(b));
    return text;
}

// Puts one particle on one line. Its restored mark is part of the text, so a particle that has it
// and one that hasn't differ here even when they move alike; Pool can leave the marked ones out.
inline std::string ParticleText(const lmParticle& p)
{
    std::ostringstream out;
    // The floats go out by their bits, so a difference too small for decimal output still shows on
    // the step where it arises.
    for (float v : {p.x, p.y, p.scaleX, p.scaleY, p.rotation, p.previousX, p.previousY, p.previousRotation,
                    p.velocityX, p.velocityY, p.rotationSpeed, p.windFactor, p.gravityX, p.gravityY, p.frictionX,
                    p.frictionY, p.life, p.frame, p.frameSpeed})
        out << Bits(v) << " ";
    // The four marks are written side by side without spaces, in the order dead, loop, burst,
    // restored.
    out << p.dead << p.loop << p.burst << p.restored << " " << p.animationLength << " " << p.spriteId << " "
        << p.layer << " " << p.subLayer;
    return out.str();
}

// Writes a segment with its store, tiles, filth, emitters, props and entities. Lists are written
// in the order they are held, so the same elements in another order count as a difference.
inline void DescribeSegment(std::ostringstream& out, lmSceneSegment* s)
{
    out << "segment " << s->x << "," << s->y << " windows " << s->windowCount << " counts " << s->filthCount << " "
        << s->enemyCount << " " << s->tileEdgeCount << " " << s->filthBlockCount << "\n";
    lmImmutableSceneSegment* store = s->InternalGet();
    out << " store " << store->version << store->tilesChanged << store->filthChanged;
    for (const auto& e : store->recentChanges)
        out << " " << e.first << "=" << e.second;
    // The casts to int make a kind print as a number even when its type is a byte, which a stream
    // would write as a character.
    for (const auto& e : store->filthChanges)
        out << " change " << e.first << ":" << int(e.second.oldKind) << ">" << int(e.second.newKind);
    out << "\n";
    // One operand is widened first so that the product is computed in size_t. Layers and filth are
    // both indexed over these side times side cells.
    const size_t cells = size_t(s->side) * s->side;
    // A layer the store doesn't have fails the loop's condition at once and writes nothing.
    for (unsigned l = 0; l < store->layerCount; ++l)
        for (size_t i = 0; store->Layer(l) && i < cells; ++i) {
            const lmSceneTileData& t = store->Layer(l)[i];
            // Tiles equal to a default one are left out, which keeps the text short. It also means
            // that a missing layer and a layer of default tiles read the same.
            if (t != lmSceneTileData()) {
                out << " tile " << l << " " << i;
                for (int b = 0; b < 14; ++b)
                    out << " " << int(t.bytes[b]);
                out << "\n";
            }
        }
    for (size_t i = 0; store->filth && i < cells; ++i) {
        const lmSceneTileFilth& f = store->filth[i];
        // A cell without filth on any side is skipped, whatever its other bytes hold.
        if (f.GetSides()) {
            out << " filth " << i;
            for (int b = 0; b < 12; ++b)
                out << " " << int(f.bytes[b]);
            out << "\n";
        }
    }
    for (const auto& e : s->FilthEmitters())
        out << " emitter " << e.first << " " << Bits(e.second->x) << " " << Bits(e.second->y) << " "
            << e.second->GetDead() << "\n";
    // Props are written by the stream itself and not through Bits, so a float here is shown to six
    // significant digits only.
    for (const lmSceneProp* p : s->Props())
        out << " prop " << p->uid << " " << p->x << " " << p->y << "\n";
    // The last digit tells whether the entity points back at the segment that lists it. It would
    // be 0 for an entity filed in this segment but still pointing at another graph's.
    for (const lmEntity* e : s->Entities())
        out << " entity " << e->GetUid() << " " << e->streamState << (e->segment == s) << "\n";
}

// What O, F and G must agree on every step: the script digest, entities,
// cameras, the replay, the particle generator and emitters, tiles and filth.
inline std::string DescribeGame(const std::string& digest, asIScriptObject* root)
{
    // The root must be a Game as make_game leaves it: its scene, replay, particle engine and
    // streaming are used below without a test for null. The digest is passed in because making it
    // runs a script, which needs the host's context.
    std::ostringstream out;
    out << digest;
    lmScene* scene = Member<lmScene>(root, "level");
    // The counters for the next uids matter before they are used: if a copy's lagged behind, the
    // first entity or prop made after the fork would get another uid than in the source.
    out << "scene uids " << scene->nextEntityUid << " " << scene->nextPropUid << " totals "
        << scene->GetRunningFilthTotal() << " " << scene->GetRunningFilthBlockTotal() << "\n";
    for (int i = 0; i < scene->GetCameraCount(); ++i) {
        const lmCamera c = scene->GetCamera(i);
        out << "camera " << Bits(c.x) << " " << Bits(c.y) << " " << Bits(c.zoom) << "\n";
    }
    for (const lmEntity* e : scene->GetGlobalEntities())
        out << "global " << e->GetUid() << " " << Bits(e->GetPosition().x) << " " << Bits(e->GetPosition().y) << "\n";
    for (const lmEntity* e : scene->GetPendingEntities())
        out << "pending " << e->GetUid() << " " << e->streamState << "\n";
    // An entity that belongs to no segment is written with -999 in place of a segment's x.
    for (const auto& e : scene->GetUidMap())
        out << "uid " << e.first << " " << Bits(e.second->GetPosition().x) << " " << e.second->streamState << " "
            << (e.second->segment ? e.second->segment->x : -999) << "\n";

    const lmSceneReplay* replay = scene->GetReplay();
    out << "replay " << replay->GetCurrentFrame() << " " << replay->GetFrameCount() << "\n";
    for (unsigned c = 0; c < lmSceneReplayChannels::kCount; ++c) {
        const lmSceneReplayIntent& in = replay->GetIntent(c, 0);
        out << " channel " << c << " " << int(in.last) << " " << int(in.run) << " " << in.bits << " index "
            << in.stream.GetIndex() << " bytes";
        // Bytes are read only as far as both ByteLength() and the stream's size allow, so the loop
        // stays inside the buffer when either is the smaller.
        for (unsigned b = 0; b < in.ByteLength() && b < in.stream.GetSize(); ++b)
            out << " " << int(in.stream.GetData()[b]);
        out << "\n";
    }
    // Without such a track no line is written, so a track that only one side has shows up as a
    // difference in the lines.
    if (const lmSceneReplayEntity* track = replay->GetTrack(1))
        out << " track " << track->frames.size() << " " << track->cursor << "\n";

    lmParticleEngine* engine = scene->GetParticleEngine();
    // The generator's state is compared itself, so a random number drawn too many on one side
    // shows at once and not only when a later particle differs.
    out << "generator " << engine->GetRandomState() << " sound " << Bits(engine->GetSoundCooldown()) << " "
        << engine->GetLastSoundVariation() << " emitters " << engine->GetEmitters().size() << "\n";
    for (lmParticleEmitter* e : engine->GetEmitters()) {
        // An emitter without a prototype is written with id 0.
        lmParticleEmitterPrototype* global = e->GetPrototype();
        out << " emitter " << (global ? global->GetId() : 0) << " " << Bits(e->x) << " " << Bits(e->y) << " "
            << e->GetDead() << " " << Bits(e->fade) << " timers";
        // GetPrototype() hands out a reference with the pointer. It is given back once the id has
        // been read; otherwise each description would raise the prototype's count by one per
        // emitter.
        if (global)
            global->Release();
        for (float t : e->GetTimers())
            out << " " << Bits(t);
        out << "\n";
    }

    lmSceneStreaming* streaming = scene->GetStreaming();
    lmSegmentMap& map = streaming->GetMap();
    // Cells are visited by window and index, so the text also fixes where each segment sits in the
    // map. A segment held by several windows is written once for each.
    for (unsigned w = 0; w < map.GetWindowCount(); ++w)
        for (unsigned i = 0; i < map.CellCount(w); ++i)
            if (lmSceneSegment* s = map.Cell(w, i)) {
                out << "cell " << w << " " << i << " ";
                DescribeSegment(out, s);
            }
    // These segments have left the windows and would be missed by the loop above, yet they may
    // still carry changes their level hasn't received.
    for (lmSceneSegment* s : streaming->GetPendingUnload()) {
        out << "waiting ";
        DescribeSegment(out, s);
    }
    return out.str();
}

// Writes the fluid's two velocities and its pressure, one cell a line and by their bits. Line n of
// the text is cell n - 1, which turns the line number FirstDifference reports into a cell.
// DescribeGame leaves the wind out, so it has to be compared separately.
inline std::string DescribeWind(asIScriptObject* root)
{
    const lmFluid* wind = Member<lmFluid>(root, "wind");
    std::ostringstream out;
    const int cells = wind->GetWidth() * wind->GetHeight();
    for (int i = 0; i < cells; ++i)
        out << Bits(wind->GetVelocityX()[i]) << " " << Bits(wind->GetVelocityY()[i]) << " "
            << Bits(wind->GetPressure()[i]) << "\n";
    return out.str();
}

// The pool in slot order, each particle as text; with restored false the
// restored ones are left out.
inline std::vector<std::string> Pool(asIScriptObject* root, bool restored = true)
{
    const lmParticleEngine* engine = Member<lmParticleEngine>(root, "particles");
    std::vector<std::string> out;
    // Only the slots below GetLiveCount() hold live particles. When restored ones are left out the
    // rest keep their order, but an index in the result is no longer a slot number.
    for (uint32_t i = 0; i < engine->GetLiveCount(); ++i)
        if (restored || !engine->GetParticles()[i].restored)
            out.push_back(ParticleText(engine->GetParticles()[i]));
    return out;
}

// "" when the texts agree, else their first lines that differ.
inline std::string FirstDifference(const std::string& a, const std::string& b)
{
    // Settles the usual case without splitting the texts, and makes "" mean exactly equal: each
    // return further down gives some text.
    if (a == b)
        return std::string();
    std::istringstream x(a), y(b);
    std::string la, lb;
    int line = 0;
    while (true) {
        // Both lines are read before either result is looked at, so the two streams stay on the
        // same line number.
        const bool ha = bool(std::getline(x, la)), hb = bool(std::getline(y, lb));
        ++line;
        // Reached when the texts differ but their lines don't, as with "a" and "a" followed by a
        // newline: each gives one line "a" and then ends.
        if (!ha && !hb)
            return "differ";
        if (la != lb || ha != hb)
            return "line " + std::to_string(line) + ":\n  " + (ha ? la : "(end)") + "\n  " + (hb ? lb : "(end)");
    }
}

// Takes its vector by value and sorts that copy, so the caller's order is kept. Two pools can be
// compared this way when the slots may differ but the particles should not.
inline std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The fixture for tests of the scripted game. The engine and the module come from MediaHost, and a
// derived fixture adds its own script through ExtraGame. Run and Digest share one context, so
// neither may be called from a script that the other is running.
class SceneGameHost : public twsave::MediaHost {
protected:
    void SetUp() override
    {
        MediaHost::SetUp();
        // A fatal failure or a skip in the base class's SetUp only returns from that function, so
        // it has to be asked about before going on to build.
        if (!HasFatalFailure() && !IsSkipped()) {
            // Both parts are compiled as one text, so the extra script can use walker, hero and
            // the other classes of the game directly.
            ASSERT_TRUE(BuildGame(SceneGameCode() + ExtraGame()));
        }
    }

    // More script to compile with the game. SetUp calls it, when the object is fully constructed,
    // so an override in the derived fixture takes effect.
    virtual std::string ExtraGame() { return std::string(); }

    // A fork from outside any script, its output kept from the test's log.
    asIScriptObject* Fork(asIScriptObject* root, std::string* printed = nullptr)
    {
        // What was printed earlier may still be buffered; it is written out first so that it
        // doesn't end up in the captured text.
        HackCout::Flush();
        testing::internal::CaptureStdout();
        // The copy is null when the fork is refused, and the reason is then in the printed text.
        // Otherwise the caller holds a reference to it and must release it, as with the source.
        asIScriptObject* copy = lmScript::ForkGame(root);
        // Has to come before the capture ends, or messages still in the buffer would be missing
        // from the text and appear in the log.
        HackCout::Flush();
        const std::string out = testing::internal::GetCapturedStdout();
        if (printed)
            *printed = out;
        return copy;
    }

    // Calls "void <name>(serializable@, uint)" or "void <name>(serializable@)".
    void Run(const char* name, asIScriptObject* root, unsigned argument = 0)
    {
        asIScriptFunction* f = module->GetFunctionByName(name);
        // A failed assertion leaves Run only. The test that called it goes on unless it checks for
        // a fatal failure itself.
        ASSERT_NE(nullptr, f) << name;
        // Made on the first call and kept, since a run calls "step" many times.
        if (!stepContext)
            stepContext = engine->CreateContext();
        stepContext->Prepare(f);
        // A null root is passed on as a null handle, which suits a function that ignores its
        // argument, such as "forget" in ForkSceneTest.cpp.
        stepContext->SetArgObject(0, root);
        // Functions with one parameter have no place for the number, and it is then ignored.
        if (f->GetParamCount() > 1)
            stepContext->SetArgDWord(1, argument);
        const int r = stepContext->Execute();
        ASSERT_EQ(asEXECUTION_FINISHED, r)
            << name << (r == asEXECUTION_EXCEPTION ? std::string(": ") + stepContext->GetExceptionString() : "");
        // Lets go of the arguments. The context outlives this call, and would otherwise go on
        // holding the root after the test has released it.
        stepContext->Unprepare();
    }

    // Runs the script's digest function and returns its text. A call that doesn't finish gives
    // "digest failed" in place of the text.
    std::string Digest(asIScriptObject* root)
    {
        asIScriptFunction* f = module->GetFunctionByName("digest");
        if (!stepContext)
            stepContext = engine->CreateContext();
        stepContext->Prepare(f);
        stepContext->SetArgObject(0, root);
        // The returned string belongs to the context and goes with Unprepare(), so it is copied
        // out first.
        std::string out = stepContext->Execute() == asEXECUTION_FINISHED
                              ? *static_cast<std::string*>(stepContext->GetReturnObject())
                              : std::string("digest failed");
        stepContext->Unprepare();
        return out;
    }

    // Covers the script's values and the scene in one text. The wind and the particles themselves
    // aren't in it; DescribeWind and Pool give those.
    std::string Describe(asIScriptObject* root) { return DescribeGame(Digest(root), root); }

    void TearDown() override
    {
        // The context is released before the base class is torn down, because it was created by
        // the engine that the base class holds. It is null when no script function was called.
        if (stepContext)
            stepContext->Release();
        stepContext = nullptr;
        MediaHost::TearDown();
    }

    // The context Run and Digest share, null until one of them first needs it. The fixture owns
    // one reference.
    asIScriptContext* stepContext = nullptr;
};

} // namespace twfork
