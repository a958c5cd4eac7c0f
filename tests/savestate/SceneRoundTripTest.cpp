// A game on a streamed level, saved and restored by its own script through
// "serialize_object" and "deserialize_object": tiles, filth (one change not
// yet committed), props, entities global and streamed, the streaming windows
// with segments queued for unloading, the level's regions and the replay
// being recorded all come back; both games then go on alike; and once both
// roots are released nothing of either is left. An entity queued again while
// it is filed comes back on the queue only.
#include "replay/lmSceneReplay.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "core/lmImmutableRefBuffer.h"
#include "streaming/lmImmutableSceneSegment.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SceneStateSupport.h"

#include <algorithm>
#include <sstream>

using namespace twsave;

namespace {

// make_level leaves its last filth change after the last update, so the save meets it still
// uncommitted; an update added behind it would lose that case. The recording runs 40 frames with
// input worked out from the frame number: x_intent goes -1, 0, 1 and again, jump_intent changes
// every four frames. step() likewise takes its input from f and the game alone, which lets two
// games be stepped alike: its camera goes from x 1536 at frame 0 to -2004 at frame 59, and the
// filth it sets lies at columns 40 to 44 with values 1 to 4.
const char* const kLevelGame = R"(
serializable@ make_level() {
  Game g;
  lm_scene@ s = lm_scene(20, 1, "built", null);
  @g.scene = s;
  // The user's own level: its kind says where it and its save games live.
  s.load_level_user("built", null);
  s.set_stream_sizes(4, 4);
  s.update();
  for (int x = -20; x < 60; x++)
    s.set_tile(x, 10, 19, true, 0, 1, 3, 0);
  s.set_tile(6, 9, 19, true, 17, 1, 3, 0);
  for (int x = 0; x < 8; x++)
    s.set_tile(x, 2, 5, true, 0, 2, 4, 1);
  s.set_tile_filth(2, 10, false, false, 3, 0, 0, 0);
  s.update();
  s.update();
  for (int i = 0; i < 3; i++) {
    lm_prop p; p.set_x(100 + 300 * i); p.set_y(400); p.set_prop_set(1); p.set_prop_group(2); p.set_prop_index(i);
    p.set_layer_group(12); p.set_scale_x(1); p.set_scale_y(1); s.add_prop(p);
  }
  for (int i = 0; i < 4; i++) {
    entity@ e = spawn(50 + 400 * i, 450); e.kind = i; s.add_entity_streaming(e.self, i % 2 == 0);
  }
  s.process_pending();
  @g.hero = spawn(200, 300);
  s.add_entity(g.hero.self);
  @g.shape = s.add_collision(g.hero.self, lm_rectangle(-10, -5, 10, 5), g.hero.x, g.hero.y, 4);
  s.replay_start_recording(1, "built", 2);
  s.replay_set_character(0, 3);
  uint track = s.replay_get_uid(11);
  for (int f = 0; f < 40; f++) {
    replay_state st; st.x_intent = f % 3 - 1; st.jump_intent = (f / 4) % 2; st.mouse_x = f * 7;
    s.replay_set_state(0, st);
    replay_frame r; r.set_x(f); r.set_y(-f); s.replay_add_frame(track, r);
    s.replay_next_frame();
  }
  // Away: segments -1 and 0 leave the window and wait to be unloaded.
  camera c = s.get_camera(0); c.x = 768 * 2; s.set_camera(0, c); s.update();
  // A change the next update commits.
  s.set_tile_filth(40, 10, false, false, 5, 0, 0, 0);
  return g;
}

// The hero filed in its segment and queued once more when the game is saved.
serializable@ make_queued_again() {
  Game g;
  lm_scene@ s = lm_scene(20, 1, "queued", null);
  @g.scene = s;
  s.set_stream_sizes(4, 4);
  s.update();
  @g.hero = spawn(100, 100);
  s.add_entity_streaming(g.hero.self, true);
  s.process_pending();
  s.add_entity_streaming(g.hero.self, true);
  return g;
}

string check_filed_once(serializable@ r) {
  failures = ''; Game@ g = cast<Game>(r); lm_scene@ s = g.scene;
  s.process_pending();
  check(s.prepare_all() == 1, 'the hero is filed once');
  check(s.get_prepared_element(0) is g.hero, 'the hero');
  return failures;
}

// One frame of play, alike for any game.
void step(serializable@ r, int f) {
  Game@ g = cast<Game>(r); lm_scene@ s = g.scene;
  camera c = s.get_camera(0); c.x = 768 * 2 - f * 60; s.set_camera(0, c);
  g.hero.x += 3;
  s.set_tile_filth(40 + f % 5, 10, false, false, uint8(1 + f % 4), 0, 0, 0);
  replay_state st; st.x_intent = f % 3 - 1; st.dash_intent = (f / 5) % 2; s.replay_set_state(0, st);
  s.replay_next_frame();
  s.update();
  s.process_pending();
}
)";

