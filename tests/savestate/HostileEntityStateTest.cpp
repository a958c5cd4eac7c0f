// Entities in states that script calls make, and in states that no sequence
// of script calls makes. The first load, play on (process_pending, a
// collection), save and load again; the others are made from the first by
// hand, written by our own writer, and refused with their lines, since a
// game restored from one would refuse its own later saves.
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "fuzz/SaveStateFuzzHost.h"
#include "tests/savestate/EntityFrames.h"
#include "tests/savestate/LiveBlocks.h"
#include "tests/savestate/SceneStateSupport.h"
#include "tests/support/StatePlaysOn.h"
#include "tests/support/TestEnvironment.h"

#include <scriptarray/scriptarray.h>
#include <scriptdictionary/scriptdictionary.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace twsave;

namespace {

// The states script calls make, and those made from them.
const char* const kFrames = R"(
serializable@ make_queued_here_then_there() {
  Frame@ f = queued();
  f.other.add_entity_streaming(at(f, 0), true);
  f.other.add_entity_streaming(at(f, 1), false);
  return f; }
serializable@ make_queued_there_while_filed_here() {
  Frame@ f = filed();
  f.other.add_entity_streaming(at(f, 0), true);
  f.other.add_entity_streaming(at(f, 1), false);
  return f; }
serializable@ make_global_here_then_queued_there() {
  Frame@ f = global(); f.other.add_entity_streaming(at(f, 0), true); return f; }
serializable@ make_global_then_filed() {
  Frame@ f = global();
  f.scene.add_entity_streaming(at(f, 0), true);
  f.scene.process_pending();
  return f; }
serializable@ make_removed_there_after_moving() {
  Frame@ f = moved_while_filed(); f.other.remove_entity(at(f, 0)); return f; }
serializable@ make_removed_then_queued_again() {
  Frame@ f = removed_while_filed(); f.scene.add_entity_streaming(at(f, 0), true); return f; }
serializable@ make_queued_after_unloading() {
  Frame@ f = filed();
  camera c = f.scene.get_camera(0); c.x = far; f.scene.set_camera(0, c); f.scene.update();
  f.scene.process_pending();
  return f; }
serializable@ make_lost_then_removed() { Frame@ f = lost(); f.scene.remove_entity(at(f, 0)); return f; }
)";

// A segment's and a scene's lists, changed by hand as no script call would.
std::vector<lmEntity*>& Listed(lmSceneSegment* s)
{
    return const_cast<std::vector<lmEntity*>&>(s->Entities());
}
std::vector<lmEntity*>& Queued(lmScene* s)
{
    return const_cast<std::vector<lmEntity*>&>(s->GetPendingEntities());
}
void List(std::vector<lmEntity*>& list, lmEntity* e)
{
    e->AddRef();
    list.push_back(e);
}
void Unlist(std::vector<lmEntity*>& list, lmEntity* e)
{
    const auto at = std::find(list.begin(), list.end(), e);
    if (at != list.end()) {
        list.erase(at);
        e->Release();
    }
}

struct Frame {
    lmScene* scene;
    lmScene* other;
    std::vector<lmEntity*> entities;

    explicit Frame(asIScriptObject* root)
    {
        scene = *static_cast<lmScene**>(root->GetAddressOfProperty(0));
        other = *static_cast<lmScene**>(root->GetAddressOfProperty(1));
        auto* list = static_cast<CScriptArray*>(root->GetAddressOfProperty(2));
        for (asUINT i = 0; i < list->GetSize(); ++i) {
            auto* object = *static_cast<asIScriptObject**>(list->At(i));
            entities.push_back(*static_cast<lmEntity**>(object->GetAddressOfProperty(0)));
        }
    }
    // The loaded segment at (x, y) of a scene.
    static lmSceneSegment* Segment(lmScene* s, int x, int y) { return s->GetStreaming()->GetSegment(x, y); }
};

class HostileEntityStates : public SceneStateHost {
protected:
    std::string ExtraGame() override { return std::string(kEntityFrames) + kFrames; }
};

} // namespace

