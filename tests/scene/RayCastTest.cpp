// Tile ray casts and the box probes, over small hand-built tile layouts.
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <cmath>
#include <memory>

using namespace twscene;

namespace {

TEST(RayCast, DownOntoTopsOfSquaresAndSlopes)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 0, 0, 0);
    Put(s.get(), 4, 0, 1);  // 26: top from (192, 0) to (240, 24)
    const lmSceneTileCollisionResult square = s->GetTileRayCast(24, -100, 24, 100);
    EXPECT_TRUE(square.is_solid);
    EXPECT_EQ(0, square.edge);
    EXPECT_EQ(0, square.angle);
    EXPECT_EQ(0, square.type);
    EXPECT_EQ(0, square.x);
    EXPECT_EQ(0, square.y);
    EXPECT_NEAR(24.0f, square.outside_x, 1e-3f);
    EXPECT_NEAR(0.0f, square.outside_y, 1e-3f);

    const lmSceneTileCollisionResult slope = s->GetTileRayCast(216, -100, 216, 100);
    EXPECT_TRUE(slope.is_solid);
    EXPECT_EQ(0, slope.edge);
    EXPECT_EQ(27, slope.type);  // 26.57 rounded
    EXPECT_EQ(27, slope.angle);
    EXPECT_EQ(4, slope.x);
    EXPECT_NEAR(12.0f, slope.outside_y, 1e-3f);
}

TEST(RayCast, ResultSidesFollowTheShapeSides)
{
    // A lone square at (0, 0); rays from each side: shape sides top, right,
    // bottom, left are result sides 0, 3, 1, 2.
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 0, 0, 0);
    struct Row {
        float x1, y1, x2, y2;
        int edge;
        int angle;
    };
    const Row rows[] = {{24, -50, 24, 50, 0, 0},
                        {100, 24, 20, 24, 3, 90},
                        {24, 100, 24, 20, 1, 180},
                        {-50, 24, 20, 24, 2, 270}};
    for (const Row& r : rows) {
        const lmSceneTileCollisionResult hit = s->GetTileRayCast(r.x1, r.y1, r.x2, r.y2);
        EXPECT_TRUE(hit.is_solid) << r.edge;
        EXPECT_EQ(r.edge, hit.edge);
        EXPECT_EQ(r.angle, hit.angle) << r.edge;
    }
}

TEST(RayCast, TheSideMaskAndSidesFacingAwayDecideWhatCounts)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 0, 0, 0);
    // Bottoms only: the ray passes the top; the bottom it leaves by faces away.
    EXPECT_FALSE(s->GetTileRayCastEdges(24, -50, 24, 100, 2).is_solid);
    EXPECT_TRUE(s->GetTileRayCastEdges(24, -50, 24, 100, 1).is_solid);
    // From below, the bottom side faces the ray.
    EXPECT_EQ(1, s->GetTileRayCastEdges(24, 100, 24, -50, 2).edge);

    // A ray that starts inside a solid tile accepts the side it leaves by
    // (facing away, so no hit), and the fraction it lowered to stays: the
    // square beyond is no longer reached.
    Put(s.get(), 3, 0, 0);
    EXPECT_FALSE(s->GetTileRayCast(24, 24, 300, 24).is_solid);
    EXPECT_TRUE(s->GetTileRayCast(60, 24, 300, 24).is_solid);
}

TEST(RayCast, DiagonalsThroughTileCornersWalkToTheEnd)
{
    ScenePtr s(NewStreamedScene());
    for (const float d : {480.0f, -480.0f}) {
        const std::string out = CaptureDebug([&] {
            EXPECT_FALSE(s->GetTileRayCast(0, 0, d, d).is_solid);
            EXPECT_FALSE(s->GetTileRayCast(0, 0, d, -d).is_solid);
            EXPECT_FALSE(s->GetTileRayCast(d, 0, 0, d).is_solid);
        });
        EXPECT_EQ("", out) << d;
    }
    // Through corners onto a tile: the walk still finds it.
    Put(s.get(), 5, 5, 0);
    EXPECT_TRUE(s->GetTileRayCast(0, 0, 480, 480).is_solid);
    // A segment inside one empty tile.
    EXPECT_FALSE(s->GetTileRayCast(5, 5, 20, 30).is_solid);
}

TEST(RayCast, HostileCoordinatesEndWithoutRunningAway)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 0, 0, 0);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    bool hits[6] = {};
    CaptureDebug([&] {
        hits[0] = s->GetTileRayCast(nan, -50, 24, 50).is_solid;  // NaN reads as 0
        hits[1] = s->GetTileRayCast(nan, nan, nan, nan).is_solid;
        hits[2] = s->GetTileRayCast(inf, 0, inf, 10).is_solid;
        hits[3] = s->GetTileRayCast(-inf, -inf, -inf, nan).is_solid;
        hits[4] = s->GetCollisionGround(nan, nan, nan, nan).is_solid;  // the square's top at 0
        hits[5] = s->GetCollisionRight(inf, 0, inf, 10).is_solid;
    });
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i == 0 || i == 4, hits[i]) << i;
}