// Reads a handle member of a script object. The property's address is where the handle is stored,
// so one dereference gives the object. The index follows the order of declaration in Game: 0 the
// scene, 1 the hero, 2 the shape, and T must fit it, since nothing checks the cast. No reference
// is added; the pointer lasts while the root holds it.
template <typename T>
T* Held(asIScriptObject* root, asUINT property)
{
    return *static_cast<T**>(root->GetAddressOfProperty(property));
}

// Size and hash stand for the bytes, and "none" keeps a missing buffer apart from an empty one,
// which starts with 0:. std::hash need give the same number only within one run, so these texts
// are compared with each other and must not be stored.
std::string Buffer(const lmImmutableRefBuffer* b)
{
    return b ? std::to_string(b->GetSize()) + ":" +
                   std::to_string(std::hash<std::string>()(std::string(reinterpret_cast<const char*>(b->GetData()),
                                                                        b->GetSize())))
             : "none";
}

void Segment(std::ostringstream& out, lmSceneSegment* s)
{
    out << " segment " << s->x << "," << s->y << " windows " << s->windowCount << " counts " << s->filthCount << " "
        << s->enemyCount << " " << s->tileEdgeCount << " " << s->filthBlockCount << "\n";
    const lmImmutableSceneSegment* store = s->InternalGet();
    out << "  store " << store->version << store->tilesChanged << store->filthChanged;
    for (const auto& e : store->recentChanges)
        out << " " << e.first << "=" << e.second;
    for (const auto& e : store->filthChanges)
        out << " change " << e.first << ":" << int(e.second.oldKind) << ">" << int(e.second.newKind);
    out << "\n";
    const size_t cells = size_t(s->side) * s->side;
    // A layer without storage is passed over, as are tiles equal to a default one, so a missing
    // layer and one of default tiles give the same text.
    for (unsigned l = 0; l < store->layerCount; ++l) {
        for (size_t i = 0; store->Layer(l) && i < cells; ++i) {
            const lmSceneTileData& t = store->Layer(l)[i];
            if (t != lmSceneTileData()) {
                out << "  tile " << l << " " << i;
                // Bytes 0 to 12 are printed; a difference in byte 13 alone does not show in these
                // numbers. The cast to int prints numbers where a byte type would print
                // characters.
                for (int b = 0; b < 13; ++b)
                    out << " " << int(t.bytes[b]);
                out << "\n";
            }
        }
    }
    for (size_t i = 0; store->filth && i < cells; ++i) {
        const lmSceneTileFilth& f = store->filth[i];
        if (f.GetSides())
            out << "  filth " << i << " " << f.GetSides() << " " << int(f.bytes[10]) << "\n";
    }
    for (const lmSceneProp* p : s->Props())
        out << "  prop " << p->uid << " " << p->x << " " << p->y << " " << p->propIndex << " " << p->segmentX << ","
            << p->segmentY << "\n";
    // The last digit is 1 when the entity points back to the segment that lists it, so a link lost
    // in one of two games shows up as a difference.
    for (const lmEntity* e : s->Entities())
        out << "  entity " << e->GetUid() << " " << e->GetPosition().x << " " << e->GetPosition().y << " "
            << e->streamState << " " << e->GetStreamPersist() << (e->segment == s) << "\n";
}

// A region is compared by its own fields, the blobs it keeps for its 16 by 16 segments and the
// segments loaded from it. Empty cells are left out, but those present are printed with their
// place, so a blob or segment in the wrong cell changes the text.
void Region(std::ostringstream& out, const char* what, const lmSceneRegion* r)
{
    out << " " << what << " " << r->x << "," << r->y << " dirty " << r->dirty << " backdrop "
        << Buffer(r->GetBackdropBlob()) << "\n";
    for (int sy = 0; sy < 16; ++sy)
        for (int sx = 0; sx < 16; ++sx)
            if (const lmImmutableRefBuffer* b = r->GetSegmentBlob(sx, sy))
                out << "  blob " << sx << "," << sy << " " << Buffer(b) << "\n";
    for (size_t i = 0; i < r->LoadedSegments().size(); ++i)
        if (const lmSceneSegment* s = r->LoadedSegments()[i])
            out << "  loaded " << i << " " << s->x << "," << s->y << "\n";
}

