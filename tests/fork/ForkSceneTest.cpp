// Forks of small scenes and of the objects scripts hold beside them, one
// case a row: each is made by a script function, forked from outside any
// script, and checked against its source, the engine objects through their
// own members.
#include "audio/lmAudioSource.h"
#include "effects/lmParticleType.h"
#include "graphics/fonts/lmTextField.h"
#include "graphics/lmRenderScene.h"
#include "graphics/sprites/lmEntitySprites.h"
#include "online/lmHttpRequest.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "tests/fork/ForkSceneGame.h"
#include "tests/fork/GraphWalk.h"
#include "tests/savestate/LiveBlocks.h"

#include <functional>
#include <set>

using namespace twfork;

namespace {

// The script ForkScene adds to the game. A Small has a member for each kind of object the cases
// need, and a make function fills only those its case is about; the others stay null. The checks
// in C++ look these members up by name, and the tables of the tests name the make functions and
// script checks. The script checks use failures and check(), which ExtraGame puts before this
// text.
const char* const kSmallGames = R"(
class Small : serializable {
  lm_scene@ level; walker@ w; hero@ h; lm_collision_shape@ shape; lm_particle_engine@ particles;
  lm_particle_type@ type; lm_audio_scene@ audio; lm_sound@ sound; lm_render_scene@ view; lm_text_field@ text;
  lm_http_request@ request; lm_game_sprite_cache@ cache; lm_entity_sprites sprites; array<lm_entity@> entities;
}
// The entity before its scene, and the other way round.
class EntityFirst : serializable { walker@ w; lm_scene@ level; }
class SceneFirst : serializable { lm_scene@ level; walker@ w; }

lm_scene@ small_level() {
  lm_scene@ l = lm_scene(20, 1, 'small', null);
  l.load_level_user('small', null);
  l.set_stream_sizes(3, 3);
  l.update();
  for (int x = -20; x < 40; x++) l.set_tile(x, 10, 19, true, 0, 1, 3, 0);
  l.set_tile_filth(2, 10, false, false, 3, 0, 0, 0);
  l.update();
  return l; }

serializable@ make_entity_first() {
  EntityFirst r; @r.level = small_level(); @r.w = walker(100, 470);
  r.level.add_entity_streaming(r.w.self, true); r.level.process_pending(); return r; }
serializable@ make_scene_first() {
  SceneFirst r; @r.level = small_level(); @r.w = walker(100, 470);
  r.level.add_entity_streaming(r.w.self, true); r.level.process_pending(); return r; }

serializable@ make_streamed() {
  Small s; @s.level = small_level(); @s.w = walker(100, 470);
  s.level.add_entity_streaming(s.w.self, true); s.level.process_pending();
  @s.h = hero(50, 470); s.level.add_entity(s.h.self);
  @s.shape = s.level.add_collision(s.h.self, lm_rectangle(-40, -10, 0, 10), 50, 470, 4);
  s.level.replay_start_recording(1, 'small', 1);
  for (int f = 0; f < 12; f++) { replay_state st; st.x_intent = f % 3 - 1; s.level.replay_set_state(0, st);
    s.level.replay_next_frame(); }
  return s; }

// The walker's segment leaves the windows with a changed tile, and waits to
// be unloaded.
serializable@ make_waiting() {
  Small@ s = cast<Small>(make_streamed());
  s.level.set_tile(3, 5, 19, true, 0, 1, 3, 0);
  camera c = s.level.get_camera(0); c.x = 768 * 6; s.level.set_camera(0, c); s.level.update();
  return s; }

serializable@ make_levelless() {
  Small s; @s.level = lm_scene(4, 2, '', null); @s.w = walker(1, 2); s.level.add_entity(s.w.self);
  @s.shape = s.level.add_collision(s.w.self, lm_rectangle(-5, -5, 5, 5), 1, 2, 3); return s; }

serializable@ make_particles() {
  Small s; @s.view = lm_render_scene(4, 1); @s.particles = lm_particle_engine(s.view, null, null, 'font');
  @s.cache = lm_game_sprite_cache(); s.particles.add_sprite_set(s.cache, 'tinyfonts');
  @s.type = s.particles.add_particle_type(); s.type.add_sprite('tiny_20'); s.type.life = 77;
  lm_global_emitter@ g = s.particles.add_global_emitter('puff'); g.add_particle_type(s.type);
  s.particles.add_emitter(5, 6, 7, 8, 1, 0, g.get_id());
  return s; }

serializable@ make_media() {
  Small s; @s.level = lm_scene(4, 3, '', null); @s.audio = s.level.get_audio_scene();
  @s.sound = s.audio.play_sound('beep', 10, 20, true, 0.5f, false); s.sound.set_time_scale(1.25f);
  s.sound.set_is_script(true);
  @s.view = lm_render_scene(4, 3); s.view.set_script_transform(1.25f, 0.25f, -0.25f, 1.25f, 30, -20);
  s.view.set_viewport(0.1f, 0.2f, 0.5f, 0.5f); s.view.swap_layer_order(0, 2);
  s.view.draw_rectangle(1, 1, -50, -50, 50, 50, 0, 0xffff8000);
  @s.text = lm_text_field(); s.text.set_font('tiny', 20); s.text.set_width(200); s.text.set_align(1);
  s.text.set_colour(0xff808080); s.text.set_text('AB\nCA');
  @s.request = lm_http_request('scores'); s.request.add_var('name', 'value'); s.request.set_result_string('reply');
  @s.cache = lm_game_sprite_cache(); s.sprites.cache(s.cache, 'hero'); s.sprites.add_sprite_set('tinyfonts', 0);
  s.sprites.set_buffer('font');
  return s; }

// A sprite look-up whose cache nothing in the graph holds.
lm_game_sprite_cache@ elsewhere;
serializable@ make_lonely_sprites() {
  Small s; @elsewhere = lm_game_sprite_cache(); s.sprites.cache(elsewhere, 'hero'); return s; }
void forget(serializable@) { @elsewhere = null; }
// An entity whose script object holds what a fork cannot copy.
class Locked : entity_base {
  lm_entity@ self; uint kind = 0; float x = 0; float y = 0; float angle = 0; int a = 0; int b = 0; int c = 0;
  bool d = false; lm_lock@ lock = lm_lock();
  Locked() { @self = lm_entity(this); }
}
class Held : serializable { lm_scene@ level; lm_particle_engine@ particles; array<Locked@> locked; }
serializable@ make_unforkable() {
  Held r; @r.level = small_level(); @r.particles = cast<Small>(make_particles()).particles;
  r.level.set_particle_engine(r.particles);
  Locked l; r.locked.insertLast(l); r.level.add_entity_streaming(l.self, true); r.level.process_pending();
  @l.lock = lm_lock();
  return r; }

string check_media(serializable@ source, serializable@ copy) {
  failures = ''; Small@ s = cast<Small>(source); Small@ c = cast<Small>(copy);
  check(c.sound !is s.sound && !c.sound.is_playing() && s.sound.is_playing(), 'the copy is silent');
  check(c.sound.get_sound_name() == 'beep' && c.sound.get_volume() == 0.5f && c.sound.get_time_scale() == 1.25f &&
        c.sound.is_script(), 'name, volume, time scale and mark');
  lm_sound@ played = c.audio.play_sound('beep', 0, 0, false, 0.75f, true);
  check(s.sound.is_playing() && s.sound.get_volume() == 0.5f, 'a sound of the copy leaves the source alone');
  check(c.request.get_state() == 0 && c.request.get_result_string() == '', 'the request is new');
  check(s.request.get_result_string() == 'reply', 'the source keeps its reply');
  check(c.text.get_text() == 'AB\nCA' && c.text.get_width() == 200 && c.text.get_text_height() == s.text.get_text_height(),
        'the text laid out again');
  check(c.sprites.get_sprite_count('tinyfonts') == s.sprites.get_sprite_count('tinyfonts'), 'the same sprites');
  return failures; }

string check_walker(serializable@ source, serializable@ copy) {
  failures = ''; Small@ s = cast<Small>(source); Small@ c = cast<Small>(copy);
  check(c.w !is s.w && c.w.self !is s.w.self && c.w.self.get_uid() == s.w.self.get_uid(), 'the walker copied');
  check(c.level.get_entity_by_uid(c.w.self.get_uid()) is c.w, 'found by its uid in the copy');
  c.w.x = 999; check(s.w.x == 100, 'apart');
  return failures; }
)";

