// Global entities, removal through the pending queue, the prepared list and
// its capacity.
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>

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

} // namespace
