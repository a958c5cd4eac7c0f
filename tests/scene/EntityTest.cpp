// Global entities, removal through the pending queue, the prepared list and
// its capacity, and entities that scripts keep after their scene is gone.
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/CollectAll.h"

#include <algorithm>
#include <functional>

using namespace twscene;

namespace {

class Entities : public SceneHost {
protected:
    void SetUp() override
    {
        SceneHost::SetUp();
        a = NewStreamedScene(host);
        b = NewStreamedScene(host);
    }
    void TearDown() override
    {
        for (lmEntity* e : entities)
            e->Release();
        a->Release();
        b->Release();
        SceneHost::TearDown();
    }
    lmEntity* Entity(float x = 100, float y = 100)
    {
        lmEntity* e = NewEntity(x, y);
        entities.push_back(e);
        return e;
    }
    static size_t Count(const std::vector<lmEntity*>& list, lmEntity* e)
    {
        return size_t(std::count(list.begin(), list.end(), e));
    }
    lmScene* a = nullptr;
    lmScene* b = nullptr;
    std::vector<lmEntity*> entities;
};

TEST_F(Entities, AGlobalEntityBelongsToOneSceneAtATime)
{
    lmEntity* e = Entity();
    a->AddEntity(e);
    a->AddEntity(e);
    EXPECT_EQ(1u, a->GetGlobalEntities().size());
    EXPECT_TRUE(e->global);

    // Also streamed and persistent in A: in A's global list (flag cleared),
    // uid map and queue.
    a->AddEntityStreaming(e, true);
    EXPECT_FALSE(e->global);
    ASSERT_EQ(1u, a->GetUidMap().count(e->uid));

    b->AddEntity(e);
    EXPECT_EQ(b, e->scene);
    EXPECT_EQ(1u, b->GetGlobalEntities().size());
    EXPECT_TRUE(a->GetGlobalEntities().empty());
    EXPECT_TRUE(a->GetUidMap().empty());
    EXPECT_EQ(lmEntity::kQueuedRemove, e->streamState);
    EXPECT_EQ(2u, Count(a->GetPendingEntities(), e));  // queued for filing, then for removal

    EXPECT_FALSE(a->RemoveEntity(e));
    EXPECT_TRUE(b->RemoveEntity(e));
    EXPECT_EQ(nullptr, e->scene);
    EXPECT_FALSE(b->RemoveEntity(e));
}

TEST_F(Entities, RemovingAStreamedEntityUnlinksItInProcessPending)
{
    lmEntity* e = Entity();
    a->AddEntityStreaming(e, false);
    a->ProcessPending();
    ASSERT_EQ(lmEntity::kFiled, e->streamState);
    lmSceneSegment* segment = e->segment;
    EXPECT_TRUE(a->RemoveEntity(e));
    EXPECT_EQ(lmEntity::kQueuedRemove, e->streamState);
    EXPECT_EQ(1u, Count(segment->Entities(), e));  // not before process_pending
    a->ProcessPending();
    EXPECT_EQ(lmEntity::kNotFiled, e->streamState);
    EXPECT_EQ(nullptr, e->segment);
    EXPECT_EQ(0u, Count(segment->Entities(), e));
}

TEST_F(Entities, PreparedListsTakeWhatTheirStepTakes)
{
    a->SetCameraCount(2);
    lmEntity* active = Entity();
    lmEntity* parked = Entity();  // in the global list with its flag cleared
    a->AddEntity(active);
    a->AddEntity(parked);
    a->AddEntityStreaming(parked, false);
    a->ProcessPending();
    EXPECT_EQ(3, a->PrepareAll());  // both globals, and parked once more from its segment
    EXPECT_EQ(2, a->PrepareStep());
    EXPECT_EQ(2, a->PrepareDraw(1));
    EXPECT_EQ(1, a->GetCurrentCamera());
    EXPECT_EQ(0, a->PrepareDraw(5));  // no such camera: an empty list
    EXPECT_EQ(1, a->GetCurrentCamera());

    EXPECT_EQ(2, a->PrepareStep());
    asIScriptObject* first = a->GetPreparedElement(0);
    EXPECT_EQ(active->GetScriptObject(), first);
    first->Release();
    EXPECT_EQ(nullptr, a->GetPreparedElement(2));
    EXPECT_EQ(nullptr, a->GetPreparedElement(-1));
}

TEST_F(Entities, ListsStopAtTheirCapacity)
{
    for (unsigned i = 0; i < lmScene::kPreparedCapacity; ++i)
        a->AddEntity(Entity());
    lmEntity* extra = Entity();
    a->AddEntity(extra);
    EXPECT_EQ(lmScene::kPreparedCapacity, a->GetGlobalEntities().size());
    EXPECT_EQ(nullptr, extra->scene);

    // An entity of another scene is not detached when the list is full.
    b->AddEntity(extra);
    a->AddEntity(extra);
    EXPECT_EQ(b, extra->scene);
    EXPECT_EQ(1u, b->GetGlobalEntities().size());

    lmEntity* streamed = Entity();
    a->AddEntityStreaming(streamed, false);
    a->ProcessPending();
    EXPECT_EQ(int(lmScene::kPreparedCapacity), a->PrepareAll());
}

// The script keeps entities of a scene in every state and lets the scene go
// (with one of its entities holding it, in one row). Once the collector has
// run, each entity names no scene and no segment, and saving, forking and
// every operation of a new scene that takes an entity take it as any entity
// of no scene.
const char* const kKeptEntities = R"(
class holder : serializable { entity@ e; }
class homing : entity { lm_scene@ home; }
array<entity@> kept;
array<string> labels;

entity@ keep(float x, float y, const string &in label) {
  entity e; e.x = x; e.y = y;
  kept.insertLast(e); labels.insertLast(label);
  return e;
}
uint kept_count() { return kept.length(); }
lm_entity@ kept_entity(uint i) { return kept[i].self; }
string kept_label(uint i) { return labels[i]; }

void keep_entities(const string &in level, bool cycle) {
  kept.resize(0); labels.resize(0);
  lm_scene@ s = lm_scene(20, 1, level, null);
  s.set_stream_sizes(4, 4);
  s.update();
  // Another scene's first persistent entity takes uid 11, as this scene's
  // first does.
  lm_scene@ elsewhere = lm_scene(20, 1, level, null);
  entity@ taker = keep(100, 100, "took the uid of a lost one");
  elsewhere.add_entity_streaming(taker.self, true);

  s.add_entity(keep(0, 0, "global").self);
  entity@ lost = keep(20 * 768, 0, "lost, its uid taken");
  s.add_entity_streaming(lost.self, true);
  s.add_entity_streaming(keep(100, 100, "filed, persistent").self, true);
  s.add_entity_streaming(keep(900, 100, "filed").self, false);
  entity@ removed = keep(100, 900, "removed while filed");
  s.add_entity_streaming(removed.self, false);
  s.add_entity_streaming(keep(20 * 768, 0, "lost").self, false);
  s.process_pending();
  s.remove_entity(removed.self);
  s.add_entity_streaming(taker.self, true);
  s.add_entity_streaming(keep(200, 200, "queued").self, false);
  if (cycle) {
    homing h; @h.home = s;
    s.add_entity(h.self);
  }
}

// Each kept entity saved, forked, and taken in by a new scene.
string use_entities() {
  string failures;
  lm_scene@ s = lm_scene(20, 1, "level", null);
  s.set_stream_sizes(4, 4);
  s.update();
  for (uint i = 0; i < kept.length(); i++) {
    entity@ e = kept[i];
    holder h; @h.e = e;
    if (serialize_object(h) == "") failures += labels[i] + ": not saved\n";
    if (fork_object(h) is null) failures += labels[i] + ": not forked\n";
    if (s.remove_entity(e.self)) failures += labels[i] + ": removed from a scene it is not in\n";
    s.add_entity(e.self);
    if (!s.remove_entity(e.self)) failures += labels[i] + ": not in the scene it was added to\n";
    e.x = 100; e.y = 100;
    s.add_entity_streaming(e.self, false);
  }
  s.process_pending();
  if (s.prepare_all() != int(kept.length())) failures += "not all filed in the new scene\n";
  return failures;
}
)";