// One row of the EdgeCases table: a script function that makes the source, and the checks run on
// source and copy after the fork.
struct Case {
    // Shown as the trace of a failure, so that it names the row.
    const char* name;
    // The script function that builds the source. EdgeCases also compares this name to decide
    // which rows get further state from C++ before the fork, so renaming one means changing it
    // there as well.
    const char* make;
    const char* scriptCheck;  // "" when the checks are all below
    // Returns "" when everything holds, else one line for each expectation that failed.
    std::function<std::string(asIScriptObject* source, asIScriptObject* copy)> check;
};

// A value kept inside a script object.
template <class T>
T* Inline(asIScriptObject* object, const char* name)
{
    // The property's address is the object's own address here, since the script object keeps the
    // value itself and not a handle. Using this on a handle member, or Member on a value, would
    // read the wrong memory as a T.
    for (asUINT i = 0; i < object->GetPropertyCount(); ++i)
        if (std::strcmp(object->GetPropertyName(i), name) == 0)
            return static_cast<T*>(object->GetAddressOfProperty(i));
    return nullptr;
}

// Turns a condition into text: nothing when it holds, the message and a newline when it doesn't.
// The checks add these up, so one run reports all failed expectations and not just the first.
std::string Expect(bool ok, const std::string& what)
{
    return ok ? std::string() : what + "\n";
}

