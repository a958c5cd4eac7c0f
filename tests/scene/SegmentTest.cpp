// One loaded segment: the box that keeps objects in it, moving entities and
// props that leave it, stream-in, destruction, preparation and the release
// walk.
#include "streaming/lmSceneProp.h"
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>

using namespace twscene;

namespace {

// The count has to be exactly one, so an entity listed twice fails as well.
bool Holds(lmSceneSegment* s, lmEntity* e)
{
    return std::count(s->Entities().begin(), s->Entities().end(), e) == 1;
}

// The test keeps its own reference to each entity in the list, so entities can still be inspected
// after a segment or the scene has let go of them. TearDown gives those references back, then
// releases the scene, and ends the host last because the scene was built on it.
class Segment : public SceneHost {
protected:
    void SetUp() override
    {
        SceneHost::SetUp();
        scene = NewStreamedScene(host);
    }
    void TearDown() override
    {
        for (lmEntity* e : entities)
            e->Release();
        scene->Release();
        SceneHost::TearDown();
    }
    lmEntity* Filed(float x, float y)
    {
        lmEntity* e = NewEntity(x, y);
        entities.push_back(e);
        // This only queues the entity; the ProcessPending after it puts it into a segment. False
        // means not persistent.
        scene->AddEntityStreaming(e, false);
        scene->ProcessPending();
        return e;
    }
    lmSceneSegment* At(int x, int y) { return scene->GetStreaming()->GetSegment(x, y); }

