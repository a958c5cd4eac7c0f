// The states an entity can be left in by a frame's script calls, between two
// process_pending calls: each saved and loaded, and forked, from game scripts.
// The copies hold what the source holds (the entities with their scenes and
// segments, the scenes' lists and uid maps, which scenes hold each entity,
// the segments' lists), and once process_pending has run on the source and on
// each copy, they still do.
#include "scene/lmEntity.h"
#include "scene/lmScene.h"
#include "streaming/lmSceneSegment.h"
#include "streaming/lmSceneStreaming.h"
#include "tests/savestate/EntityFrames.h"
#include "tests/savestate/SceneStateSupport.h"

#include <scriptarray/scriptarray.h>

#include <set>
#include <sstream>

using namespace twsave;

namespace {

// The states a frame can leave, each made by its function.
const char* const kFrames = R"(
// The other scene's first persistent entities take uids 11 and 12 too, and
// are then queued to this scene: they take the uids of one filed here and
// of one no segment took.
serializable@ make_uid_taken() {
  Frame@ f = frame();
  f.scene.add_entity_streaming(add(f, 100, 100), true);
  f.scene.add_entity_streaming(add(f, far, 0), true);
  f.scene.process_pending();
  lm_entity@ first = add(f, 200, 200);
  lm_entity@ second = add(f, 300, 200);
  f.other.add_entity_streaming(first, true);
  f.other.add_entity_streaming(second, true);
  f.scene.add_entity_streaming(first, true);
  f.scene.add_entity_streaming(second, true);
  return f; }
serializable@ make_queued_where_no_segment_is() {
  Frame@ f = frame();
  f.scene.add_entity_streaming(add(f, far, 0), true);
  f.scene.add_entity_streaming(add(f, far, 100), false);
  return f; }
serializable@ make_waiting_to_unload() {
  Frame@ f = filed();
  camera c = f.scene.get_camera(0); c.x = far; f.scene.set_camera(0, c); f.scene.update();
  return f; }

void settle(serializable@ r) {
  Frame@ f = cast<Frame>(r); f.scene.process_pending(); f.other.process_pending(); }
)";

// A handle member is stored as a pointer, so the property's address is a pointer to that pointer.
// No reference is added: the result is good only while the frame lives.
template <typename T>
T* Held(asIScriptObject* root, asUINT property)
{
    return *static_cast<T**>(root->GetAddressOfProperty(property));
}

// The entity's kind: the property after its handle to itself.
unsigned KindOf(const lmEntity* e)
{
    asIScriptObject* o = e ? e->GetScriptObject() : nullptr;
    // 99 stands for no entity or one without a script object. It cannot be mistaken for a kind, as
    // kinds count up from 0 and the frames make only a few entities.
    return o ? *static_cast<unsigned*>(o->GetAddressOfProperty(1)) : 99;
}

// What the frame holds, with objects named by their place in it, so that a
// copy reads the same as its source.
std::string Describe(asIScriptObject* frame)
{
    // The indexes follow Frame's declaration: scene 0, other 1, entities 2.
    const lmScene* scenes[2] = {Held<lmScene>(frame, 0), Held<lmScene>(frame, 1)};
    // Pointers differ between a source and its copy, so scenes are named by their role. A copy
    // that still refers to its source's scene reads as "a scene elsewhere" and fails the
    // comparison.
    auto name = [&](const lmScene* s) {
        return s == scenes[0] ? "scene" : s == scenes[1] ? "other" : s ? "a scene elsewhere" : "no scene";
    };
    std::ostringstream out;
    for (const lmScene* scene : scenes) {
        out << name(scene) << ":";
        for (const lmEntity* e : scene->GetGlobalEntities())
            out << " global " << KindOf(e);
        // The stream state is printed too, since it tells apart entities that wait in the same
        // list for different things.
        for (const lmEntity* e : scene->GetPendingEntities())
            out << " queued " << KindOf(e) << " state " << e->streamState;
        for (const auto& entry : scene->GetUidMap())
            out << " uid " << entry.first << "=" << KindOf(entry.second);
        out << "\n";
        lmSceneStreaming* streaming = scene->GetStreaming();
        // A fresh set for each scene: a segment can be reached through more than one window, and
        // is described once.
        std::set<const lmSceneSegment*> seen;
        auto segment = [&](const lmSceneSegment* s, const char* where) {
            // The order matters: null is ruled out before the insert, and the insert comes before
            // the test for entities, so an empty segment is marked as seen but prints nothing.
            if (!s || !seen.insert(s).second || s->Entities().empty())
                return;
            // Names the segment's own scene, which should be the one whose windows were walked; a
            // copied segment with a wrong back pointer shows here.
            out << " " << where << " segment " << s->x << "," << s->y << " of " << name(s->scene) << ":";
            for (const lmEntity* e : s->Entities())
                out << " " << KindOf(e);
            out << "\n";
        };
        for (unsigned w = 0; w < streaming->GetMap().GetWindowCount(); ++w)
            for (unsigned i = 0; i < streaming->GetMap().CellCount(w); ++i)
                segment(streaming->GetMap().Cell(w, i), "loaded");
        // Comes after the windows, so a segment found in both places is printed as loaded.
        for (const lmSceneSegment* s : streaming->GetPendingUnload())
            segment(s, "leaving");
    }
    // A member array: the property is the array itself.
    auto* entities = static_cast<CScriptArray*>(frame->GetAddressOfProperty(2));
    // The scenes above show what they hold; this pass starts from the entities, so one that no
    // scene holds, as in the lost frame, is described as well.
    for (asUINT i = 0; i < entities->GetSize(); ++i) {
        // At gives the address of the element, and the element is a handle, so one more
        // dereference reaches the object. Its property 0 is the handle to the engine's entity.
        auto* object = *static_cast<asIScriptObject**>(entities->At(i));
        const lmEntity* e = *static_cast<lmEntity**>(object->GetAddressOfProperty(0));
        out << "entity " << KindOf(e) << " uid " << e->GetUid() << " state " << e->streamState << " global "
            << e->global << " persist " << e->GetStreamPersist() << " of " << name(e->scene) << " held by";
        // Both scenes are asked, whatever the entity's own scene pointer says, because the two can
        // disagree until the pending work is done.
        for (const lmScene* scene : scenes)
            if (scene->Holds(e))
                out << " " << name(scene);
        // The segment's scene is printed apart from the entity's: an entity moved while filed may
        // belong to one scene and still lie in a segment of the other.
        if (e->segment)
            out << " in segment " << e->segment->x << "," << e->segment->y << " of " << name(e->segment->scene);
        out << "\n";
    }
    return out.str();
}