// Goes from a walker or hero script object to its engine entity. It passes null through, so it can
// be wrapped directly round a Member look-up.
lmEntity* EntityOf(asIScriptObject* walker)
{
    return walker ? Member<lmEntity>(walker, "self") : nullptr;
}

// Collects the segments in the windows. A set is used because one segment may lie in several
// windows and should count once. Segments waiting to be unloaded are not included.
std::set<lmSceneSegment*> LoadedSegments(lmScene* scene)
{
    std::set<lmSceneSegment*> out;
    lmSegmentMap& map = scene->GetStreaming()->GetMap();
    for (unsigned w = 0; w < map.GetWindowCount(); ++w)
        for (unsigned i = 0; i < map.CellCount(w); ++i)
            if (map.Cell(w, i))
                out.insert(map.Cell(w, i));
    return out;
}

// Checks that scene, entity and script object, which all refer to one another, were copied as one
// group. It serves two rows whose classes declare the same two members in opposite order, so the
// outcome must not depend on which of them the fork meets first.
std::string EntityAndScene(asIScriptObject* source, asIScriptObject* copy)
{
    lmScene* scene = Member<lmScene>(copy, "level");
    lmEntity* entity = EntityOf(Member<asIScriptObject>(copy, "w"));
    lmEntity* original = EntityOf(Member<asIScriptObject>(source, "w"));
    std::string out = Expect(scene && scene != Member<lmScene>(source, "level"), "a scene of its own");
    // Both halves are needed: a new entity could still point at the source's scene.
    out += Expect(entity && entity != original && entity->scene == scene, "the entity's scene is the copied scene");
    out += Expect(entity && entity->segment && LoadedSegments(scene).count(entity->segment) == 1,
                  "its segment is one of the copy's");
    // One scene: its uid map, its segment and the handle agree.
    out += Expect(scene && scene->GetUidMap().count(original->uid) && scene->GetUidMap().at(original->uid) == entity,
                  "an entity of a segment and of the uid map is one");
    // A count of 0 would mean that the entity knows its segment but isn't listed there, and 2 that
    // it was filed again on the way.
    out += Expect(entity && std::count(entity->segment->Entities().begin(), entity->segment->Entities().end(),
                                       entity) == 1,
                  "filed once in its segment");
    // Closes the circle: from the copied walker to its entity, and from there back to the same
    // walker.
    out += Expect(entity && entity->GetScriptObject() == Member<asIScriptObject>(copy, "w"),
                  "the entity's script object is the copy");
    return out;
}