class KeptEntities : public SceneHost {
protected:
    std::string ExtraScript() override { return kKeptEntities; }

    void TearDown() override
    {
        if (context)
            context->Release();
        SceneHost::TearDown();
    }

    // Runs a function of the module, with the arguments set by args; its
    // context stays prepared for the return value until the next call.
    bool Run(const char* declaration, const std::function<void(asIScriptContext*)>& args = nullptr)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByDecl(declaration);
        if (!f) {
            ADD_FAILURE() << "no " << declaration;
            return false;
        }
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        if (args)
            args(context);
        const int r = context->Execute();
        if (r != asEXECUTION_FINISHED) {
            ADD_FAILURE() << declaration << " ended with " << r
                          << (r == asEXECUTION_EXCEPTION ? std::string(": ") + context->GetExceptionString() : "");
            return false;
        }
        return true;
    }

    void CollectAll() { twtest::CollectAll(engine); }

    asIScriptContext* context = nullptr;
};

TEST_F(KeptEntities, OutliveTheirSceneAndBelongToNoneOfItsParts)
{
    struct Row {
        const char* what;
        std::string level;
        bool cycle;
    };
    const Row rows[] = {
        {"a level scene whose last reference goes", "level", false},
        {"a level scene in a cycle with one of its entities", "level", true},
        {"a scene without a level", "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Run says why it failed (in what the lambda printed); the test
        // stops there, where an assertion in the lambda would end the lambda
        // alone.
        bool kept = false;
        const std::string keptSaid = CaptureDebug([&] {
            kept = Run("void keep_entities(const string &in, bool)", [&](asIScriptContext* c) {
                c->SetArgObject(0, const_cast<std::string*>(&r.level));
                c->SetArgByte(1, r.cycle);
            });
        });
        ASSERT_TRUE(kept) << keptSaid;
        CollectAll();

        ASSERT_TRUE(Run("uint kept_count()"));
        const unsigned count = context->GetReturnDWord();
        EXPECT_EQ(8u, count);
        for (unsigned i = 0; i < count; ++i) {
            ASSERT_TRUE(Run("string kept_label(uint)", [&](asIScriptContext* c) { c->SetArgDWord(0, i); }));
            SCOPED_TRACE(*static_cast<std::string*>(context->GetReturnObject()));
            ASSERT_TRUE(Run("lm_entity@ kept_entity(uint)", [&](asIScriptContext* c) { c->SetArgDWord(0, i); }));
            const auto* e = static_cast<lmEntity*>(context->GetReturnObject());
            ASSERT_NE(nullptr, e);
            EXPECT_EQ(nullptr, e->scene);
            EXPECT_EQ(nullptr, e->segment);
        }

        std::string failures;
        bool used = false;
        const std::string usedSaid = CaptureDebug([&] {
            if ((used = Run("string use_entities()")))
                failures = *static_cast<std::string*>(context->GetReturnObject());
        });
        ASSERT_TRUE(used) << usedSaid;
        EXPECT_EQ("", failures);
        context->Unprepare();
        CollectAll();
    }
}

} // namespace
