// Streaming of one scene: filing queued entities, uids, the step and draw
// windows, stream-out, and segments that come back before they are unloaded.
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegion.h"
#include "streaming/lmSceneRegionManager.h"
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>

using namespace twscene;

namespace {

// Runs each test on one streamed scene. Entity only creates an object and remembers it for the
// release in TearDown; the test decides how it is queued or filed. The scene is released before
// the base class ends the host it was built on.
class Streaming : public SceneHost {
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
    lmEntity* Entity(float x, float y)
    {
        lmEntity* e = NewEntity(x, y);
        entities.push_back(e);
        return e;
    }
    lmScene* scene = nullptr;
    std::vector<lmEntity*> entities;
};

TEST_F(Streaming, AQueuedEntityIsFiledInItsSegmentOrTheFirstLoadedNeighbour)
{
    // Segments -1..2 are loaded. Segment -2's right neighbour is.
    lmEntity* near = Entity(-2 * 768 + 100, 100);
    near->uid = 42;
    scene->AddEntityStreaming(near, false);
    std::string out = CaptureDebug([&] { scene->ProcessPending(); });
    // One line is printed for the entity's own segment, -2. The neighbour at -1 then takes it, so
    // no second line follows.
    EXPECT_EQ("Failed to find segment for entity 42\n", out);
    EXPECT_EQ(scene->GetStreaming()->GetSegment(-1, 0), near->segment);
    EXPECT_EQ(lmEntity::kFiled, near->streamState);

    // 7680 / 768 is 10, far from the loaded columns -1..2, so neither the entity's segment nor a
    // neighbour can take it.
    lmEntity* lost = Entity(10 * 768, 10 * 768);
    lost->uid = 7;
    scene->AddEntityStreaming(lost, false);
    out = CaptureDebug([&] { scene->ProcessPending(); });
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("Failed to find segment for entity 7\n", at)) != std::string::npos; ++at)
        ++lines;
    // One line for the segment itself and one for each of its eight neighbours.
    EXPECT_EQ(9u, lines);
    // The entity has left the queue although its state still says queued, so processing the queue
    // again would not file it.
    EXPECT_EQ(lmEntity::kQueuedAdd, lost->streamState);
    EXPECT_EQ(nullptr, lost->segment);
    EXPECT_TRUE(scene->GetPendingEntities().empty());
}

TEST_F(Streaming, PersistentEntitiesGetUidsAndTheUidMap)
{
    lmEntity* fresh = Entity(100, 100);
    scene->AddEntityStreaming(fresh, true);
    // An entity that arrives with uid 0 gets the next number, and the counter moves on.
    EXPECT_EQ(11u, fresh->uid);
    EXPECT_EQ(12u, scene->nextEntityUid);

    lmEntity* high = Entity(100, 100);
    high->uid = 500;
    scene->AddEntityStreaming(high, true);
    // A uid that an entity brings along pushes the counter past it, so a number handed out later
    // can't collide with it. The lower uid 5 below leaves the counter alone.
    EXPECT_EQ(501u, scene->nextEntityUid);

    lmEntity* low = Entity(100, 100);
    low->uid = 5;
    lmEntity* sameUid = Entity(100, 100);
    sameUid->uid = 5;
    scene->AddEntityStreaming(low, true);
    scene->AddEntityStreaming(sameUid, true);
    EXPECT_EQ(501u, scene->nextEntityUid);
    // The entity added last takes over the entry when two share a uid.
    EXPECT_EQ(sameUid, scene->GetUidMap().at(5));
    // Removing the entity the map no longer names keeps the other's entry.
    scene->ProcessPending();
    EXPECT_TRUE(scene->RemoveEntity(low));
    ASSERT_EQ(1u, scene->GetUidMap().count(5));
    EXPECT_EQ(sameUid, scene->GetUidMap().at(5));

    // The lookup gives out the script object, not the entity, with a reference that the caller has
    // to release.
    asIScriptObject* byUid = scene->GetEntityByUid(500);
    EXPECT_EQ(high->GetScriptObject(), byUid);
    byUid->Release();
    EXPECT_EQ(nullptr, scene->GetEntityByUid(77));

    lmEntity* passing = Entity(100, 100);
    scene->AddEntityStreaming(passing, false);
    EXPECT_EQ(0u, passing->uid);
    // The map names uids 11, 500 and 5. An entity that is not persistent gets neither a uid nor an
    // entry.
    EXPECT_EQ(3u, scene->GetUidMap().size());
    EXPECT_TRUE(passing->GetStreamStep());
    EXPECT_TRUE(passing->GetStreamOut());
    EXPECT_FALSE(passing->GetStreamPersist());
}