// Checks a streamed level part by part. The order matters: the stores are compared while both
// sides are still as the fork left them, and only then does the function write tiles, which
// separates them. A new check of the shared state belongs before those writes.
std::string SegmentsOnce(asIScriptObject* source, asIScriptObject* copy)
{
    lmScene* from = Member<lmScene>(source, "level");
    lmScene* to = Member<lmScene>(copy, "level");
    const std::set<lmSceneSegment*> mine = LoadedSegments(from), theirs = LoadedSegments(to);
    // The test for an empty set keeps two levels without any loaded segment from passing as equal.
    std::string out = Expect(mine.size() == theirs.size() && !theirs.empty(), "as many loaded segments");
    std::set<lmSceneSegment*> inRegions;
    for (const auto& entry : to->GetStreaming()->GetRegionManager()->Regions())
        for (lmSceneSegment* s : entry.second->LoadedSegments())
            if (s)
                inRegions.insert(s);
    // Comparing the sets covers both directions: a segment in a region but in no window fails, and
    // so does one in a window that its region doesn't know.
    out += Expect(inRegions == theirs, "the regions hold the windows' segments, each once");
    for (lmSceneSegment* s : theirs) {
        // The segments must be distinct objects even though the stores behind them may still be
        // the same.
        out += Expect(!mine.count(s), "a segment of the source in the copy");
        out += Expect(s->scene == to, "a segment pointing at another scene");
        // The ground's row of segments has stores (reading one of another
        // row would make one).
        lmSceneSegment* original = from->GetStreaming()->GetSegment(s->x, s->y);
        // Equal pointers show that the store was not copied by the fork.
        if (s->y == 0)
            out += Expect(original && original->InternalGet() == s->InternalGet(), "the store shared until a write");
    }
    // A write on either side leaves the other's tiles alone.
    to->SetTile(3, 10, 19, lmSceneTile(lmSceneTileData()), true);
    // The ground laid by small_level covers columns -20 to 39 of row 10, so tile 3, 10 was solid
    // on both sides. The line above clears it in the copy, and the source must still have it.
    out += Expect(from->GetTile(3, 10, 19).IsSolid() && !to->GetTile(3, 10, 19).IsSolid(), "a tile of the copy");
    // The same in the other direction, on the next column so that the first write can't influence
    // the result.
    from->SetTile(4, 10, 19, lmSceneTile(lmSceneTileData()), true);
    out += Expect(to->GetTile(4, 10, 19).IsSolid(), "a tile of the source");
    out += Expect(from->GetStreaming()->GetSegment(0, 0)->InternalGet() != to->GetStreaming()->GetSegment(0, 0)->InternalGet(),
                  "apart after the writes");
    // The fields a save state reads back differently come over as they are.
    out += Expect(to->locationKind == 2 && to->locationKind == from->locationKind, "the location kind");
    // make_streamed adds the hero with add_entity, while the walker goes in with
    // add_entity_streaming, so the hero is the one to show the global flag.
    lmEntity* hero = EntityOf(Member<asIScriptObject>(copy, "h"));
    out += Expect(hero && hero->global && hero->scene == to, "the global flag");
    const lmSceneReplay* a = from->GetReplay();
    const lmSceneReplay* b = to->GetReplay();
    // The 12 is the number of times make_streamed calls replay_next_frame. The copy must still be
    // recording, not merely hold what was recorded.
    out += Expect(a != b && b->IsRecording() && b->GetCurrentFrame() == 12 && b->GetFormat() == 1, "the replay");
    for (unsigned c = 0; c < lmSceneReplayChannels::kCount; ++c) {
        const lmSceneReplayIntent& x = a->GetIntent(c, 0);
        const lmSceneReplayIntent& y = b->GetIntent(c, 0);
        // The bytes must be equal but lie in a buffer of their own; with a shared one, recording
        // on one side would write into the other. Empty streams pass without a look at their
        // pointers, since there may be no buffer to compare.
        const bool bytes = x.stream.GetSize() == y.stream.GetSize() &&
                           (x.stream.GetSize() == 0 ||
                            (y.stream.GetData() != x.stream.GetData() &&
                             std::equal(x.stream.GetData(), x.stream.GetData() + x.stream.GetSize(),
                                        y.stream.GetData())));
        out += Expect(x.bits == y.bits && x.stream.GetIndex() == y.stream.GetIndex() && x.last == y.last &&
                          x.run == y.run && bytes,
                      "channel " + std::to_string(c) + " with its bytes, index and width");
    }
    // The shape's region is the scene's, and a query finds the copied hero.
    lmCollisionShape* shape = Member<lmCollisionShape>(copy, "shape");
    out += Expect(shape->region == to->GetCollisionRegion() && shape->GetEntityObject() == hero,
                  "the shape in the copy's region, of the copy's hero");
    // The rectangles give top, left, bottom, right. The hero stands at 50, 470 with a shape of
    // -40, -10, 0, 10 about that point, so it covers 430 to 470 down and 40 to 60 across, inside
    // the area asked for. The walker has no shape, so the query should find exactly one.
    const bool one = to->COLLISION_FindRectByType(lmRectangle<float>(400, -100, 500, 100), 4) == 1;
    // The result comes with a reference of its own.
    asIScriptObject* found = one ? to->GetCollisionIndex(0) : nullptr;
    out += Expect(found && found == Member<asIScriptObject>(copy, "h"), "a query of the copy finds the copy's hero");
    if (found)
        found->Release();
    return out;
}

// Checks a fork taken between a segment's leaving the windows and its unloading. make_waiting sets
// tile 3, 5 and then moves the camera away, so the change is still in the segment that waits. The
// last part unloads and reloads that segment in the copy, so checks on the waiting list have to
// come before it.
std::string Waiting(asIScriptObject* source, asIScriptObject* copy)
{
    lmSceneStreaming* from = Member<lmScene>(source, "level")->GetStreaming();
    lmSceneStreaming* to = Member<lmScene>(copy, "level")->GetStreaming();
    // That the source's list isn't empty is checked too, for otherwise the row would pass without
    // testing anything.
    std::string out = Expect(!from->GetPendingUnload().empty() &&
                                 from->GetPendingUnload().size() == to->GetPendingUnload().size(),
                             "the segments waiting to be unloaded are forked");
    lmEntity* walker = EntityOf(Member<asIScriptObject>(copy, "w"));
    const auto& waiting = to->GetPendingUnload();
    // The segment is looked for by its address in the copy's list, so one that belongs to the
    // source's list would fail.
    out += Expect(walker && std::find(waiting.begin(), waiting.end(), walker->segment) != waiting.end(),
                  "the walker's segment is a waiting one the copy owns");
    // Tile 3, 5 lies in the segment at 0, 0, so the other waiting ones have nothing to show.
    for (lmSceneSegment* s : waiting)
        if (s->x == 0 && s->y == 0)
            out += Expect(s->GetTile(3, 5, 19).IsSolid(), "the waiting segment keeps its change");
    // Unloading it writes its changes into the copy's level; it comes back
    // with them.
    lmScene* scene = Member<lmScene>(copy, "level");
    // Unloads the segment while the camera is still away. Only then does the camera return to 0,
    // so that Update() has to load the segment again and the tile read below comes from the copy's
    // level.
    scene->ProcessPending();
    lmCamera c = scene->GetCamera(0);
    c.x = 0;
    scene->SetCamera(0, c);
    scene->Update();
    out += Expect(scene->GetTile(3, 5, 19).IsSolid(), "the copy's level keeps the change");
    return out;
}