    lmScene* scene = nullptr;
    std::vector<lmEntity*> entities;
};

TEST_F(Segment, ObjectsLeaveOnlyPastTheWidenedBoxAndOnlyForALoadedSegment)
{
    lmEntity* edge = Filed(100, 100);
    lmEntity* past = Filed(100, 100);
    lmEntity* stuck = Filed(2 * 768 + 100, 100);  // segment 2: segment 3 is not loaded
    ASSERT_TRUE(Holds(At(0, 0), edge));
    // Segment 0 ends at 768 and the box reaches 16 units further, so 784 still counts as inside
    // and 784.5 does not. The margin keeps an object on a border from changing segments back and
    // forth.
    edge->SetPosition(lmVector2(784.0f, 100));
    past->SetPosition(lmVector2(784.5f, 100));
    // This is x 2320.5, past the box of segment 2, but the entity stays listed there because its
    // target is not loaded.
    stuck->SetPosition(lmVector2(2 * 768 + 784.5f, 100));
    scene->Update();
    EXPECT_TRUE(Holds(At(0, 0), edge));
    EXPECT_TRUE(Holds(At(1, 0), past));
    EXPECT_EQ(At(1, 0), past->segment);
    EXPECT_EQ(lmEntity::kFiled, past->streamState);
    EXPECT_TRUE(Holds(At(2, 0), stuck));

    // Queued entities are never moved by the segment.
    lmEntity* queued = NewEntity(100, 100);
    entities.push_back(queued);
    // The entity is put straight into the list and its state set by hand, giving a listed entity
    // that is marked as queued.
    At(0, 0)->AddEntity(queued);
    queued->streamState = lmEntity::kQueuedRemove;
    queued->SetPosition(lmVector2(1000, 100));
    scene->Update();
    EXPECT_TRUE(Holds(At(0, 0), queued));
    At(0, 0)->RemoveEntity(queued);

    // A prop moves the same way and reports its new segment.
    lmSceneProp* prop = new lmSceneProp();
    prop->x = prop->y = 100;
    // Group 10 files the prop in a segment; group 5 would go to the backdrop of a region.
    prop->layerGroup = 10;
    scene->AddProp(prop);
    EXPECT_EQ(0, prop->segmentX);
    prop->x = 900;
    scene->Update();
    EXPECT_EQ(1, prop->segmentX);
    EXPECT_EQ(prop, At(1, 0)->GetPropByUid(prop->uid));
    prop->Release();
}

TEST_F(Segment, ADestroyedSegmentSendsItsEntitiesToTheRemovalQueue)
{
    lmEntity* e = NewEntity(100, 100);
    entities.push_back(e);
    scene->AddEntityStreaming(e, true);
    scene->ProcessPending();
    ASSERT_EQ(1u, scene->GetUidMap().count(e->uid));

    lmCamera far;
    // Twenty segments away the new window shares nothing with the old one, so segment (0, 0) is
    // queued for unloading.
    far.x = 20 * 768;
    scene->SetCamera(0, far);
    scene->Update();
    // Only the streaming part is processed here. It destroys the segment but leaves the entity in
    // the scene's queue, where the checks below can see it; the scene's own ProcessPending then
    // finishes the removal.
    scene->GetStreaming()->ProcessPending();
    EXPECT_EQ(lmEntity::kQueuedRemove, e->streamState);
    EXPECT_EQ(nullptr, e->scene);
    EXPECT_EQ(nullptr, e->segment);
    EXPECT_EQ(0u, scene->GetUidMap().count(e->uid));
    EXPECT_EQ(1, std::count(scene->GetPendingEntities().begin(), scene->GetPendingEntities().end(), e));
    scene->ProcessPending();
    EXPECT_EQ(lmEntity::kNotFiled, e->streamState);
    EXPECT_TRUE(scene->GetPendingEntities().empty());
}

TEST_F(Segment, StreamInQueuesEntitiesAndClearsInvisibleCollisionTiles)
{
    Put(scene, 3, 3, 0);
    Put(scene, 4, 3, 0);
    // The left edge is 0 while the solid tile at (3, 3) covers it.
    ASSERT_EQ(0u, twscene::At(scene, 4, 3).GetEdgeLeft());
    // An invisible solid tile, written raw, on the collision layer and on 5.
    lmSceneTileData invisible;
    invisible.SetSolid(true);
    invisible.SetSpriteSet(1);
    scene->SetTileData(3, 3, lmScene::kFilthLayer, invisible);
    scene->SetTileData(3, 3, 5, invisible);
    lmEntity* e = NewEntity(100, 100);
    entities.push_back(e);
    At(0, 0)->AddEntity(e);

    // Called by hand on a segment that is already loaded. The entity moves from the segment's list
    // to the scene's queue, and only the collision layer is cleared: the same tile on layer 5
    // stays.
    At(0, 0)->StreamIn();
    EXPECT_FALSE(twscene::At(scene, 3, 3).IsSolid());
    EXPECT_EQ(15u, twscene::At(scene, 4, 3).GetEdgeLeft());  // its neighbour is open now
    EXPECT_TRUE(scene->GetTileData(3, 3, 5).IsSolid());
    EXPECT_EQ(lmEntity::kQueuedAdd, e->streamState);
    EXPECT_EQ(nullptr, e->segment);
    EXPECT_TRUE(At(0, 0)->Entities().empty());
    EXPECT_EQ(1u, scene->GetPendingEntities().size());
}

TEST_F(Segment, PreparationAndTheReleaseWalk)
{
    lmEntity* filed = Filed(100, 100);
    lmEntity* outside = Filed(200, 100);
    outside->SetPosition(lmVector2(5000, 100));  // out of the box, target not loaded
    lmEntity* queued = NewEntity(100, 100);
    entities.push_back(queued);
    At(0, 0)->AddEntity(queued);
    queued->streamState = lmEntity::kQueuedAdd;

    // Preparation is begun anew before each count, so entities taken by one pass can be counted by
    // the next. PrepareAll takes the whole list, the queued entity included.
    scene->BeginPrepare();
    EXPECT_EQ(3, At(0, 0)->PrepareAll());
    scene->BeginPrepare();
    EXPECT_EQ(1, At(0, 0)->PrepareStep());
    scene->BeginPrepare();
    EXPECT_EQ(2, At(0, 0)->PrepareDraw());
    scene->BeginPrepare();

    // The walk drops the list's references; the test holds its own.
    lmEnumContext release;
    // With this flag the walk gives up the references it visits, which also empties the list and
    // resets the entities.
    release.release = true;
    At(0, 0)->EnumRefs(scene, &release);
    EXPECT_TRUE(At(0, 0)->Entities().empty());
    for (lmEntity* e : {filed, outside, queued}) {
        EXPECT_EQ(lmEntity::kNotFiled, e->streamState);
        EXPECT_EQ(nullptr, e->segment);
    }
}

} // namespace