// Each state is saved, loaded and played on; the source, played on itself,
// saves a state that loads too.
TEST_F(HostileEntityStates, EveryStateScriptCallsMakeLoadsAndSavesAgainOncePlayedOn)
{
    const char* const makers[] = {"make_global",
                                  "make_filed",
                                  "make_queued",
                                  "make_removed_while_filed",
                                  "make_moved_while_filed",
                                  "make_lost",
                                  "make_queued_here_then_there",
                                  "make_queued_there_while_filed_here",
                                  "make_global_here_then_queued_there",
                                  "make_global_then_filed",
                                  "make_removed_there_after_moving",
                                  "make_removed_then_queued_again",
                                  "make_queued_after_unloading",
                                  "make_lost_then_removed"};
    for (const char* maker : makers) {
        SCOPED_TRACE(maker);
        asIScriptObject* source = MakeQuietly(maker);
        ASSERT_NE(nullptr, source);
        const std::string state = Save(source);
        ASSERT_FALSE(state.empty());
        EXPECT_EQ("", twtest::StatePlaysOn(engine, state));
        Frame frame(source);
        testing::internal::CaptureStdout();
        frame.scene->ProcessPending();
        frame.other->ProcessPending();
        testing::internal::GetCapturedStdout();
        CollectAll();
        EXPECT_EQ("", twtest::StatePlaysOn(engine, Save(source))) << "the source, played on";
        std::string printed;
        asIScriptObject* loaded = Load(state, &printed);
        EXPECT_NE(nullptr, loaded) << printed;
        if (loaded)
            loaded->Release();
        source->Release();
        CollectAll();
    }
}

// States made from those of script calls by changing what an entity names
// or which lists hold it; the change is undone before the frame goes.
TEST_F(HostileEntityStates, StatesNoScriptCallsMakeAreRefusedWithTheirLines)
{
    using Change = std::function<void(Frame&, bool undo)>;
    struct Row {
        const char* what;
        const char* maker;
        Change change;
        std::string printed;
    };
    const std::string kFinal = "finlization failed\n";
    auto refused = [&](const char* line) { return std::string("Save state refused: ") + line + "\n" + kFinal; };

    // The entity names the segment (x, y) of a scene, which lists it.
    auto nameAndList = [](lmEntity* e, lmScene* s, int x, int y, bool undo) {
        lmSceneSegment* segment = Frame::Segment(s, x, y);
        if (undo) {
            Unlist(Listed(segment), e);
            e->segment = nullptr;
        } else {
            List(Listed(segment), e);
            e->segment = segment;
        }
    };
    const std::vector<Row> rows = {
        // As a player could make it of a state of the demo: entities queued
        // to be filed in one scene, named and listed by a segment of another.
        {"queued to be filed, in a segment of another scene", "make_queued",
         [&](Frame& f, bool undo) {
             for (lmEntity* e : f.entities)
                 nameAndList(e, f.other, 0, 0, undo);
         },
         refused("an entity queued to be filed names a segment")},
        {"queued to be filed, in a segment of its scene", "make_queued",
         [&](Frame& f, bool undo) { nameAndList(f.entities[0], f.scene, 0, 0, undo); },
         refused("an entity queued to be filed names a segment")},
        {"not filed, in a segment of its scene", "make_global",
         [&](Frame& f, bool undo) { nameAndList(f.entities[0], f.scene, 0, 0, undo); },
         refused("an entity that is not filed names a segment")},
        {"filed in no segment", "make_lost",
         [](Frame& f, bool undo) { f.entities[0]->streamState = undo ? lmEntity::kQueuedAdd : lmEntity::kFiled; },
         refused("a filed entity names no segment of its scene")},
        {"filed, naming no scene", "make_filed",
         [](Frame& f, bool undo) { f.entities[1]->scene = undo ? f.scene : nullptr; },
         refused("a filed entity names no segment of its scene")},
        {"filed in a segment of another scene", "make_filed",
         [&](Frame& f, bool undo) {
             lmEntity* e = f.entities[0];
             lmSceneSegment* own = Frame::Segment(f.scene, 0, 0);
             if (undo) {
                 nameAndList(e, f.other, 0, 0, true);
                 List(Listed(own), e);
                 e->segment = own;
             } else {
                 Unlist(Listed(own), e);
                 nameAndList(e, f.other, 0, 0, false);
             }
             e->streamState = lmEntity::kFiled;
         },
         refused("a filed entity names no segment of its scene")},
        {"listed by a second segment", "make_filed",
         [](Frame& f, bool undo) {
             lmSceneSegment* second = Frame::Segment(f.scene, 1, 1);
             undo ? Unlist(Listed(second), f.entities[0]) : List(Listed(second), f.entities[0]);
         },
         refused("an entity is listed by a segment it is not filed in")},
        {"listed by a segment of another scene too", "make_filed",
         [](Frame& f, bool undo) {
             lmSceneSegment* second = Frame::Segment(f.other, 0, 0);
             undo ? Unlist(Listed(second), f.entities[0]) : List(Listed(second), f.entities[0]);
         },
         refused("an entity is listed by a segment it is not filed in")},
        {"listed twice by its segment", "make_filed",
         [](Frame& f, bool undo) {
             lmSceneSegment* own = Frame::Segment(f.scene, 0, 0);
             undo ? Unlist(Listed(own), f.entities[0]) : List(Listed(own), f.entities[0]);
         },
         refused("an entity is listed twice by its segment")},
        {"queued for removal from a segment, by no queue of its scene", "make_removed_while_filed",
         [](Frame& f, bool undo) {
             undo ? List(Queued(f.scene), f.entities[0]) : Unlist(Queued(f.scene), f.entities[0]);
         },
         refused("an entity queued for removal from a segment is not in its scene's queue")},
        {"queued for removal, naming a scene that only queues it", "make_removed_while_filed",
         [](Frame& f, bool undo) { f.entities[1]->scene = undo ? nullptr : f.scene; },
         refused("an entity that is not streamed names a scene whose global list does not hold it")},
        {"not filed, naming a scene that only maps its uid", "make_lost",
         [](Frame& f, bool undo) { f.entities[0]->streamState = undo ? lmEntity::kQueuedAdd : lmEntity::kNotFiled; },
         refused("an entity that is not streamed names a scene whose global list does not hold it")},
        {"filed in a backdrop segment", "make_filed",
         [](Frame& f, bool undo) {
             lmEntity* e = f.entities[0];
             lmSceneSegment* own = Frame::Segment(f.scene, 0, 0);
             lmSceneSegment* backdrop = f.scene->GetStreaming()->GetRegion(0, 0, false)->GetBackdropSegment();
             Unlist(Listed(undo ? backdrop : own), e);
             List(Listed(undo ? own : backdrop), e);
             e->segment = undo ? own : backdrop;
         },
         "Save state refused: a backdrop segment lists an entity\n" + kFinal},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            asIScriptObject* source = MakeQuietly(row.maker);
            ASSERT_NE(nullptr, source);
            Frame frame(source);
            row.change(frame, false);
            const std::string state = Save(source);
            row.change(frame, true);
            source->Release();
            CollectAll();
            ASSERT_FALSE(state.empty());

            const long before = LiveScriptBlocks();
            std::string printed;
            asIScriptObject* root = Load(state, &printed);
            EXPECT_EQ(nullptr, root);
            EXPECT_EQ(row.printed, printed);
            if (root)
                root->Release();
            EXPECT_EQ("", twtest::StatePlaysOn(engine, state));
            CollectAll();
            if (round == 1) {
                EXPECT_EQ(before, LiveScriptBlocks()) << "blocks left behind";
            }
        }
    }
}