// The scene here was made without loading a level, so the parts that come with one are absent. The
// copy must leave them absent and still bring over what such a scene does have: its collision
// region and its global entity.
std::string Levelless(asIScriptObject* source, asIScriptObject* copy)
{
    lmScene* from = Member<lmScene>(source, "level");
    lmScene* to = Member<lmScene>(copy, "level");
    std::string out = Expect(to && to != from, "a copy");
    out += Expect(!to->GetStreaming() && !to->GetReplay() && !to->GetWind() && !to->GetParticleEngine(),
                  "no streaming, replay, wind or particles");
    // The region must be a new one, and its single slot must hold the very shape that the copy's
    // script object refers to.
    out += Expect(to->GetCollisionRegion() && to->GetCollisionRegion() != from->GetCollisionRegion() &&
                      to->GetCollisionRegion()->Slots().size() == 1 &&
                      to->GetCollisionRegion()->Slots()[0] == Member<lmCollisionShape>(copy, "shape"),
                  "its own collision region with the copied shape");
    out += Expect(to->GetGlobalEntities().size() == 1 && to->GetGlobalEntities()[0] == EntityOf(Member<asIScriptObject>(copy, "w")),
                  "the global entity");
    return out;
}

// Checks the particles EdgeCases put into the source: 510 in all, of which the 10 marked burst are
// the ones the copy gets. In the copy they carry the restored mark in place of burst, and the
// source has all its particles but no burst mark any more.
std::string Particles(asIScriptObject* source, asIScriptObject* copy)
{
    const lmParticleEngine* from = Member<lmParticleEngine>(source, "particles");
    const lmParticleEngine* to = Member<lmParticleEngine>(copy, "particles");
    int burst = 0, restored = 0;
    // Adds the mark as 0 or 1, so the sum is the number of particles that still have it.
    for (uint32_t i = 0; i < from->GetLiveCount(); ++i)
        burst += from->GetParticles()[i].burst;
    for (uint32_t i = 0; i < to->GetLiveCount(); ++i)
        restored += to->GetParticles()[i].restored && !to->GetParticles()[i].burst;
    std::string out = Expect(from->GetLiveCount() == 510 && burst == 0, "the source keeps 510, none marked burst");
    out += Expect(to->GetLiveCount() == 10 && restored == 10, "the copy holds the 10, restored");
    // The burst particles were given lives of 1000, 1001 and so on in the order they were spawned,
    // so this checks that none was lost and that their order is kept.
    for (uint32_t i = 0; i < to->GetLiveCount(); ++i)
        out += Expect(to->GetParticles()[i].life == float(1000 + i), "burst particle " + std::to_string(i));
    out += Expect(to->GetRandomState() == from->GetRandomState() && to->GetEmitters().size() == 1 &&
                      to->GetEmitters()[0] != from->GetEmitters()[0] && to->GetEmitters()[0]->GetEngine() == to,
                  "the generator and the emitter");
    // The script had set the life to 77 and added one sprite, so both values show that the type's
    // settings came along and not its defaults.
    lmParticleType* type = Member<lmParticleType>(copy, "type");
    out += Expect(type && type->GetEngine() == to && type->life == 77 && type->GetSpriteCount() == 1,
                  "the type of the copy");
    const auto& byName = to->GetGlobalsByName();
    // Prototypes can be found by name and by id. Both tables have to lead to the same object, or a
    // change made through one would not be seen through the other.
    out += Expect(byName.size() == 1 && byName.begin()->second == to->GetGlobalsById().begin()->second &&
                      byName.begin()->second->GetEngine() == to,
                  "the name table");
    return out;
}

