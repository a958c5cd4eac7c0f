// The windows of loaded segments around the cameras: ring cells, shifting
// against rebuilding, window counts, the unload queue, and walks that visit
// every segment once.
#include "tests/scene/ScenePtr.h"
#include "tests/scene/SceneTestSupport.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

using namespace twscene;

namespace {

using Cell = std::pair<int, int>;

// Keeps one scene per test. Make builds it and sets the window width, Move places the cameras and
// runs an update, and Loaded and Cells turn the result into lists that can be compared. Make has
// to come first, because scene is empty until then.
class SegmentMap : public testing::Test {
protected:
    // A scene whose cameras stand in the middle of segments.
    void Make(int width, std::initializer_list<Cell> cameras)
    {
        scene.reset(new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "level", nullptr));
        // The width is the side of the square of segments held around a camera. The 8 is the step
        // window, which GetStepWindow reports back later.
        scene->SetStreamSizes(width, 8);
        Move(cameras);
    }
    void Move(std::initializer_list<Cell> cameras)
    {
        // The count comes before the cameras, so a call with fewer cameras than the last one drops
        // the windows of the rest.
        scene->SetCameraCount(int(cameras.size()));
        int i = 0;
        for (const Cell& c : cameras) {
            lmCamera cam;
            // A segment is 768 units wide and 384 is half of that, so cell 2 puts the camera at
            // 1920. Standing in the middle keeps the tests away from rounding at segment borders.
            cam.x = c.first * 768.0f + 384.0f;
            cam.y = c.second * 768.0f + 384.0f;
            scene->SetCamera(i++, cam);
        }
        // Windows follow the cameras and the stream sizes here, not in the setters.
        scene->Update();
    }
    lmSceneStreaming* Streaming() { return scene->GetStreaming(); }
    // Every loaded segment, once per walk.
    std::vector<lmSceneSegment*> Loaded()
    {
        std::vector<lmSceneSegment*> out;
        for (lmSceneSegment* s : Streaming()->GetMap().Order(true, false))
            out.push_back(s);
        return out;
    }
    std::set<Cell> Cells(const std::vector<lmSceneSegment*>& segments)
    {
        // A set folds duplicates, so a test that cares about repeated segments has to check the
        // size of the list as well.
        std::set<Cell> out;
        for (lmSceneSegment* s : segments)
            out.insert({s->x, s->y});
        return out;
    }
    // Both ends are inclusive: -15 to 16 gives 32 columns.
    static std::set<Cell> Square(int x0, int x1, int y0, int y1)
    {
        std::set<Cell> out;
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                out.insert({x, y});
        return out;
    }
    ScenePtr scene;
};

TEST_F(SegmentMap, AWindowCoversFifteenBeforeAndSixteenAfterItsCentre)
{
    Make(32, {{0, 0}});
    const std::vector<lmSceneSegment*> loaded = Loaded();
    EXPECT_EQ(1024u, loaded.size());
    EXPECT_EQ(Square(-15, 16, -15, 16), Cells(loaded));
    for (lmSceneSegment* s : loaded)
        EXPECT_EQ(1u, s->windowCount);
    // A position outside every window is not found, though a cell holds a
    // segment at a congruent position.
    EXPECT_EQ(nullptr, Streaming()->GetSegment(17, 0));
    // Column 16 is the last one of the window. Column 17 falls on the same ring cell as -15, as
    // the two are 32 apart, so a lookup has to compare positions and not just take what the cell
    // holds.
    EXPECT_NE(nullptr, Streaming()->GetSegment(16, 0));
    // Tiles map to segments by rounding down, 16 to a segment: tile -1 belongs to segment -1, not
    // 0, and tile 16 is the first of segment 1.
    EXPECT_EQ(std::make_pair(-1, -1),
              std::make_pair(Streaming()->GetSegmentAtTile(-1, -1, 0)->x, Streaming()->GetSegmentAtTile(-1, -1, 0)->y));
    EXPECT_EQ(1, Streaming()->GetSegmentAtTile(16, 0, 0)->x);
}

TEST_F(SegmentMap, OneStepLoadsOneColumnAndQueuesOne)
{
    Make(32, {{0, 0}});
    const std::vector<lmSceneSegment*> before = Loaded();
    Move({{1, 0}});
    const std::vector<lmSceneSegment*> pending = Streaming()->GetPendingUnload();
    EXPECT_EQ(Square(-15, -15, -15, 16), Cells(pending));
    const std::vector<lmSceneSegment*> after = Loaded();
    EXPECT_EQ(Square(-14, 17, -15, 16), Cells(after));
    // Every segment that stayed is the same object, untouched.
    int kept = 0;
    for (lmSceneSegment* s : before)
        kept += std::count(after.begin(), after.end(), s) ? 1 : 0;
    // The old and new windows share 31 columns of 32 segments, which makes 992.
    EXPECT_EQ(992, kept);
    scene->ProcessPending();
    EXPECT_TRUE(Streaming()->GetPendingUnload().empty());
}

TEST_F(SegmentMap, AJumpOfAFullWidthOrMoreReplacesEverySegment)
{
    // 32 is the smallest jump after which the windows share nothing: -15..16 becomes 17..48, and
    // each new column lands on the ring cell of an old one. 33 goes one past that limit.
    for (int jump : {32, 33}) {
        Make(32, {{0, 0}});
        const std::vector<lmSceneSegment*> before = Loaded();
        Move({{jump, 0}});
        EXPECT_EQ(1024u, Streaming()->GetPendingUnload().size()) << jump;
        EXPECT_EQ(Cells(before), Cells(Streaming()->GetPendingUnload())) << jump;
        EXPECT_EQ(Square(jump - 15, jump + 16, -15, 16), Cells(Loaded())) << jump;
    }
}