namespace {

// The save-state fuzz target's game, and the frames of entity states made in
// it: two streamed scenes and walkers, kept in a node's dictionary.
const char* const kSeedFrames = R"(
lm_scene@ seed_streamed(const string &in name) {
  lm_scene@ s = lm_scene(20, 1, name, null);
  s.set_stream_sizes(4, 4);
  s.update();
  return s; }
Node@ seed_frame() {
  Node n; n.dict.set('scene', @seed_streamed('seeds')); n.dict.set('other', @seed_streamed('others')); return n; }
lm_scene@ scene_of(Node@ n, const string &in key) { lm_scene@ s; n.dict.get(key, @s); return s; }
lm_entity@ seed_walker(Node@ n, float x, float y) {
  walker w; w.x = x; w.y = y; w.kind = n.ints.length(); n.ints.insertLast(w.kind);
  n.dict.set('walker ' + w.kind, @w); return w.self; }
lm_entity@ walker_of(Node@ n, uint i) { walker@ w; n.dict.get('walker ' + i, @w); return w.self; }
Node@ seed_queued() {
  Node@ n = seed_frame();
  scene_of(n, 'scene').add_entity_streaming(seed_walker(n, 100, 100), true);
  scene_of(n, 'scene').add_entity_streaming(seed_walker(n, 900, 100), false);
  return n; }
Node@ seed_filed() { Node@ n = seed_queued(); scene_of(n, 'scene').process_pending(); return n; }
serializable@ make_entity_queued() { return seed_queued(); }
serializable@ make_entity_filed() { return seed_filed(); }
serializable@ make_entity_removed_while_filed() {
  Node@ n = seed_filed();
  scene_of(n, 'scene').remove_entity(walker_of(n, 0));
  scene_of(n, 'scene').remove_entity(walker_of(n, 1));
  return n; }
serializable@ make_entity_moved_while_filed() {
  Node@ n = seed_filed();
  scene_of(n, 'other').add_entity(walker_of(n, 0));
  scene_of(n, 'other').add_entity_streaming(walker_of(n, 1), true);
  return n; }
serializable@ make_entity_lost() {
  Node@ n = seed_frame();
  scene_of(n, 'scene').add_entity_streaming(seed_walker(n, 20 * 768, 0), true);
  scene_of(n, 'scene').add_entity(seed_walker(n, 100, 100));
  scene_of(n, 'scene').process_pending();
  return n; }
)";

} // namespace