// Checks the view, the sprites and the text field; the sounds and the request are left to
// check_media in the script. It draws into the copy's view and resets the renderer's layers, so
// the test that the copy starts without quads has to stay ahead of that.
std::string Media(asIScriptObject* source, asIScriptObject* copy)
{
    lmRenderScene* from = Member<lmRenderScene>(source, "view");
    lmRenderScene* to = Member<lmRenderScene>(copy, "view");
    std::string out;
    // The scales of 0.5 and 2 are those EdgeCases set on the source, compared as numbers so that
    // two default cameras wouldn't pass.
    const lmCamera a = from->GetCamera(), b = to->GetCamera();
    out += Expect(a.x == b.x && a.y == b.y && a.zoom == b.zoom && a.rotation == b.rotation && b.scale_x == 0.5f &&
                      b.scale_y == 2.0f,
                  "the whole camera, its scales too");
    // make_media draws one rectangle into the source. Asking that something was drawn there gives
    // the emptiness of the copy a meaning.
    bool drawn = false, empty = true;
    for (unsigned d = 0; d < from->GetDrawIndexCount(); ++d) {
        drawn = drawn || from->GetChainBeingFilled(d);
        empty = empty && !to->GetChainBeingFilled(d);
    }
    out += Expect(drawn && empty, "no quads in the copy");
    // The source's viewport was set to a part of the screen, and the copy's is the default one.
    // The second half confirms that the source really differed.
    out += Expect(to->GetViewport() == lmViewportSettings() && from->GetViewport() != lmViewportSettings(),
                  "the full viewport");
    // make_media swapped layers 0 and 2, so layer 0 now stands at position 2; the fog colour is
    // the one EdgeCases set.
    out += Expect(to->GetLayerPosition(0) == 2 && to->GetSubLayerFog(2, 1) == 0x80FF00FFu, "the grid's settings");
    // The script transform is the identity: recomputed, the view is the
    // camera's alone.
    lmRenderScene plain(nullptr, nullptr, 4, 3);
    plain.SetCamera(b);
    to->RecalcTransform();
    out += Expect(to->GetSceneTransform().matrix.xx == plain.GetSceneTransform().matrix.xx &&
                      to->GetSceneTransform().position.x == plain.GetSceneTransform().position.x,
                  "the identity script transform");
    // Known to the renderer as every scene is: the frame's end empties it.
    to->DrawRectangle(1, 1, 0, 0, 10, 10, 0, 0xffffffffu);
    out += Expect(to->GetChainBeingFilled(to->GetLayerDrawIndex(1, 1)) != nullptr, "the copy draws");
    // The call goes to the renderer and not to the scene. That the chain is gone afterwards shows
    // that the renderer knows the copy.
    to->GetRenderer()->ResetLayers();
    out += Expect(to->GetChainBeingFilled(to->GetLayerDrawIndex(1, 1)) == nullptr, "the renderer empties the copy");

    // The sprites are a value inside the script object, so they are read with Inline, while the
    // cache beside them is a handle and needs Member.
    const lmEntitySprites* sprites = Inline<lmEntitySprites>(copy, "sprites");
    lmGameSpriteCache* cache = Member<lmGameSpriteCache>(copy, "cache");
    const lmEntitySprites* original = Inline<lmEntitySprites>(source, "sprites");
    // The cache object is new, but the entry for 'hero' in it is the same as the one the source's
    // sprites use.
    out += Expect(cache != Member<lmGameSpriteCache>(source, "cache") && sprites->GetGameSpriteCache() == cache &&
                      sprites->GetCache() == cache->FindEntry("hero")->Get() &&
                      sprites->GetCache() == original->GetCache() && sprites->GetBuffer() == original->GetBuffer(),
                  "the sprites bound to the copy's cache, sharing its map");
    lmTextField* text = Member<lmTextField>(copy, "text");
    // The text 'AB\nCA' has a line break in it, hence two lines.
    out += Expect(text->GetLineCount() == 2 && text->GetColour() == 0xff808080u && text->GetAlign() == 1,
                  "the text field");
    return out;
}

} // namespace

// The fixture for the small scenes. It adds their script to the game and a way to call the script
// checks that take both source and copy.
class ForkScene : public SceneGameHost {
protected:
    std::string ExtraGame() override
    {
        // check() collects messages in the global failures instead of stopping. Each script check
        // empties it at the start and returns it at the end, so what one row reports doesn't carry
        // over to the next.
        return std::string(R"(
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }
)") + kSmallGames;
    }

    // Calls a script check with both graphs and returns its text, "" meaning that all held. A
    // missing function or a call that didn't finish also gives a text, so it fails the caller's
    // comparison with "" and says why.
    std::string Compare(const char* name, asIScriptObject* source, asIScriptObject* copy)
    {
        asIScriptFunction* f = module->GetFunctionByName(name);
        if (!f)
            return std::string("no function ") + name;
        asIScriptContext* ctx = engine->CreateContext();
        ctx->Prepare(f);
        ctx->SetArgObject(0, source);
        ctx->SetArgObject(1, copy);
        const int r = ctx->Execute();
        // Copied before the context is released, because the returned string belongs to it.
        std::string out = r == asEXECUTION_FINISHED ? *static_cast<std::string*>(ctx->GetReturnObject())
                                                    : "ended with " + std::to_string(r);
        ctx->Release();
        return out;
    }
};

