// Channel coding: what the recorder writes into one channel's stream, byte
// for byte, and what playback reads back from it, frame by frame. The stream
// bytes below were worked out by hand from the coding rules: a run byte, then
// pairs of (value code, run byte), least significant bit first, 255 to end.
#include "replay/lmSceneReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<int32_t, unsigned>>;  // (value, frames) from frame 0

struct ChannelCase {
    const char* what;
    unsigned channel;
    int format;
    Runs recorded;
    bool finish;
    std::vector<uint8_t> stream;
    Runs played;  // then 0 (or the cut-stream values) for good
};

std::vector<uint8_t> Bytes(const lmSceneReplayIntent& in)
{
    const unsigned char* p = in.stream.GetData();
    return std::vector<uint8_t>(p, p + in.ByteLength());
}

unsigned Frames(const Runs& runs)
{
    unsigned n = 0;
    for (const auto& r : runs)
        n += r.second;
    return n;
}

TEST(ReplayChannels, StreamsHoldTheHandCheckedBytesAndPlayBack)
{
    const ChannelCase cases[] = {
        // x 1 (code 2) at once: run 0, code 2; held twice more; the closing
        // zero frame writes run 2 and code 1.
        {"x changes on frame 0", 0, 2, {{1, 3}}, true, {0x00, 0x0A, 0xF4, 0x0F}, {{1, 3}}},
        // jump first 1 on frame 5: run 5, code 1, run 0, code 0, end.
        {"jump first changes on frame 5", 2, 2, {{0, 5}, {1, 1}}, true, {0x05, 0x01, 0xF0, 0x0F}, {{0, 5}, {1, 1}}},
        // light 9 for 300 frames: code 9 behind run 0, again behind run 254,
        // then the zero frame behind run 44.
        {"a value held 300 frames is written twice", 5, 2, {{9, 300}}, true,
         {0x00, 0xE9, 0x9F, 0x2C, 0xF0, 0x0F}, {{9, 300}}},
        // 300 is 44 in 8 bits: never unchanged, so run 0 and 16 bits a frame.
        {"mouse_x 300 is written every frame", 8, 2, {{300, 3}}, true,
         {0x00, 0x2C, 0x01, 0x00, 0x2C, 0x01, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x00, 0xFF}, {{300, 3}}},
        {"mouse_x -5 is written once", 8, 2, {{-5, 3}}, true, {0x00, 0xFB, 0xFF, 0x02, 0x00, 0x00, 0xFF}, {{-5, 3}}},
        // 3 + 1 is code 0 in 2 bits, which reads back as -1.
        {"x 3 reads back as -1", 0, 2, {{3, 1}}, true, {0x00, 0x00, 0xF4, 0x0F}, {{-1, 1}}},
        {"mouse_state 300 reads back as 44", 10, 2, {{300, 1}}, true, {0x00, 0x2C, 0x00, 0x00, 0xFF}, {{44, 1}}},
        {"nothing between start and finish", 0, 2, {}, true, {0xFF}, {}},
        // Coded in memory, but format 0 plays only channels 0 to 6.
        {"format 0 plays taunt back as 0", 7, 0, {{5, 2}}, true, {0x00, 0x15, 0x00, 0xFF}, {{0, 2}}},
        // No end mark: once the stream runs out, every frame reads run 0 and
        // code 0, which is -1 for x and y and 0 elsewhere.
        {"a stream without its end mark", 0, 2, {{1, 2}}, false, {0x00, 0x02}, {{1, 1}, {-1, 40}}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.what);
        lmSceneReplay replay;
        replay.StartRecording(1, "level", c.format);
        for (const auto& run : c.recorded) {
            lmSceneReplayIntentState s;
            s.Channel(c.channel) = run.first;
            for (unsigned f = 0; f < run.second; ++f) {
                replay.SetState(0, s);
                replay.NextFrame();
            }
        }
        if (c.finish)
            replay.FinishRecording();
        EXPECT_EQ(Frames(c.recorded) + (c.finish ? 1 : 0), replay.GetFrameCount());
        EXPECT_EQ(c.stream, Bytes(replay.GetIntent(c.channel, 0)));
        // Untouched channels hold only the end mark (while no run of 0 has
        // reached 254 frames).
        for (unsigned other = 0; other < lmSceneReplayChannels::kCount; ++other) {
            if (other != c.channel && c.finish && Frames(c.recorded) < 254) {
                EXPECT_EQ(std::vector<uint8_t>{0xFF}, Bytes(replay.GetIntent(other, 0))) << other;
            }
        }

        replay.StartPlayback();
        EXPECT_FALSE(replay.IsRecording());
        unsigned frame = 0;
        auto expect = [&](int32_t value, unsigned frames) {
            for (unsigned f = 0; f < frames; ++f, ++frame) {
                const lmSceneReplayIntentState s = replay.GetState(0);
                ASSERT_EQ(value, s.Channel(c.channel)) << "frame " << frame;
                // y was never written: a cut (empty) stream reads -1, a whole
                // one 0.
                const int32_t y = c.finish ? 0 : -1;
                if (c.channel != 1) {
                    ASSERT_EQ(y, s.y_intent) << "frame " << frame;
                }
                ASSERT_EQ(frame, replay.GetCurrentFrame());
                replay.NextFrame();
            }
        };
        for (const auto& run : c.played)
            expect(run.first, run.second);
        if (c.finish)
            expect(0, 300);
    }
}

