// Entity tracks: uids to track indices, which samples a track keeps, and
// which sample playback hands back on each frame.
#include "replay/lmSceneReplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

lmSceneReplayEntityFrame Sample(int32_t x, int32_t y = 0, int32_t xs = 0, int32_t ys = 0)
{
    lmSceneReplayEntityFrame f;
    f.frame = 999;  // the replay stamps its own frame number
    f.x = x;
    f.y = y;
    f.x_speed = xs;
    f.y_speed = ys;
    return f;
}

void StepTo(lmSceneReplay& replay, uint32_t frame)
{
    while (replay.GetCurrentFrame() < frame)
        replay.NextFrame();
}

std::string Debug(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

TEST(ReplayEntities, UidsMapToTracksAndIndexZeroIsReserved)
{
    lmSceneReplay replay;
    replay.StartRecording(1, "level", 2);
    EXPECT_EQ(0u, replay.GetEntityUid(0));
    EXPECT_TRUE(replay.GetUidMap().empty());
    EXPECT_EQ(nullptr, replay.GetTrack(0));  // reserved, no track
    EXPECT_EQ(1u, replay.GetEntityUid(77));
    EXPECT_EQ(2u, replay.GetEntityUid(12));
    EXPECT_EQ(1u, replay.GetEntityUid(77));
    EXPECT_EQ(2u, replay.GetUidMap().size());

    // After clearing, the first new uid gets index 0, which is a real track.
    replay.ClearEntities();
    EXPECT_EQ(0u, replay.GetEntityUid(12));
    EXPECT_NE(nullptr, replay.GetTrack(0));
    replay.AddEntityFrame(0, Sample(5));
    EXPECT_EQ(1u, replay.GetTrack(0)->frames.size());
}

TEST(ReplayEntities, SamplesAreKeptOnEighthFramesWhenTheyChange)
{
    lmSceneReplay replay;
    replay.StartRecording(1, "level", 2);
    const uint32_t hero = replay.GetEntityUid(11);
    struct Offer {
        uint32_t frame;
        uint32_t index;
        int32_t x;
        bool kept;
    } offers[] = {
        {0, hero, 1, true},    // frame numbers are the replay's own
        {4, hero, 2, false},   // not a multiple of 8
        {8, hero, 1, false},   // same place and speed as the last sample
        {12, hero, 3, false},
        {16, hero, 3, true},
        {24, 9, 3, false},     // no such track
        {24, 0, 3, false},     // the reserved entry
    };
    size_t kept = 0;
    bool said = false;  // a missing track is said once per replay
    for (const Offer& o : offers) {
        StepTo(replay, o.frame);
        const std::string out = Debug([&] { replay.AddEntityFrame(o.index, Sample(o.x)); });
        kept += o.kept;
        ASSERT_EQ(kept, replay.GetTrack(hero)->frames.size()) << "frame " << o.frame;
        if (o.kept) {
            EXPECT_EQ(o.frame, replay.GetTrack(hero)->frames.back().frame);
        }
        const bool missing = o.index != hero;
        EXPECT_EQ(missing && !said ? "Can't add replay frame to entity, entity not found.\n" : "", out) << o.frame;
        said = said || missing;
    }
    // A speed change alone is a change.
    StepTo(replay, 32);
    lmSceneReplayEntityFrame moving = Sample(3, 0, 0, 4);
    replay.AddEntityFrame(hero, moving);
    EXPECT_EQ(3u, replay.GetTrack(hero)->frames.size());
}

// A game keeps offering the samples of a track that the replay does not
// have (a record read in place of its recording has none of its tracks),
// on every eighth frame for as long as it runs: the line is said once per
// replay, again only after a new recording or a record read.
TEST(ReplayEntities, AMissingTrackIsSaidOncePerReplay)
{
    const std::string line = "Can't add replay frame to entity, entity not found.\n";
    lmSceneReplay other;
    other.StartRecording(1, "level", 2);
    other.FinishRecording();
    uint32_t size = 0;
    const auto record = other.SaveToBinary(&size);
    ASSERT_NE(nullptr, record);
    const std::string wrapped =
        std::string("TW_RPL2\0\0", 9) + std::string(reinterpret_cast<const char*>(record.get()), size);

    lmSceneReplay replay;
    const auto offer = [&](uint32_t index, int samples) {
        return Debug([&] {
            for (int i = 0; i < samples; ++i) {
                StepTo(replay, replay.GetCurrentFrame() + 8 - replay.GetCurrentFrame() % 8);
                replay.AddEntityFrame(index, Sample(i));
            }
        });
    };
    struct Step {
        const char* what;
        std::function<void()> before;
        size_t said;  // times the line is said over 100 sample frames
    } steps[] = {
        {"a recording", [&] { replay.StartRecording(1, "level", 2); }, 1},
        {"the same recording later", nullptr, 0},
        {"a track of its own", [&] { EXPECT_EQ("", offer(replay.GetEntityUid(5), 3)); }, 0},
        {"a new recording", [&] { replay.StartRecording(1, "level", 2); }, 1},
        {"a record read", [&] { Debug([&] { EXPECT_TRUE(replay.LoadFromBinary(
                                      reinterpret_cast<const unsigned char*>(wrapped.data()),
                                      uint32_t(wrapped.size()))); }); },
         1},
        {"a record refused", [&] { Debug([&] { EXPECT_FALSE(replay.LoadFromBinary(
                                       reinterpret_cast<const unsigned char*>("TW_RPX"), 6)); }); },
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.before)
            step.before();
        const std::string out = offer(40, 100);
        size_t times = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++times;
        EXPECT_EQ(step.said, times);
        EXPECT_EQ(times * line.size(), out.size()) << out;
    }
}

TEST(ReplayEntities, ATrackKeeps10001Samples)
{
    lmSceneReplay replay;
    replay.StartRecording(1, "level", 2);
    const uint32_t index = replay.GetEntityUid(11);
    for (int32_t i = 0; i < 10002; ++i) {
        replay.AddEntityFrame(index, Sample(i));
        for (int f = 0; f < 8; ++f)
            replay.NextFrame();
    }
    const auto& frames = replay.GetTrack(index)->frames;
    ASSERT_EQ(10001u, frames.size());
    EXPECT_EQ(10000, frames.back().x);
}

TEST(ReplayEntities, PlaybackHandsBackTheSampleOfTheFrameOrTheNextOne)
{
    lmSceneReplay replay;
    replay.StartRecording(1, "level", 2);
    const uint32_t index = replay.GetEntityUid(11);
    for (uint32_t frame : {8u, 16u, 40u}) {
        StepTo(replay, frame);
        replay.AddEntityFrame(index, Sample(int32_t(frame)));
    }
    StepTo(replay, 48);
    replay.FinishRecording();
    replay.StartPlayback();

    struct Ask {
        uint32_t frame;
        uint32_t index;
        uint32_t sampleFrame;  // 0: a frame of zeros
        uint32_t valid;
    } asks[] = {
        {0, index, 8, 0},   // before any sample: the first, not valid
        {8, index, 8, 1},
        {8, index, 8, 1},   // asked again on the same frame
        {12, index, 16, 0}, // between samples: the next one ahead
        {16, index, 16, 1},
        {20, 5, 0, 0},      // no such track
        {20, 0, 0, 0},      // the reserved entry
        {41, index, 40, 0}, // past the last sample: it once, not valid
        {42, index, 0, 0},  // then zeros
        {48, index, 0, 0},
    };
    for (const Ask& a : asks) {
        StepTo(replay, a.frame);
        const lmSceneReplayEntityFrame f = replay.GetEntityFrame(a.index);
        EXPECT_EQ(a.sampleFrame, f.frame) << "frame " << a.frame;
        EXPECT_EQ(int32_t(a.sampleFrame), f.x) << "frame " << a.frame;
        EXPECT_EQ(a.valid, f.is_valid) << "frame " << a.frame;
    }

    // Playback starts every cursor again.
    replay.StartPlayback();
    StepTo(replay, 16);
    EXPECT_EQ(1u, replay.GetEntityFrame(index).is_valid);
}

} // namespace