TEST_F(SegmentMap, SharedSegmentsAreCountedPerWindowAndVisitedOnce)
{
    // Two cameras in one cell have the same window, -1..2 both ways, so 16 segments are held by
    // two windows each.
    Make(4, {{0, 0}, {0, 0}});
    const std::vector<lmSceneSegment*> loaded = Loaded();
    EXPECT_EQ(16u, loaded.size());
    for (lmSceneSegment* s : loaded)
        EXPECT_EQ(2u, s->windowCount);

    // Cameras at 0 and 2 share columns 1 and 2; dropping the second queues
    // the columns only it held.
    Move({{0, 0}, {2, 0}});
    EXPECT_EQ(Square(-1, 4, -1, 2), Cells(Loaded()));
    // The windows were -1..2 and 1..4. Without the second, columns 1 and 2 fall from two windows
    // to one and stay, while 3 and 4 fall to none.
    Move({{0, 0}});
    EXPECT_EQ(Square(3, 4, -1, 2), Cells(Streaming()->GetPendingUnload()));
    for (lmSceneSegment* s : Loaded())
        EXPECT_EQ(1u, s->windowCount);
}

TEST_F(SegmentMap, SegmentsThatChangeWindowsInOneUpdateStayLoaded)
{
    Make(4, {{0, 0}, {10, 0}});
    const std::vector<lmSceneSegment*> before = Loaded();
    // The cameras trade places, so each segment leaves one window and enters the other within a
    // single update. Comparing pointers shows that the objects were kept and not loaded afresh.
    Move({{10, 0}, {0, 0}});
    EXPECT_TRUE(Streaming()->GetPendingUnload().empty());
    std::vector<lmSceneSegment*> after = Loaded();
    EXPECT_EQ(std::set<lmSceneSegment*>(before.begin(), before.end()),
              std::set<lmSceneSegment*>(after.begin(), after.end()));
}

TEST_F(SegmentMap, ANewWidthRebuildsTheWindowAtTheNextUpdate)
{
    Make(32, {{0, 0}});
    scene->SetStreamSizes(8, 8);
    EXPECT_EQ(1024u, Loaded().size());
    scene->Update();
    EXPECT_EQ(Square(-3, 4, -3, 4), Cells(Loaded()));
    // The new window -3..4 lies inside the old one, so its 64 segments stay and the other 960 are
    // queued.
    EXPECT_EQ(1024u - 64u, Streaming()->GetPendingUnload().size());
}

TEST_F(SegmentMap, StreamSizesOutsideTheirRangeAreRefused)
{
    Make(4, {{0, 0}});
    // Here a cell is a pair of width and step window. Each pair has one value out of range; the
    // low ends that are accepted, width 1 and step 0, follow below.
    for (const Cell& bad : {Cell{0, 8}, Cell{257, 8}, Cell{8, 257}, Cell{-3, 8}, Cell{8, -1}}) {
        const std::string out = CaptureDebug([&] { scene->SetStreamSizes(bad.first, bad.second); });
        EXPECT_NE(std::string::npos, out.find("refused")) << bad.first << " " << bad.second;
    }
    scene->Update();
    // A refusal drops the whole pair: had {8, 257} passed on its valid width, 64 segments would be
    // loaded instead of 16.
    EXPECT_EQ(16u, Loaded().size());
    EXPECT_EQ(8, Streaming()->GetStepWindow());
    scene->SetStreamSizes(1, 0);
    scene->Update();
    EXPECT_EQ(1u, Loaded().size());
    EXPECT_EQ(0, Streaming()->GetStepWindow());
}

TEST_F(SegmentMap, CamerasAtHostileCoordinatesStayInTheRegionRange)
{
    scene.reset(new lmScene(nullptr, nullptr, 20, 1, nullptr, nullptr, "level", nullptr));
    scene->SetStreamSizes(2, 2);
    const float values[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, -0.5f, -1.0f};
    for (float v : values) {
        lmCamera c;
        c.x = v;
        c.y = -v;
        scene->SetCamera(0, c);
        scene->Update();
        scene->ProcessPending();
        for (lmSceneSegment* s : Loaded()) {
            // A region is 16 segments wide, and its coordinates have to fit the 16-bit halves of a
            // region key.
            EXPECT_GE(s->x / 16, -32768) << v;
            EXPECT_LE(s->x / 16, 32767) << v;
        }
    }
    // -0.5 truncates to 0 and lies in segment 0; -1 lies in segment -1. A
    // window of 2 covers its centre and the segment after it.
    for (const auto& row : {std::make_pair(-0.5f, 0), std::make_pair(-1.0f, -1)}) {
        lmCamera c;
        c.x = row.first;
        scene->SetCamera(0, c);
        scene->Update();
        // The start value lies above any column expected here, so it would remain and fail the
        // comparison if nothing were loaded.
        int least = 1000;
        for (lmSceneSegment* s : Loaded())
            least = std::min(least, s->x);
        EXPECT_EQ(row.second, least) << row.first;
    }
}

} // namespace
