// An entity names its scene just while the scene holds it: in its global
// list, its pending queue, its uid map or one of its segments. Each row
// leaves an entity as a script's calls do and lets the scene decide whether
// it still holds it (an entity queued where no segment is, or one whose uid
// another took); in a scene restored from a save state or a fork too.
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>

using namespace twscene;

namespace {

const char* const kPlaces = R"(
class place : serializable { lm_scene@ scene; entity@ e; }
lm_scene@ level() { lm_scene@ s = lm_scene(20, 1, 'level', null); s.set_stream_sizes(4, 4); s.update(); return s; }
// The 4 x 4 windows round segment 0 load nothing there or next to it.
const float far = 20 * 768;
place@ at(float x, float y) { place p; @p.scene = level(); @p.e = entity(); p.e.x = x; p.e.y = y; return p; }
// Queued where no segment takes it: process_pending lets it go unless the
// scene holds it otherwise.
place@ lose(place@ p) { p.e.x = far; p.scene.add_entity_streaming(p.e.self, false); p.scene.process_pending(); return p; }
// Another scene's first persistent entity takes uid 11, as this scene's
// first does; it is then queued to this scene.
void take_first_uid(lm_scene@ s) {
  lm_scene@ elsewhere = level(); entity taker; taker.x = 100; taker.y = 100;
  elsewhere.add_entity_streaming(taker.self, true); s.add_entity_streaming(taker.self, true); }

place@ global_then_lost() { place@ p = at(100, 100); p.scene.add_entity(p.e.self); return lose(p); }
place@ removed_from_the_global_list_then_lost() {
  place@ p = at(100, 100); p.scene.add_entity(p.e.self); p.scene.remove_entity(p.e.self); p.scene.process_pending();
  return lose(p); }
place@ lost() { return lose(at(100, 100)); }
place@ queued_then_its_uid_taken() {
  place@ p = at(100, 100); p.scene.add_entity_streaming(p.e.self, true); take_first_uid(p.scene); return p; }
place@ lost_kept_by_its_uid() {
  place@ p = at(far, 0); p.scene.add_entity_streaming(p.e.self, true); p.scene.process_pending(); return p; }
place@ lost_then_its_uid_taken() { place@ p = lost_kept_by_its_uid(); take_first_uid(p.scene); return p; }
place@ filed_then_its_uid_taken() {
  place@ p = at(100, 100); p.scene.add_entity_streaming(p.e.self, true); p.scene.process_pending();
  take_first_uid(p.scene); return p; }
place@ removed_while_filed() {
  place@ p = at(100, 100); p.scene.add_entity_streaming(p.e.self, true); p.scene.process_pending();
  p.scene.remove_entity(p.e.self); return p; }
place@ removed_while_filed_then_lost() {
  place@ p = removed_while_filed(); p.scene.process_pending(); return lose(p); }
place@ queued_at_a_reload_then_lost() {
  place@ p = at(100, 100); p.scene.add_entity_streaming(p.e.self, true); p.scene.reload_level(null);
  p.scene.process_pending(); return lose(p); }
place@ global_restored_then_lost() {
  place@ p = at(100, 100); p.scene.add_entity(p.e.self);
  return lose(cast<place>(deserialize_object(serialize_object(p)))); }
place@ global_forked_then_lost() {
  place@ p = at(100, 100); p.scene.add_entity(p.e.self); return lose(cast<place>(fork_object(p))); }
)";

// In the scene's own lists or uid map, walked.
bool Listed(const lmScene* scene, const lmEntity* e)
{
    auto in = [e](const std::vector<lmEntity*>& list) { return std::find(list.begin(), list.end(), e) != list.end(); };
    const auto& uids = scene->GetUidMap();
    return in(scene->GetGlobalEntities()) || in(scene->GetPendingEntities()) ||
           std::any_of(uids.begin(), uids.end(), [e](const auto& entry) { return entry.second == e; });
}

class EntityHolders : public SceneHost {
protected:
    std::string ExtraScript() override { return kPlaces; }

    void TearDown() override
    {
        if (context)
            context->Release();
        SceneHost::TearDown();
    }

    // Runs "place@ <name>()"; the place stays the context's until the next
    // call.
    asIScriptObject* Place(const std::string& name)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByDecl(("place@ " + name + "()").c_str());
        if (!f) {
            ADD_FAILURE() << "no " << name;
            return nullptr;
        }
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        const int r = context->Execute();
        if (r != asEXECUTION_FINISHED) {
            ADD_FAILURE() << name << " ended with " << r;
            return nullptr;
        }
        return static_cast<asIScriptObject*>(context->GetReturnObject());
    }

    asIScriptContext* context = nullptr;
};

TEST_F(EntityHolders, AnEntityNamesItsSceneJustWhileTheSceneHoldsIt)
{
    struct Row {
        const char* function;
        bool keeps;  // false: it names no scene (the scene may still hold it, for process_pending)
    };
    const Row rows[] = {
        {"global_then_lost", true},
        {"removed_from_the_global_list_then_lost", false},
        {"lost", false},
        {"queued_then_its_uid_taken", true},
        {"lost_kept_by_its_uid", true},
        {"lost_then_its_uid_taken", false},
        {"filed_then_its_uid_taken", true},
        {"removed_while_filed", false},
        {"removed_while_filed_then_lost", false},
        {"queued_at_a_reload_then_lost", false},
        {"global_restored_then_lost", true},
        {"global_forked_then_lost", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.function);
        asIScriptObject* place = nullptr;
        CaptureDebug([&] { place = Place(row.function); });
        ASSERT_NE(nullptr, place);
        lmScene* scene = *static_cast<lmScene**>(place->GetAddressOfProperty(0));
        auto* object = *static_cast<asIScriptObject**>(place->GetAddressOfProperty(1));
        const lmEntity* e = *static_cast<lmEntity**>(object->GetAddressOfProperty(0));
        EXPECT_EQ(row.keeps ? scene : nullptr, e->scene);
        if (e->scene) {
            const bool filed = e->segment && e->segment->scene == scene;
            EXPECT_TRUE(Listed(scene, e) || filed) << "the scene holds it";
        }
        EXPECT_EQ(Listed(scene, e), scene->Holds(e)) << "as its lists have it";
        context->Unprepare();
        engine->GarbageCollect(asGC_FULL_CYCLE);
    }
}

// A scene that goes leaves no count of its own on the entities it held, so
// that a scene made later in its place does not find them held.
TEST_F(EntityHolders, AGoneSceneLeavesNoCountBehind)
{
    lmScene* scene = NewStreamedScene(host);
    lmEntity* global = NewEntity(100, 100);
    lmEntity* queued = NewEntity(100, 100);
    lmEntity* mapped = NewEntity(20 * 768, 0);
    scene->AddEntity(global);
    scene->AddEntityStreaming(mapped, true);
    CaptureDebug([&] { scene->ProcessPending(); });
    scene->AddEntityStreaming(queued, false);
    scene->AddEntityStreaming(queued, false);
    for (const lmEntity* e : {global, queued, mapped})
        ASSERT_TRUE(scene->Holds(e));
    const lmScene* gone = scene;
    scene->Release();
    for (const lmEntity* e : {global, queued, mapped}) {
        EXPECT_EQ(nullptr, e->scene);
        EXPECT_FALSE(e->IsHeldBy(gone));
    }
    for (lmEntity* e : {global, queued, mapped})
        e->Release();
}

} // namespace