// Everything the scene's records carry, as text.
std::string Describe(lmScene* scene)
{
    std::ostringstream out;
    out << "scene " << scene->GetLevelName() << " kind " << scene->locationKind << " uids " << scene->nextEntityUid
        << " " << scene->nextPropUid << " layers " << scene->GetLayerCount() << " totals "
        << scene->GetRunningFilthTotal() << " " << scene->GetRunningFilthBlockTotal() << "\n";
    for (int i = 0; i < scene->GetCameraCount(); ++i)
        out << " camera " << scene->GetCamera(i).x << " " << scene->GetCamera(i).y << "\n";
    for (const lmEntity* e : scene->GetGlobalEntities())
        out << " global " << e->GetUid() << " " << e->GetPosition().x << " " << e->global << "\n";
    for (const lmEntity* e : scene->GetPendingEntities())
        out << " pending " << e->GetUid() << " " << e->streamState << "\n";
    for (const auto& e : scene->GetUidMap())
        out << " uid " << e.first << " " << e.second->GetPosition().x << "\n";
    // An empty slot is written as type 99 with left 0 rather than skipped: a shape that moved to
    // another slot could otherwise go unseen.
    for (const lmCollisionShape* shape : scene->GetCollisionRegion()->Slots())
        out << " shape " << (shape ? shape->collisionType : 99) << " " << (shape ? shape->rectangle.left : 0) << "\n";

    lmSceneStreaming* streaming = scene->GetStreaming();
    lmSegmentMap& map = streaming->GetMap();
    out << "windows " << map.GetStreamWidth() << " " << map.GetWindowSide() << " step " << streaming->GetStepWindow()
        << "\n";
    for (const auto& c : map.GetCentres())
        out << " centre " << c.first << "," << c.second << "\n";
    for (unsigned w = 0; w < map.GetWindowCount(); ++w)
        for (unsigned i = 0; i < map.CellCount(w); ++i)
            if (lmSceneSegment* s = map.Cell(w, i)) {
                out << " cell " << w << " " << i;
                Segment(out, s);
            }
    // Segments that have left the windows are not found by the loop above, yet may still list
    // entities, so they are written in full as well.
    for (lmSceneSegment* s : streaming->GetPendingUnload()) {
        out << " queued";
        Segment(out, s);
    }
    lmSceneRegionManager* manager = streaming->GetRegionManager();
    out << "hash " << manager->GetCurrentHash() << " " << manager->GetOriginalHash() << "\n";
    for (const auto& e : manager->Regions())
        Region(out, "base", e.second);
    for (const auto& e : manager->Diffs()) {
        out << " diff " << e.first << " " << Buffer(e.second.compressed) << "\n";
        if (e.second.expanded)
            Region(out, "expanded", e.second.expanded);
    }

    const lmSceneReplay* replay = scene->GetReplay();
    // The saved form of the whole recording is folded into one hash: a mismatch tells that the
    // recordings differ, not where.
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> record = replay->SaveToBinary(&size);
    out << "replay " << replay->GetCurrentFrame() << " " << replay->GetFrameCount() << " "
        << replay->GetState(0).x_intent << " record "
        << std::hash<std::string>()(std::string(reinterpret_cast<const char*>(record.get()), size)) << "\n";
    for (unsigned c = 0; c < 11; ++c) {
        const lmSceneReplayIntent& in = replay->GetIntent(c, 0);
        out << " channel " << c << " " << int(in.last) << " " << int(in.run) << " " << in.stream.GetIndex() << "\n";
    }
    return out.str();
}

} // namespace

class SceneRoundTrip : public SceneStateHost {
protected:
    // SetUp calls this after the object is complete, so the override is reached and the level
    // script is compiled into the same module as SceneGame()'s types, which it uses.
    std::string ExtraGame() override { return kLevelGame; }