class EntityStates : public SceneStateHost {
protected:
    // Joined into one script, since the makers in kFrames call frame, add and filed and use far
    // from kEntityFrames.
    std::string ExtraGame() override { return std::string(kEntityFrames) + kFrames; }

    // Runs process_pending on both scenes of one frame, first scene and then other, so that source
    // and copies are settled in the same order.
    void Settle(asIScriptObject* frame)
    {
        asIScriptFunction* f = module->GetFunctionByName("settle");
        // Created on first use and kept for later calls.
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        context->SetArgObject(0, frame);
        testing::internal::CaptureStdout();
        EXPECT_EQ(asEXECUTION_FINISHED, context->Execute());
        // Ends the capture begun above and drops the text. It has to run before the next capture,
        // as only one of stdout may be open at a time.
        testing::internal::GetCapturedStdout();
        // Lets go of the frame passed as an argument; a context left prepared could keep it alive
        // past its release.
        context->Unprepare();
    }
};

TEST_F(EntityStates, EveryStateAFrameLeavesIsSavedLoadedAndForkedAsItIs)
{
    struct Row {
        const char* what;
        const char* maker;
    };
    const Row rows[] = {
        {"global", "make_global"},
        {"filed", "make_filed"},
        {"queued to be filed", "make_queued"},
        {"queued to be filed where no segment is loaded", "make_queued_where_no_segment_is"},
        {"queued to be removed while filed", "make_removed_while_filed"},
        {"moved to another scene while filed", "make_moved_while_filed"},
        {"persistent, their uids taken by others", "make_uid_taken"},
        {"lost: no segment took them", "make_lost"},
        {"filed in a segment waiting to be unloaded", "make_waiting_to_unload"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        asIScriptObject* source = MakeQuietly(row.maker);
        ASSERT_NE(nullptr, source);
        std::string printed;
        const std::string state = Save(source, &printed);
        ASSERT_FALSE(state.empty()) << printed;
        asIScriptObject* loaded = Load(state, &printed);
        // Copies the source directly, without the saved bytes, so the two ways of copying are
        // checked independently against the same source.
        asIScriptObject* forked = lmScript::ForkGame(source);
        // Describe needs a real frame, so a missing copy is reported here and the row is left,
        // with what was made released first. The remaining rows still run.
        if (!loaded || !forked) {
            ADD_FAILURE() << (loaded ? "" : "not loaded: " + printed) << (forked ? "" : "not forked");
            for (asIScriptObject* frame : {source, loaded, forked})
                if (frame)
                    frame->Release();
            CollectAll();
            continue;
        }

        // Taken before anything is settled, as settling changes the source too.
        const std::string before = Describe(source);
        EXPECT_EQ(before, Describe(loaded)) << "loaded";
        EXPECT_EQ(before, Describe(forked)) << "forked";
        // Two copies that look alike can still differ in what is queued. Doing the pending work on
        // the three frames brings such a difference out.
        for (asIScriptObject* frame : {source, loaded, forked})
            Settle(frame);
        // Described anew, since the source has moved on: the queued row, for example, has now had
        // the process_pending that filed runs itself.
        const std::string after = Describe(source);
        EXPECT_EQ(after, Describe(loaded)) << "loaded, then processed";
        EXPECT_EQ(after, Describe(forked)) << "forked, then processed";

        for (asIScriptObject* frame : {source, loaded, forked})
            frame->Release();
        // Clears the row's frames away before the next maker runs.
        CollectAll();
    }
}

} // namespace