// Each row goes the same way: make the source, add what its check expects from C++, fork, run the
// script check and then the C++ one, and drop both graphs. The added state has to be in place
// before Fork, since the checks look for it in the copy.
TEST_F(ForkScene, EdgeCases)
{
    const Case cases[] = {
        {"entity before its scene", "make_entity_first", "", EntityAndScene},
        {"scene before its entity", "make_scene_first", "", EntityAndScene},
        {"a streamed level", "make_streamed", "check_walker", SegmentsOnce},
        {"a segment waiting to be unloaded", "make_waiting", "", Waiting},
        {"a scene without a level", "make_levelless", "", Levelless},
        {"burst particles among others", "make_particles", "", Particles},
        {"sounds, views, text, requests and sprites", "make_media", "check_media", Media},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asIScriptObject* source = Make(c.make);
        ASSERT_NE(nullptr, source);
        if (std::string(c.make) == "make_particles") {
            lmParticleEngine* engine = Member<lmParticleEngine>(source, "particles");
            for (int i = 0; i < 510; ++i) {
                lmParticle p;
                // Marks one particle in each 51: 7, 58, 109 and so on to 466, which makes 10 of
                // the 510.
                p.burst = i % 51 == 7;
                // Whole-number division gives each marked particle its rank: 7 / 51 is 0 and 466 /
                // 51 is 9, so their lives run from 1000 to 1009. The others get 5, which can't be
                // mistaken for one of these.
                p.life = p.burst ? float(1000 + i / 51) : 5.0f;
                engine->Spawn(p);
            }
        }
        if (std::string(c.make) == "make_media") {
            lmRenderScene* view = Member<lmRenderScene>(source, "view");
            // Each value differs from its neighbours, so a field left out or exchanged would show
            // in Media. The last two are the scales it compares with 0.5 and 2.
            view->SetCamera(lmCamera(40.0f, -25.0f, 1.2f, 5.0f, 0.5f, 2.0f));
            view->SetSubLayerFog(2, 1, 0x80FF00FFu);
        }
        std::string printed;
        asIScriptObject* copy = Fork(source, &printed);
        ASSERT_NE(nullptr, copy) << printed;
        // Failures here are only expected, not asserted, so the C++ check still runs and both
        // reports appear.
        if (*c.scriptCheck) {
            EXPECT_EQ("", Compare(c.scriptCheck, source, copy));
        }
        EXPECT_EQ("", c.check(source, copy));
        if (std::string(c.make) == "make_particles") {
            // A copied type is one its engine's copy made: when that engine
            // goes first, the type held on by a script forgets it.
            lmParticleEngine** slot = nullptr;
            for (asUINT i = 0; i < copy->GetPropertyCount(); ++i)
                if (std::string(copy->GetPropertyName(i)) == "particles")
                    slot = static_cast<lmParticleEngine**>(copy->GetAddressOfProperty(i));
            ASSERT_NE(nullptr, slot);
            ASSERT_NE(nullptr, *slot);
            (*slot)->Release();
            *slot = nullptr;
            // The engine and the objects it made can refer to one another, so releasing the handle
            // may not be enough to destroy it. The collection has to come before the type is asked
            // for its engine.
            CollectAll();
            lmParticleType* type = Member<lmParticleType>(copy, "type");
            EXPECT_EQ(nullptr, type->GetEngine());
            // The type must still be usable without its engine. It had this one sprite already,
            // and the count is still 1 after the call.
            type->AddSprite("tiny_20");
            EXPECT_EQ(1u, type->GetSpriteCount());
        }
        source->Release();
        copy->Release();
        // Clears what the row left in cycles, so that the next one starts without it.
        CollectAll();
    }
}