// An entity filed in segment (0, 0) of the scene is queued once more, by
// this scene or another; it leaves its segment at once, and once both queues
// are processed (this scene's first) one segment lists it, a segment of the
// scene it was queued in last.
TEST_F(Streaming, AnEntityQueuedAgainWhileFiledEndsFiledOnce)
{
    lmScene* other = NewStreamedScene(host);
    // Counts over the segments of the scene and within each list, so an entity filed twice shows
    // up wherever the second listing is.
    auto listings = [](lmScene* s, lmEntity* e) {
        size_t n = 0;
        for (lmSceneSegment* segment : s->GetStreaming()->GetMap().Order(false, true))
            n += size_t(std::count(segment->Entities().begin(), segment->Entities().end(), e));
        return n;
    };
    struct Row {
        const char* what;
        bool removedFirst;
        bool intoOther;
        bool persist;
    };
    const Row rows[] = {
        {"again, persistent", false, false, true},
        {"again, not persistent", false, false, false},
        {"again after its removal", true, false, true},
        {"into another scene", false, true, true},
        {"into another scene after its removal", true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        lmEntity* e = Entity(100, 100);
        scene->AddEntityStreaming(e, true);
        scene->ProcessPending();
        // Remembered now, because queueing the entity again clears its segment pointer.
        lmSceneSegment* filed = e->segment;
        ASSERT_NE(nullptr, filed);
        if (r.removedFirst) {
            EXPECT_TRUE(scene->RemoveEntity(e));
        }
        lmScene* owner = r.intoOther ? other : scene;
        owner->AddEntityStreaming(e, r.persist);
        // The old list lets go at the moment of queueing. If it waited for the queue to be
        // processed, the entity could end up listed in two segments.
        EXPECT_EQ(nullptr, e->segment);
        EXPECT_EQ(lmEntity::kQueuedAdd, e->streamState);
        EXPECT_EQ(0, std::count(filed->Entities().begin(), filed->Entities().end(), e));

        // In the rows that move the entity to the other scene, this scene processes its queue
        // first. It must not file, or take away, an entity that now belongs to the other one.
        scene->ProcessPending();
        other->ProcessPending();
        EXPECT_EQ(lmEntity::kFiled, e->streamState);
        EXPECT_EQ(owner, e->scene);
        ASSERT_NE(nullptr, e->segment);
        EXPECT_EQ(owner, e->segment->scene);
        EXPECT_EQ(1u, listings(owner, e));
        EXPECT_EQ(0u, listings(owner == scene ? other : scene, e));
    }
    other->Release();
}

TEST_F(Streaming, StepAndDrawWindowsAndTheQueuePreparations)
{
    // Four segments wide loads columns -1..2, and a step window of 2 covers columns 0..1.
    scene->SetStreamSizes(4, 2);
    // With two cameras in one place the windows overlap fully, so an entity prepared once per
    // camera would be counted twice.
    scene->SetCameraCount(2);  // both cameras in segment (0, 0)
    scene->Update();
    lmEntity* a = Entity(100, 100);
    lmEntity* b = Entity(900, 100);          // segment 1: in the step window 0..1
    lmEntity* c = Entity(-500, 100);         // segment -1: outside it
    for (lmEntity* e : {a, b, c})
        scene->AddEntityStreaming(e, false);
    EXPECT_EQ(3, scene->PrepareStepInitialise());
    // The three are still queued, but the first call has already prepared them.
    EXPECT_EQ(0, scene->PrepareStepInitialise());
    scene->ProcessPending();
    // The entities in columns 0 and 1 count; the one in column -1 is loaded but lies outside the
    // step window.
    EXPECT_EQ(2, scene->PrepareStep());
    EXPECT_EQ(2, scene->PrepareDraw(1));
    // PrepareDraw also makes its camera the current one.
    EXPECT_EQ(1, scene->GetCurrentCamera());
    EXPECT_EQ(3, scene->PrepareAll());

    // Stream-out: the entities of segments about to unload, whatever their
    // state, and the queued removals.
    lmEntity* global = Entity(0, 0);
    scene->AddEntity(global);
    EXPECT_TRUE(scene->RemoveEntity(global));
    lmCamera far;
    far.x = 30 * 768;
    scene->SetCamera(0, far);
    // Both cameras have to leave, since a segment stays loaded as long as one window holds it.
    scene->SetCamera(1, far);
    scene->Update();
    // Three entities in the segments about to unload and one queued removal. ProcessPending has
    // not run since the move, so the segments still list their entities.
    EXPECT_EQ(4, scene->PrepareStepStreamOut());
}

TEST_F(Streaming, PreparingWithoutALevelTakesOnlyTheQueue)
{
    lmScene* bare = new lmScene(nullptr, nullptr, 20, 1, host, nullptr, "", nullptr);
    lmEntity* e = Entity(0, 0);
    bare->AddEntity(e);
    EXPECT_TRUE(bare->RemoveEntity(e));
    // Without streaming, nothing is queued and nothing is prepared.
    EXPECT_EQ(0, bare->PrepareStepStreamOut());
    EXPECT_EQ(lmEntity::kQueuedRemove, e->streamState);
    bare->AddEntityStreaming(e, true);
    // AddEntityStreaming uses the queue even in a scene without streaming, so the entity is
    // prepared there once. After the queue is processed no segment holds it, and PrepareAll finds
    // nothing.
    EXPECT_EQ(1, bare->PrepareStepInitialise());
    bare->ProcessPending();
    EXPECT_EQ(0, bare->PrepareAll());
    EXPECT_EQ(nullptr, bare->GetPropByUid(111));
    bare->Release();
}

TEST_F(Streaming, ASegmentWantedAgainBeforeItIsUnloadedComesBackAsItStands)
{
    lmEntity* e = Entity(100, 100);
    scene->AddEntityStreaming(e, false);
    scene->ProcessPending();
    lmSceneSegment* segment = e->segment;
    Put(scene, 3, 3, 0);

    lmCamera away;
    away.x = 10 * 768;
    scene->SetCamera(0, away);
    // The update moves the window to columns 9..12 and only queues what it left behind. The
    // segment still exists until ProcessPending runs, which is what lets it come back.
    scene->Update();
    ASSERT_EQ(1, std::count(scene->GetStreaming()->GetPendingUnload().begin(),
                            scene->GetStreaming()->GetPendingUnload().end(), segment));
    scene->SetCamera(0, lmCamera());
    scene->Update();
    EXPECT_EQ(segment, scene->GetStreaming()->GetSegment(0, 0));
    EXPECT_EQ(0, std::count(scene->GetStreaming()->GetPendingUnload().begin(),
                            scene->GetStreaming()->GetPendingUnload().end(), segment));
    // Back to one window: the return has to restore the count that leaving took away, or a later
    // move would unload the segment too early or not at all.
    EXPECT_EQ(1u, segment->windowCount);
    // Not streamed in again: its entity stays filed, the tile stays.
    EXPECT_EQ(segment, e->segment);
    EXPECT_EQ(lmEntity::kFiled, e->streamState);
    EXPECT_TRUE(scene->GetPendingEntities().empty());
    EXPECT_TRUE(At(scene, 3, 3).IsSolid());
    // Processing the queue now must pass over the segment that was taken back.
    scene->ProcessPending();
    EXPECT_TRUE(At(scene, 3, 3).IsSolid());

    // Unloaded for real, a segment leaves its changes in its diff region,
    // and loaded again it has them back.
    scene->SetCamera(0, away);
    scene->Update();
    // This time the queue is processed while the camera is away, so the segment is destroyed. The
    // pointer kept above must not be used from here on; the checks go by coordinates instead.
    scene->ProcessPending();
    EXPECT_EQ(nullptr, scene->GetStreaming()->GetSegment(0, 0));
    scene->SetCamera(0, lmCamera());
    scene->Update();
    EXPECT_TRUE(At(scene, 3, 3).IsSolid());
}

TEST_F(Streaming, PropsAreFiledBySegmentOrByRegionBackdrop)
{
    lmSceneProp* front = new lmSceneProp();
    front->x = 900;
    front->y = 100;
    front->layerGroup = 6;
    lmSceneProp* back = new lmSceneProp();
    back->x = -100;
    back->y = -100;
    // Group 5 goes to a backdrop while group 6 above goes to a segment, so the two props stand on
    // either side of the border.
    back->layerGroup = 5;
    lmSceneProp* kept = new lmSceneProp();
    kept->uid = 500;
    kept->x = 100;
    kept->layerGroup = 9;
    EXPECT_EQ(111u, scene->AddProp(front));
    EXPECT_EQ(112u, scene->AddProp(back));
    EXPECT_EQ(500u, scene->AddProp(kept));
    // Two numbers were handed out, 111 and 112. Unlike an entity's, the uid 500 that a prop
    // brought along does not move the counter.
    EXPECT_EQ(113u, scene->nextPropUid);
    EXPECT_EQ(1, front->segmentX);
    // The backdrop prop lies in region (-1, -1); its backdrop segment carries
    // the region's coordinates.
    EXPECT_EQ(-1, back->segmentX);
    EXPECT_EQ(-1, back->segmentY);
    lmSceneRegion* region = scene->GetStreaming()->GetRegion(-1, -1, false);
    ASSERT_NE(nullptr, region);
    EXPECT_EQ(back, region->GetBackdropSegment()->GetPropByUid(112));

    lmSceneProp* found = scene->GetPropByUid(111);
    EXPECT_EQ(front, found);
    // The lookup adds a reference for the caller. Once it is given back, the count of 2 below is
    // the test's own and that of the segment holding the prop.
    found->Release();
    EXPECT_EQ(nullptr, scene->GetPropByUid(112));  // backdrop props are not searched
    EXPECT_EQ(2, front->GetRefCount());
    scene->RemoveProp(front);
    scene->RemoveProp(back);
    EXPECT_EQ(nullptr, scene->GetPropByUid(111));
    EXPECT_EQ(nullptr, region->GetBackdropSegment()->GetPropByUid(112));
    EXPECT_EQ(1, front->GetRefCount());
    EXPECT_EQ(1, back->GetRefCount());

    // A prop outside every loaded segment is not filed, but gets its uid.
    lmSceneProp* outside = new lmSceneProp();
    // 50000 / 768 lies in segment 65, far outside the window. Nothing takes a reference, so the
    // count stays at 1.
    outside->x = 50000;
    outside->layerGroup = 10;
    EXPECT_EQ(113u, scene->AddProp(outside));
    EXPECT_EQ(1, outside->GetRefCount());
    for (lmSceneProp* p : {front, back, kept, outside})
        p->Release();
}

TEST(Regions, KeysAndCellsWrapTheWayTheStoredLevelOrdersThem)
{
    EXPECT_EQ(0xFFFFFFFFu, lmSceneRegionManager::GetRegionIndex(-1, -1));
    // The key holds x in its upper 16 bits and y in the lower, each cut to 16 bits: 1 gives 0x0001
    // and -1 gives 0xFFFF. Reading it back has to restore the sign.
    EXPECT_EQ(0x1FFFFu, lmSceneRegionManager::GetRegionIndex(1, -1));
    int16_t x = 0, y = 0;
    lmSceneRegionManager::GetRegionCoordinates(0x1FFFFu, &x, &y);
    EXPECT_EQ(1, x);
    EXPECT_EQ(-1, y);
    lmSceneRegionManager manager(nullptr, 16);
    // Segments -16 to -1 make up region -1, so the division rounds down; rounding toward zero
    // would put segment -1 into region 0. The last argument asks for a missing region to be
    // created, while false only looks it up.
    lmSceneRegion* r = manager.GetRegionAtSegment(-1, -16, true);
    EXPECT_EQ(-1, r->x);
    EXPECT_EQ(-1, r->y);
    // Coordinates wrap within the region's 16 by 16 cells: -1 becomes 15, giving 15 * 16 + 15 =
    // 255, and 16 becomes 0.
    EXPECT_EQ(255u, r->GetSegmentIndex(-1, -1));
    EXPECT_EQ(0u, r->GetSegmentIndex(16, 0));
    EXPECT_EQ(r, manager.GetRegionAtSegment(-16, -1, false));
    EXPECT_EQ(nullptr, manager.GetRegion(0, 0, false));
    manager.GetRegion(0, 0, true);
    manager.GetRegion(1, 0, true);
    // Ordered by key as an unsigned number: x = -1 comes last.
    std::vector<int> order;
    for (const auto& entry : manager.Regions())
        order.push_back(entry.second->x);
    // The keys are 0, 0x00010000 and 0xFFFFFFFF; compared as signed numbers, the last would be -1
    // and come first.
    EXPECT_EQ((std::vector<int>{0, 1, -1}), order);
}

} // namespace