    // Saves and loads in script, through round_trip, rather than by the C++ calls. The result
    // carries a reference that the caller releases; it is null when the script did not finish.
    asIScriptObject* RoundTrip(asIScriptObject* root)
    {
        asIScriptFunction* f = module->GetFunctionByName("round_trip");
        return CallWith(f, root);
    }
    void Step(asIScriptObject* root, int frame)
    {
        asIScriptFunction* f = module->GetFunctionByName("step");
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        context->SetArgObject(0, root);
        context->SetArgDWord(1, asDWORD(frame));
        ASSERT_EQ(asEXECUTION_FINISHED, context->Execute());
        context->Unprepare();
    }

private:
    asIScriptObject* CallWith(asIScriptFunction* f, asIScriptObject* argument)
    {
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        context->SetArgObject(0, argument);
        testing::internal::CaptureStdout();
        const int r = context->Execute();
        testing::internal::GetCapturedStdout();
        asIScriptObject* out = r == asEXECUTION_FINISHED ? static_cast<asIScriptObject*>(context->GetReturnObject())
                                                         : nullptr;
        // The context owns the returned object until it is unprepared, so the reference is taken
        // before that; the other way round the root could already be freed.
        if (out)
            out->AddRef();
        context->Unprepare();
        return out;
    }
};

// Compares the two games as text at the start and again after 60 equal frames. The second
// comparison can find what the first cannot: a value that Describe does not print but that play
// depends on may make the games drift apart.
TEST_F(SceneRoundTrip, AGameOnAStreamedLevelComesBackAndGoesOnAlike)
{
    for (int round = 0; round < 2; ++round) {
        // The count is taken before the game is made and compared in the second round only, so
        // blocks that the first round makes once and the host keeps do not count as left behind.
        const long before = LiveScriptBlocks();
        asIScriptObject* game = Make("make_level");
        ASSERT_NE(nullptr, game);
        lmScene* scene = Held<lmScene>(game, 0);
        const auto& queued = scene->GetStreaming()->GetPendingUnload();
        // A guard on the fixture: without an entity in a queued segment, the comparison below
        // would pass without testing that case.
        ASSERT_TRUE(std::any_of(queued.begin(), queued.end(), [](lmSceneSegment* s) { return !s->Entities().empty(); }))
            << "an entity is filed in a segment waiting to be unloaded";

        asIScriptObject* restored = RoundTrip(game);
        ASSERT_NE(nullptr, restored);
        lmScene* copy = Held<lmScene>(restored, 0);
        ASSERT_NE(scene, copy);
        const std::string described = Describe(scene);
        EXPECT_EQ(described, Describe(copy));
        EXPECT_EQ(2, copy->locationKind);
        // Text cannot show identity. The hero handle and the restored scene's first global entity
        // must lead to the same script object, and the shape must point to that entity, not to a
        // second copy.
        EXPECT_EQ(Held<asIScriptObject>(restored, 1), copy->GetGlobalEntities().at(0)->GetScriptObject());
        EXPECT_EQ(copy->GetGlobalEntities().at(0), Held<lmCollisionShape>(restored, 2)->GetEntityObject());

        // The camera comes back over the queued segments; filth, the hero
        // and the replay move on.
        for (int f = 0; f < 60; ++f) {
            Step(game, f);
            Step(restored, f);
        }
        EXPECT_EQ(Describe(scene), Describe(copy)) << "after 60 frames";
        // Shows that the frames changed something; if they had no effect, the equality above would
        // prove nothing.
        EXPECT_NE(described, Describe(scene));

        // Both roots are let go before collecting: an entity and its lm_entity refer to each
        // other, a cycle that reference counts alone do not free.
        game->Release();
        restored->Release();
        CollectAll();
        if (round == 1) {
            EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
        }
    }
}

// The hero is both filed and queued when the state is written. Bringing back both places would
// have the queue file it next to itself, so the check processes the queue first and then counts
// one prepared element.
TEST_F(SceneRoundTrip, AnEntityQueuedAgainWhileFiledComesBackQueuedOnce)
{
    asIScriptObject* game = Make("make_queued_again");
    ASSERT_NE(nullptr, game);
    asIScriptObject* restored = RoundTrip(game);
    ASSERT_NE(nullptr, restored);
    EXPECT_EQ("", Check(restored, "check_filed_once"));
    EXPECT_EQ("", Check(game, "check_filed_once"));
    game->Release();
    restored->Release();
    CollectAll();
}