// What a fork refuses leaves the source as it was and nothing behind: an
// entity whose script object holds a lock, and a sprite look-up whose cache
// nothing else in the graph holds.
TEST_F(ForkScene, RefusedForksLeaveTheSourceAndNothingElse)
{
    // A source the fork must refuse, and words that must appear in what it prints.
    struct Refusal {
        const char* make;
        const char* message;
    };
    // In the first, the lock is a member of an entity's script object that is reached through the
    // scene as well as through the array. In the second, the sprites' cache is held only by the
    // script's global variable elsewhere, which isn't part of the graph being forked.
    const Refusal refusals[] = {
        {"make_unforkable", "Unknown type to allocate: lm_lock"},
        {"make_lonely_sprites", "a sprite look-up's cache is held by nothing else in the copy"},
    };
    // Each source is made twice, and blocks are counted only in the second round. What is made
    // once and then kept, like the fixture's step context, exists by then and doesn't look like a
    // leak.
    for (int round = 0; round < 2; ++round)
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.make);
            const long before = twsave::LiveScriptBlocks();
            asIScriptObject* source = Make(r.make);
            ASSERT_NE(nullptr, source);
            // The root of make_lonely_sprites has neither particles nor a scene. Both look-ups
            // then give null, and the parts about them are skipped.
            lmParticleEngine* engine = Member<lmParticleEngine>(source, "particles");
            lmScene* scene = Member<lmScene>(source, "level");
            if (engine) {
                lmParticle p;
                // A fork that succeeds leaves no burst marks in the source, as Particles checks.
                // This mark shows whether a refused one leaves the source alone.
                p.burst = true;
                engine->Spawn(p);
            }
            if (scene)
                scene->PrepareAll();
            // Taken before the fork and compared after it. That it is above 0 is checked below,
            // since a list that was empty all along would prove nothing.
            const unsigned prepared = scene ? scene->GetPreparedCount() : 0;
            std::string printed;
            EXPECT_EQ(nullptr, Fork(source, &printed));
            // Looking for the message makes sure that the fork failed for the intended reason and
            // not for another.
            EXPECT_NE(std::string::npos, printed.find(r.message)) << printed;
            if (engine) {
                // The particle spawned above went in last, so it is the one in the last live slot.
                EXPECT_TRUE(engine->GetParticles()[engine->GetLiveCount() - 1].burst) << "the burst mark stays";
            }
            if (scene) {
                EXPECT_GT(prepared, 0u);
                EXPECT_EQ(prepared, scene->GetPreparedCount()) << "the prepared list stays";
            }
            source->Release();
            // Clears the script's global handle to the cache, which would otherwise outlive the
            // source and be counted as left behind. For the other source it changes nothing.
            Run("forget", nullptr);
            CollectAll();
            if (round == 1) {
                EXPECT_EQ(before, twsave::LiveScriptBlocks()) << "blocks left behind";
            }
        }
}

// The whole game like the demo, forked under way: walking both graphs
// (members, elements, the engine objects' own reference walks) meets no
// object in both but the functions, every copy counts exactly the holders its
// source counts, the structures no reference counts are the copy's own, and
// once both are dropped nothing of either is left.
class ForkSceneSharing : public SceneGameHost {};

// Forks the full game under way and checks it in two parts: ExpectApart walks what is reached
// through references, and the sets below cover the scene's structures that such a walk can't
// count. The block count at the end then covers both graphs together.
TEST_F(ForkSceneSharing, NothingMutableIsSharedAndEveryCopyCountsItsHolders)
{
    // As in the refusals, the first round settles what is made once, and only the second is
    // counted.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const long before = twsave::LiveScriptBlocks();
        asIScriptObject* source = Make("make_game");
        ASSERT_NE(nullptr, source);
        // These 120 steps walk right throughout, with the jump key down at 20 and 21 and at 73 and
        // 74, and a burst at 90, so walking dust, jump sounds and burst emitters have all had
        // their turn.
        for (int f = 0; f < 120; ++f)
            Run("step", source, InputOf(f));
        // Garbage in cycles still holds references to live objects. It is removed before the fork
        // so that such holders don't enter into the counts being compared.
        CollectAll();
        asIScriptObject* copy = Fork(source);
        ASSERT_NE(nullptr, copy);

        // The result must be above 120, so that a walk that stopped early and compared next to
        // nothing doesn't pass.
        EXPECT_GT(ExpectApart(engine, source, copy), 120u);

        // What nothing counts: the scene's own structures.
        auto structures = [](asIScriptObject* root) {
            std::set<const void*> out;
            lmScene* scene = Member<lmScene>(root, "level");
            lmSceneStreaming* streaming = scene->GetStreaming();
            // A null put into this set would appear on both sides and be reported as shared, so
            // anything added here has to exist in a running game or be tested first.
            out.insert({scene->GetReplay(), scene->GetCollisionRegion(), streaming, streaming->GetRegionManager()});
            for (lmSceneSegment* s : LoadedSegments(scene))
                out.insert(s);
            // The waiting segments are in no window any more, so LoadedSegments doesn't return
            // them.
            for (lmSceneSegment* s : streaming->GetPendingUnload())
                out.insert(s);
            for (const auto& entry : streaming->GetRegionManager()->Regions()) {
                out.insert(entry.second);
                // Each region keeps this segment apart from those in the windows, so it is added
                // by itself.
                out.insert(entry.second->GetBackdropSegment());
            }
            return out;
        };
        // Both sets are taken while both graphs are alive. After a release an address could be
        // used again, and the comparison would mean nothing.
        const std::set<const void*> mine = structures(source), theirs = structures(copy);
        // Finds a structure missing from the copy, or two of the source's that became one, which
        // the search for shared addresses below would not notice.
        EXPECT_EQ(mine.size(), theirs.size());
        for (const void* s : theirs)
            EXPECT_EQ(0u, mine.count(s)) << "a structure of the source in the copy";

        source->Release();
        copy->Release();
        // Objects that refer to one another survive the two releases, so the blocks can be counted
        // only after this collection.
        CollectAll();
        if (round == 1) {
            EXPECT_EQ(before, twsave::LiveScriptBlocks()) << "blocks left behind";
        }
    }
}