TEST(ReplayChannels, PlaybackKeepsWhatAScriptStoredWhileARunLasts)
{
    lmSceneReplay replay;
    replay.StartRecording(2, "level", 1);
    lmSceneReplayIntentState second;
    second.dash_intent = 2;
    for (int f = 0; f < 10; ++f) {
        replay.SetState(1, second);
        replay.NextFrame();
    }
    replay.FinishRecording();
    replay.StartPlayback();
    EXPECT_EQ(2, replay.GetState(1).dash_intent);
    EXPECT_EQ(0, replay.GetState(0).dash_intent);
    // A stored value stays while the run lasts, and goes when a code is read.
    lmSceneReplayIntentState mine;
    mine.dash_intent = 3;
    mine.x_intent = 1;
    replay.SetState(1, mine);
    replay.NextFrame();
    EXPECT_EQ(3, replay.GetState(1).dash_intent);
    for (int f = 1; f < 10; ++f)
        replay.NextFrame();
    EXPECT_EQ(0, replay.GetState(1).dash_intent);
    EXPECT_EQ(0, replay.GetState(1).x_intent);
}

TEST(ReplayChannels, PlayersPastTheCountAreIgnoredAndRecordingsOver65535PlayersRefused)
{
    lmSceneReplay replay;
    replay.StartRecording(2, "level", 2);
    lmSceneReplayIntentState s;
    s.x_intent = 1;
    replay.SetState(2, s);
    replay.SetCharacter(5, 9);
    EXPECT_EQ(0, replay.GetState(2).x_intent);
    EXPECT_EQ(0u, replay.GetCharacter(5));
    replay.SetCharacter(1, 300);
    EXPECT_EQ(300u, replay.GetCharacter(1));

    testing::internal::CaptureStdout();
    replay.StartRecording(65536, "other", 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("65536 players refused")) << out;
    EXPECT_EQ(2u, replay.GetNumPlayers());
    EXPECT_EQ("level", replay.GetLevelName());
    EXPECT_EQ(2, replay.GetFormat());
}

// A recording is on a level of the player's: a name that no record and no
// save state holds is refused in one line and the replay keeps the run it
// held; names of files of the levels folder in any encoding, and none, are
// kept.
TEST(ReplayChannels, ARecordingOnALevelNameThatNoRecordHoldsIsRefused)
{
    const struct Row {
        const char* what;
        std::string name;
        const char* line;
    } rows[] = {
        {"climbing out", "../x", "Replay recording refused: its level name holds a '/'\n"},
        {"absolute", "/etc/passwd", "Replay recording refused: its level name is an absolute path\n"},
        {"with a NUL", std::string("cave\0x", 6), "Replay recording refused: its level name holds a NUL byte\n"},
        {"with a line end", "cave\nx", "Replay recording refused: its level name holds a control character\n"},
        {"..", "..", "Replay recording refused: its level name is \".\" or \"..\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmSceneReplay replay;
        replay.StartRecording(2, "level", 2);
        replay.NextFrame();
        testing::internal::CaptureStdout();
        replay.StartRecording(1, row.name, 1);
        EXPECT_EQ(row.line, testing::internal::GetCapturedStdout());
        EXPECT_EQ(2u, replay.GetNumPlayers());
        EXPECT_EQ("level", replay.GetLevelName());
        EXPECT_EQ(2, replay.GetFormat());
        EXPECT_EQ(1u, replay.GetFrameCount());
    }
    for (const char* name : {"", "a..b", ".hidden", "caf\xc3\xa9-2", "caf\xe9-3"}) {
        lmSceneReplay replay;
        testing::internal::CaptureStdout();
        replay.StartRecording(1, name, 1);
        EXPECT_EQ("", testing::internal::GetCapturedStdout()) << name;
        EXPECT_EQ(name, replay.GetLevelName());
        EXPECT_EQ(1u, replay.GetNumPlayers());
    }
}

} // namespace
