// Collision shapes and the region that holds them, and props compared for
// equality.
#include "core/lmRefCounted.h"
#include "scene/lmCollisionRegion.h"
#include "scene/lmCollisionShape.h"
#include "streaming/lmSceneProp.h"
#include "streaming/lmSceneRegionManager.h"
#include "tests/scene/SceneTestSupport.h"

#include <cmath>

using namespace twscene;

namespace {

TEST(CollisionShapes, TouchingIsNotOverlapping)
{
    const lmRectangle<float> shape(0, 0, 10, 10);  // top, left, bottom, right
    struct Row {
        lmRectangle<float> query;
        bool overlaps;
    };
    const Row rows[] = {
        {{0, 10, 10, 20}, false},   // touches the right side
        {{0, -10, 10, 0}, false},   // touches the left side
        {{10, 0, 20, 10}, false},   // touches the bottom
        {{0, 0, 10, 3}, true},      // shares the left side
        {{2, 2, 4, 4}, true},       // inside
        {{-5, -5, 20, 20}, true},   // around it
        {{0, 9.5f, 10, 30}, true},  // overlaps by half a unit
        {{0, 11, 10, 30}, false},   // apart
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.overlaps, lmCollisionShape::Overlaps(r.query, shape))
            << r.query.top << " " << r.query.left << " " << r.query.bottom << " " << r.query.right;
}

TEST(CollisionShapes, AFrozenShapeKeepsItsRectangle)
{
    lmCollisionShape* s = lmCollisionShape::AllocateAabb(lmRectangle<float>(0, 0, 1, 1));
    s->UpdateRectangle(lmRectangle<float>(0, 0, 10, 10), 5, 6);
    EXPECT_EQ(lmRectangle<float>(6, 5, 16, 15), s->GetCollisionRect());
    s->freeze = 1;
    s->UpdateRectangle(lmRectangle<float>(0, 0, 1, 1), 0, 0);
    EXPECT_EQ(lmRectangle<float>(6, 5, 16, 15), s->GetCollisionRect());
    s->Release();
}

TEST(CollisionShapes, AShapeThatOutlivesItsSceneIsNoLongerInAnyRegion)
{
    lmScene* scene = new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "level", nullptr);
    lmCollisionShape* kept = scene->COLLISION_AddRect(nullptr, lmRectangle<float>(0, 0, 5, 5), 0, 0, 1);
    lmCollisionShape* removed = scene->COLLISION_AddRect(nullptr, lmRectangle<float>(0, 0, 5, 5), 0, 0, 1);
    EXPECT_EQ(2, kept->GetRefCount());
    removed->Remove();
    EXPECT_EQ(1, removed->GetRefCount());
    // A new shape takes the freed slot.
    lmCollisionShape* third = scene->COLLISION_AddRect(nullptr, lmRectangle<float>(0, 0, 5, 5), 0, 0, 1);
    EXPECT_EQ(third, scene->GetCollisionRegion()->Slots()[1]);
    third->Release();

    // A reload resets the region; the scene goes away.
    scene->ReloadLevel(nullptr);
    EXPECT_EQ(nullptr, kept->region);
    EXPECT_EQ(1, kept->GetRefCount());
    lmCollisionShape* last = scene->COLLISION_AddRect(nullptr, lmRectangle<float>(0, 0, 5, 5), 0, 0, 1);
    scene->Release();
    EXPECT_EQ(nullptr, last->region);
    last->Remove();
    kept->Remove();
    for (lmCollisionShape* s : {kept, removed, last})
        s->Release();
}

TEST(CollisionShapes, TheSceneReleaseWalkLeavesNothingBehind)
{
    lmScene* scene = NewStreamedScene();
    lmCollisionShape* shape = scene->COLLISION_AddRect(nullptr, lmRectangle<float>(0, 0, 5, 5), 0, 0, 1);
    lmSceneProp* prop = new lmSceneProp();
    prop->x = prop->y = 10;
    prop->layerGroup = 9;
    scene->AddProp(prop);
    lmSceneProp* backdrop = new lmSceneProp();
    backdrop->x = backdrop->y = 10;
    scene->AddProp(backdrop);
    EXPECT_EQ(2, prop->GetRefCount());
    EXPECT_EQ(2, backdrop->GetRefCount());
    // What the collector's release does to a scene in a cycle.
    scene->ReleaseAllReferences();
    EXPECT_EQ(1, prop->GetRefCount());
    EXPECT_EQ(1, backdrop->GetRefCount());
    EXPECT_EQ(nullptr, shape->region);
    EXPECT_EQ(1, shape->GetRefCount());
    scene->Release();
    for (lmRefCounted* o : {static_cast<lmRefCounted*>(shape), static_cast<lmRefCounted*>(prop),
                            static_cast<lmRefCounted*>(backdrop)})
        o->Release();
}

TEST(Props, EqualWithinATenthOfAUnitAndExactScales)
{
    lmSceneProp a;
    EXPECT_EQ(0u, a.uid);
    EXPECT_EQ(1.0f, a.scaleX);
    EXPECT_EQ(1.0f, a.scaleY);
    struct Row {
        void (*change)(lmSceneProp&);
        bool equal;
    };
    const Row rows[] = {
        {[](lmSceneProp& p) { p.x += 0.05f; }, true},
        {[](lmSceneProp& p) { p.x += 0.1f; }, false},
        {[](lmSceneProp& p) { p.rotation -= 0.09f; }, true},
        {[](lmSceneProp& p) { p.scaleX += 0.0001f; }, false},
        {[](lmSceneProp& p) { p.segmentX = 4; }, true},
        {[](lmSceneProp& p) { p.palette = 1; }, false},
        {[](lmSceneProp& p) { p.layerSub = 2; }, false},
        {[](lmSceneProp& p) { p.y = std::nanf(""); }, false},
    };
    int i = 0;
    for (const Row& r : rows) {
        lmSceneProp p, q;
        r.change(q);
        EXPECT_EQ(r.equal, p == q) << i;
        EXPECT_EQ(!r.equal, p != q) << i;
        ++i;
    }
}

TEST(Props, BackdropPropsMoveToTheRegionThatHoldsThemNow)
{
    lmScene* scene = NewStreamedScene();
    lmSceneRegionManager* regions = scene->GetStreaming()->GetRegionManager();
    lmSceneProp* p = new lmSceneProp();
    p->x = p->y = 100;
    scene->AddProp(p);  // region (0, 0)
    ASSERT_EQ(0, p->segmentX);
    p->x = 12288;  // on the square's edge: stays
    regions->Update(0, 0);
    EXPECT_EQ(0, p->segmentX);
    p->x = -5;  // region (-1, 0) exists (segments -1 are loaded)
    regions->Update(0, 0);
    EXPECT_EQ(-1, p->segmentX);
    p->x = 5 * 12288;  // no such region: stays
    regions->Update(0, 0);
    EXPECT_EQ(-1, p->segmentX);
    scene->Release();
    EXPECT_EQ(1, p->GetRefCount());
    p->Release();
}

} // namespace
