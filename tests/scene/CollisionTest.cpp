// Collision shapes and the region that holds them, props compared for
// equality, and the prop hit test.
#include "core/lmRefCounted.h"
#include "graphics/lmRenderScene.h"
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

// Without sprites a prop's bounds are 48 x 48 units from its position, so
// an unturned prop at (100, 100) covers x and y from 100 to 148 on screen
// when camera 0 shows the world unscaled.
TEST(Props, TheHitTestMeetsEachPropWhereCameraZeroShowsIt)
{
    struct Row {
        const char* what;
        float rotation, scaleX, subLayerScale, drawScale;
        lmCamera camera;
        lmRectangle<float> query;  // top, left, bottom, right
        bool hit;
    };
    const lmCamera plain;
    const lmCamera away(1000, 0, 1, 0, 1, 1);
    const lmCamera zoomed(1000, -300, 2, 0, 1, 1);
    const Row rows[] = {
        {"inside", 0, 1, 1, 1, plain, {120, 120, 130, 130}, true},
        {"around it", 0, 1, 1, 1, plain, {0, 0, 500, 500}, true},
        {"touching its right side", 0, 1, 1, 1, plain, {120, 148, 130, 200}, false},
        {"touching its left side", 0, 1, 1, 1, plain, {120, 50, 130, 100}, false},
        {"sharing its top-left corner", 0, 1, 1, 1, plain, {100, 100, 101, 101}, true},
        {"below it", 0, 1, 1, 1, plain, {149, 120, 160, 130}, false},
        {"turned a quarter: left of its position", 90, 1, 1, 1, plain, {120, 60, 130, 70}, true},
        {"turned a quarter: no longer right of it", 90, 1, 1, 1, plain, {120, 120, 130, 130}, false},
        {"scaled twice", 0, 2, 1, 1, plain, {120, 170, 130, 180}, true},
        {"mirrored", 0, -1, 1, 1, plain, {120, 60, 130, 70}, true},
        {"drawn twice as large", 0, 1, 1, 2, plain, {120, 170, 130, 180}, true},
        {"camera moved and zoomed", 0, 1, 1, 1, zoomed, {120, 120, 130, 130}, true},
        {"camera moved and zoomed, beside it", 0, 1, 1, 1, zoomed, {120, 150, 130, 160}, false},
        // On a sub-layer at half scale the prop is drawn at the camera's
        // x + (100 - 1000) / 2 = 550 and y 50, half as large.
        {"far behind: where it is drawn", 0, 1, 0.5f, 1, away, {55, 555, 60, 560}, true},
        {"far behind: not where it stands", 0, 1, 0.5f, 1, away, {110, 110, 120, 120}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        lmScene* scene = NewStreamedScene();
        lmRenderScene* view = scene->GetRenderScene();
        view->SetSubLayerScale(10, 0, r.subLayerScale);
        view->SetSubLayerDrawScale(10, 0, r.drawScale);
        view->Release();
        auto* prop = new lmSceneProp();
        prop->x = prop->y = 100;
        prop->layerGroup = 10;
        prop->rotation = r.rotation;
        prop->scaleX = r.scaleX;
        scene->AddProp(prop);
        scene->SetCamera(0, r.camera);
        EXPECT_EQ(r.hit ? 1 : 0, scene->GetPropCollision(r.query));
        lmSceneProp* found = scene->GetPropCollisionIndex(0);
        EXPECT_EQ(r.hit ? prop : nullptr, found);
        if (found)
            found->Release();
        prop->Release();
        scene->Release();
    }
}

TEST(Props, TheHitTestTakesTheBackdropsAroundCameraZero)
{
    lmScene* scene = NewStreamedScene();
    // A backdrop prop in region (0, 0), one in region (4, 0) and a prop of a
    // loaded segment, all at y 100.
    scene->GetStreaming()->GetRegion(4, 0, true);
    lmSceneProp* props[3];
    const float xs[3] = {100, 4 * 12288 + 100, 600};
    for (int i = 0; i < 3; ++i) {
        props[i] = new lmSceneProp();
        props[i]->x = xs[i];
        props[i]->y = 100;
        props[i]->layerGroup = i < 2 ? 3 : 10;
        scene->AddProp(props[i]);
    }
    const lmRectangle<float> everywhere(0, -1e6f, 1000, 1e6f);
    // Regions -2 to 3 around camera 0's region 0: not region 4.
    EXPECT_EQ(2, scene->GetPropCollision(everywhere));
    auto holds = [&](lmSceneProp* p) {
        for (int i = 0; i < 4; ++i) {
            lmSceneProp* found = scene->GetPropCollisionIndex(i);
            if (found)
                found->Release();
            if (found == p)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(holds(props[0]) && holds(props[2]) && !holds(props[1]));
    // With camera 0 in region 1 the window reaches region 4; the list holds
    // this query's props alone.
    lmCamera c;
    c.x = 12288 + 10;
    scene->SetCamera(0, c);
    EXPECT_EQ(3, scene->GetPropCollision(lmRectangle<float>(-1e6f, -1e6f, 1e6f, 1e6f)));
    EXPECT_TRUE(holds(props[1]));
    scene->Release();
    for (lmSceneProp* p : props)
        p->Release();
}

} // namespace