TEST(Probes, GroundOverFloorsAndSlopes)
{
    ScenePtr s(NewStreamedScene());
    for (int x = 0; x < 4; ++x)
        Put(s.get(), x, 2, 0);  // floor top at y = 96
    const lmSceneTileCollisionResult floor = s->GetCollisionGround(10, 50, 40, 120);
    EXPECT_TRUE(floor.is_solid);
    EXPECT_NEAR(96.0f, floor.outside_y, 1e-3f);
    EXPECT_EQ(0, floor.angle);
    EXPECT_EQ(0, floor.type);
    EXPECT_EQ(0, floor.x);
    EXPECT_EQ(0.0f, floor.outside_x);
    EXPECT_EQ(0, floor.edge);

    // A 45-degree slope at column 6: the surface under the box's middle
    // (x = 312) lies at 96 + 24.
    Put(s.get(), 6, 2, 17);
    const lmSceneTileCollisionResult slope = s->GetCollisionGround(302, 60, 322, 140);
    EXPECT_TRUE(slope.is_solid);
    EXPECT_NEAR(120.0f, slope.outside_y, 1e-2f);
    EXPECT_EQ(45, slope.angle);
    EXPECT_EQ(45, slope.type);
    // Starting below the slope's surface still finds it; below a flat top
    // (a ceiling shape's) it does not.
    EXPECT_TRUE(s->GetCollisionGround(302, 125, 322, 140).is_solid);
    Put(s.get(), 9, 2, 18);
    EXPECT_TRUE(s->GetCollisionGround(442, 90, 446, 140).is_solid);
    EXPECT_FALSE(s->GetCollisionGround(442, 100, 446, 140).is_solid);
    // Nothing below: all zero.
    const lmSceneTileCollisionResult none = s->GetCollisionGround(600, 0, 620, 40);
    EXPECT_FALSE(none.is_solid);
    EXPECT_EQ(0.0f, none.outside_y);
}

TEST(Probes, RoofFindsTheCeilingOverTheBox)
{
    ScenePtr s(NewStreamedScene());
    for (int x = 0; x < 4; ++x)
        Put(s.get(), x, 0, 0);  // ceiling bottom at y = 48
    const lmSceneTileCollisionResult roof = s->GetCollisionRoof(10, 40, 40, 100);
    EXPECT_TRUE(roof.is_solid);
    EXPECT_NEAR(48.0f, roof.outside_y, 1e-3f);
    EXPECT_EQ(180, roof.type);
    EXPECT_FALSE(s->GetCollisionRoof(10, 50, 40, 100).is_solid);
}

TEST(Probes, WallsFromInsideTheBox)
{
    ScenePtr s(NewStreamedScene());
    Put(s.get(), 1, 0, 0);  // left side at x = 48
    const lmSceneTileCollisionResult right = s->GetCollisionRight(40, 0, 60, 40);
    EXPECT_TRUE(right.is_solid);
    EXPECT_NEAR(48.0f, right.outside_x, 1e-3f);
    EXPECT_EQ(-90, right.angle);
    EXPECT_EQ(-90, right.type);
    EXPECT_EQ(0.0f, right.outside_y);

    Put(s.get(), 4, 0, 0);  // right side at x = 240
    const lmSceneTileCollisionResult left = s->GetCollisionLeft(232, 0, 252, 40);
    EXPECT_TRUE(left.is_solid);
    EXPECT_NEAR(240.0f, left.outside_x, 1e-3f);
    EXPECT_EQ(90, left.type);

    // No wall in reach: not solid, but outside_x is the box's own side.
    const lmSceneTileCollisionResult open = s->GetCollisionLeft(300, 0, 330, 40);
    EXPECT_FALSE(open.is_solid);
    EXPECT_EQ(300.0f, open.outside_x);
    EXPECT_EQ(330.0f, s->GetCollisionRight(300, 0, 330, 40).outside_x);

    // A steep slope's side reports its own angle: shape 11 (-116) at column
    // 7 has its left side from (336, 0) to (360, 48), at x = 348 for y = 24.
    Put(s.get(), 7, 0, 11);
    const lmSceneTileCollisionResult steep = s->GetCollisionRight(340, 14, 360, 34);
    EXPECT_TRUE(steep.is_solid);
    EXPECT_NEAR(348.0f, steep.outside_x, 1e-2f);
    EXPECT_EQ(-116, steep.type);
    EXPECT_EQ(-116, steep.angle);
}

} // namespace