// The save-state fuzz target's seeds of entity states, made here in its own
// game, byte for byte: states script calls make, each loading and playing
// on, and the state of queued entities named and listed by another scene's
// segment, refused. With TW_WRITE_FUZZ_SEEDS set the test writes them into
// fuzz/corpus instead.
class EntitySeeds : public SaveStateHost {
protected:
    void SetUp() override
    {
        SaveStateHost::SetUp();
        ASSERT_TRUE(BuildGame(std::string(twfuzz::SaveStateScript()) + kSeedFrames));
    }

    // An object the node's dictionary holds under a key.
    template <typename T>
    T* Kept(asIScriptObject* node, const char* key, const char* declaration)
    {
        for (asUINT i = 0; i < node->GetPropertyCount(); ++i) {
            if (std::string(node->GetPropertyName(i)) != "dict")
                continue;
            auto* dict = static_cast<CScriptDictionary*>(node->GetAddressOfProperty(i));
            void* object = nullptr;
            dict->Get(key, &object, module->GetTypeIdByDecl(declaration));
            if (object)
                engine->ReleaseScriptObject(object, module->GetTypeInfoByDecl(declaration));
            return static_cast<T*>(object);
        }
        return nullptr;
    }
};

TEST_F(EntitySeeds, AreTheStatesOfTheseTests)
{
    ASSERT_EQ(int(host->saveStateTypeIndex.types.size()) - 1, PositionOf("walker"))
        << "the walker sorts last, leaving the other seeds' types where they were";
    std::vector<FuzzSeed> seeds;
    for (const char* maker : {"entity_queued", "entity_filed", "entity_removed_while_filed",
                              "entity_moved_while_filed", "entity_lost"}) {
        asIScriptObject* made = Make((std::string("make_") + maker).c_str());
        ASSERT_NE(nullptr, made) << maker;
        seeds.push_back({maker, Save(made), ""});
        made->Release();
        CollectAll();
    }
    // As a player could make it of a state of the demo: the queued entities
    // named and listed by a segment of another scene.
    asIScriptObject* queued = MakeQuietly("make_entity_queued");
    ASSERT_NE(nullptr, queued);
    lmScene* other = Kept<lmScene>(queued, "other", "lm_scene@");
    ASSERT_NE(nullptr, other);
    lmSceneSegment* segment = Frame::Segment(other, 0, 0);
    std::vector<lmEntity*> entities;
    for (const char* key : {"walker 0", "walker 1"}) {
        auto* walker = Kept<asIScriptObject>(queued, key, "walker@");
        ASSERT_NE(nullptr, walker);
        entities.push_back(*static_cast<lmEntity**>(walker->GetAddressOfProperty(0)));
    }
    for (lmEntity* e : entities) {
        List(Listed(segment), e);
        e->segment = segment;
    }
    seeds.push_back({"entity_queued_in_another_scenes_segment", Save(queued),
                     "Save state refused: an entity queued to be filed names a segment\nfinlization failed\n"});
    for (lmEntity* e : entities) {
        Unlist(Listed(segment), e);
        e->segment = nullptr;
    }
    queued->Release();
    CollectAll();

    // Found by the fuzz target from these seeds and kept as it found it: the
    // filed state with one window cell naming a segment of another cell,
    // which the segment's own cell holds too. Refused, and its streaming
    // state let go without freeing that segment twice.
    {
        SCOPED_TRACE("entity_filed_segment_in_two_window_cells");
        bool ok = false;
        const std::string found = twtest::ReadFile(FuzzSeedFolder() + "entity_filed_segment_in_two_window_cells", &ok);
        ASSERT_TRUE(ok);
        std::string printed;
        EXPECT_EQ(nullptr, Load(found, &printed));
        EXPECT_EQ("Save state refused: a segment in a window cell that is not its own\nfinlization failed\n", printed);
        CollectAll();
    }
    CheckFuzzSeeds(seeds);
}
