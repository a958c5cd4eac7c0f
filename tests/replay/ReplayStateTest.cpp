// The replay's save-state record on its own: the layout field by field, a
// restored replay that records or plays on as the saved one does and writes
// the same "TW_RPL" record, and records that must be refused.
#include "core/lmCheckpoint.h"
#include "replay/lmSceneReplay.h"
#include "tests/savestate/StateBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using twsave::Bytes;

namespace {

std::string Written(lmSceneReplay& replay)
{
    lmCheckpoint out(nullptr, nullptr);
    replay.Tidemod_SaveState(out);
    return std::string(out.GetData().begin(), out.GetData().end());
}

// A fresh replay reading a record written after its kind, or null.
std::unique_ptr<lmSceneReplay> Read(const std::string& withKind)
{
    lmCheckpoint in(nullptr, nullptr, withKind);
    in.SetReadPosition(4);
    auto replay = std::make_unique<lmSceneReplay>(in);
    return replay->Tidemod_LoadState(in) ? std::move(replay) : nullptr;
}

std::string Record(const lmSceneReplay& replay)
{
    uint32_t size = 0;
    std::unique_ptr<unsigned char[]> bytes = replay.SaveToBinary(&size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string("none");
}

// Player p's intents on frame f: every channel moves, some every frame.
lmSceneReplayIntentState Input(uint32_t p, uint32_t f)
{
    lmSceneReplayIntentState s;
    s.x_intent = int32_t((f / 3 + p) % 3) - 1;
    s.y_intent = int32_t(f % 7 == 0) - int32_t(f % 11 == 0);
    s.jump_intent = int32_t((f / 5) % 2);
    s.dash_intent = int32_t((f / 40) % 2);
    s.light_intent = int32_t((f / 2) % 9);
    s.heavy_intent = int32_t(f % 13 == 0) * 3;
    s.taunt_intent = int32_t((f / 17) % 2);
    s.mouse_x = int32_t(f * 37 % 2000) - 1000;
    s.mouse_y = int32_t(f % 3);
    s.mouse_state = int32_t((f / 4) % 5);
    return s;
}

void Record(lmSceneReplay& r, uint32_t from, uint32_t frames)
{
    const uint32_t track = r.GetEntityUid(99);
    for (uint32_t f = from; f < from + frames; ++f) {
        for (uint32_t p = 0; p < r.GetNumPlayers(); ++p)
            r.SetState(p, Input(p, f));
        r.AddEntityFrame(track, lmSceneReplayEntityFrame{0, int32_t(f), -int32_t(f / 16), 1, 2, 1});
        r.NextFrame();
    }
}

bool SameSeven(const lmSceneReplayIntentState& a, const lmSceneReplayIntentState& b)
{
    for (unsigned c = 0; c < 7; ++c)
        if (a.Channel(c) != b.Channel(c))
            return false;
    return true;
}

bool SameAll(const lmSceneReplayIntentState& a, const lmSceneReplayIntentState& b)
{
    for (unsigned c = 0; c < 11; ++c)
        if (a.Channel(c) != b.Channel(c))
            return false;
    return true;
}

} // namespace

TEST(ReplayState, TheLayoutReadsFieldByFieldAndOurWriterGivesItBack)
{
    lmSceneReplay live;
    live.StartRecording(1, "lvl", 1);
    live.SetCharacter(0, 7);
    lmSceneReplayIntentState state;
    state.x_intent = 1;
    state.y_intent = -1;
    state.jump_intent = 1;
    state.light_intent = 2;
    state.heavy_intent = 3;
    state.taunt_intent = 5;
    state.mouse_x = -9;
    live.SetState(0, state);
    ASSERT_EQ(1u, live.GetEntityUid(12));
    live.AddEntityFrame(1, lmSceneReplayEntityFrame{0, 10, -20, 3, -4, 1});

    Bytes fixture;
    fixture.u32(4).i32(1).u32(7).str("lvl").u8(1).str("");
    fixture.i32(1).u32(12).u32(1);      // uid map
    fixture.u32(0).u32(0).i32(1);       // current frame, frame count, format
    for (int c = 0; c < 11; ++c)        // last value, run, empty stream
        fixture.u8(0).u8(0).u8(0).u32(0).u32(0);
    fixture.i32(1).i32(-1).i32(1).i32(0).i32(0).i32(2).i32(3);  // seven intents
    fixture.u32(2).u8(1);               // slot 0 empty
    fixture.u8(0).u32(0).u32(0).u32(1).u32(0).i32(10).i32(-20).i32(3).i32(-4).u32(1);
    EXPECT_EQ(fixture.bytes, Written(live));

    std::unique_ptr<lmSceneReplay> r = Read(fixture.bytes);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1u, r->GetNumPlayers());
    EXPECT_EQ(7u, r->GetCharacter(0));
    EXPECT_EQ("lvl", r->GetLevelName());
    EXPECT_TRUE(r->IsRecording());
    EXPECT_EQ("", r->GetUserName());
    EXPECT_EQ((lmSceneReplayUidMap{{12, 1}}), r->GetUidMap());
    EXPECT_EQ(0u, r->GetCurrentFrame());
    EXPECT_EQ(0u, r->GetFrameCount());
    EXPECT_EQ(1, r->GetFormat());
    const lmSceneReplayIntentState back = r->GetState(0);
    EXPECT_TRUE(SameSeven(state, back));
    EXPECT_EQ(0, back.taunt_intent) << "taunt and mouse are not in the record";
    EXPECT_EQ(0, back.mouse_x);
    EXPECT_EQ(nullptr, r->GetTrack(0));
    ASSERT_NE(nullptr, r->GetTrack(1));
    EXPECT_EQ(1u, r->GetTrack(1)->frames.size());
    EXPECT_EQ(-20, r->GetTrack(1)->frames[0].y);
    EXPECT_EQ(fixture.bytes, Written(*r));
}

// Two players over four recorded frames: player 0 holds value a on every
// frame, player 1 holds b for two frames, then c. Each stream is written out
// as the recorder leaves it (run byte, value code, ...; least significant bit
// first in a buffer of 10 bytes, the first the recorder grows), the coder
// states channel by channel and, within a channel, player by player. No
// value is 0 and no last value equals its run, so a field read into another
// or a player-major order shows.
TEST(ReplayState, TwoPlayersChannelsGoChannelByChannelThenPlayerByPlayer)
{
    struct Lane {
        unsigned bits;
        int32_t a, b, c;             // values
        uint32_t codeA, codeB, codeC;  // their value codes
    };
    const Lane lanes[11] = {
        {2, 1, -1, 2, 2, 0, 3},                    // x: the value + 1
        {2, -1, 1, 0, 0, 2, 1},                    // y: the value + 1
        {2, 1, 2, 3, 1, 2, 3},                     // jump
        {2, 2, 3, 0, 2, 3, 0},                     // dash
        {2, 2, 1, 3, 2, 1, 3},                     // fall
        {4, 5, 9, 15, 5, 9, 15},                   // light
        {4, 12, 4, 7, 12, 4, 7},                   // heavy
        {4, 6, 10, 11, 6, 10, 11},                 // taunt
        {16, -5, 100, -100, 0xFFFB, 100, 0xFF9C},  // mouse x
        {16, 77, -2, 120, 77, 0xFFFE, 120},        // mouse y
        {8, 4, 17, 99, 4, 17, 99},                 // mouse state
    };
    // Fields packed least significant bit first: the stream's form in the
    // record, with its index behind the bits written.
    auto stream = [](Bytes& out, std::initializer_list<std::pair<uint32_t, unsigned>> fields) {
        unsigned char buffer[10] = {};
        unsigned at = 0;
        for (const auto& f : fields)
            for (unsigned i = 0; i < f.second; ++i, ++at)
                buffer[at / 8] |= ((f.first >> i) & 1u) << (at % 8);
        out.u8(0).u32(10).u32(at);
        for (unsigned char byte : buffer)
            out.u8(byte);
    };

    lmSceneReplay live;
    live.StartRecording(2, "run", 2);
    live.SetCharacter(0, 7);
    live.SetCharacter(1, 300);
    ASSERT_EQ(1u, live.GetEntityUid(40));
    ASSERT_EQ(2u, live.GetEntityUid(12));
    for (uint32_t f = 0; f < 4; ++f) {
        lmSceneReplayIntentState one, two;
        for (unsigned ch = 0; ch < 11; ++ch) {
            one.Channel(ch) = lanes[ch].a;
            two.Channel(ch) = f < 2 ? lanes[ch].b : lanes[ch].c;
        }
        live.SetState(0, one);
        live.SetState(1, two);
        live.NextFrame();
    }

    Bytes fixture;
    fixture.u32(4).i32(2).u32(7).u32(300).str("run").u8(1).str("");
    fixture.i32(2).u32(12).u32(2).u32(40).u32(1);  // uid map, by uid
    fixture.u32(4).u32(4).i32(2);                  // current frame, frame count, format
    for (const Lane& l : lanes) {
        fixture.u8(uint8_t(l.a)).u8(3);
        stream(fixture, {{0, 8}, {l.codeA, l.bits}});
        fixture.u8(uint8_t(l.c)).u8(1);
        stream(fixture, {{0, 8}, {l.codeB, l.bits}, {1, 8}, {l.codeC, l.bits}});
    }
    for (int p = 0; p < 2; ++p)
        for (unsigned ch = 0; ch < 7; ++ch)
            fixture.i32(p == 0 ? lanes[ch].a : lanes[ch].c);
    fixture.u32(3).u8(1);  // slot 0 empty, then two tracks of no frames
    fixture.u8(0).u32(0).u32(0).u32(0).u8(0).u32(0).u32(0).u32(0);
    EXPECT_EQ(fixture.bytes, Written(live));

    std::unique_ptr<lmSceneReplay> r = Read(fixture.bytes);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(300u, r->GetCharacter(1));
    EXPECT_EQ(4u, r->GetCurrentFrame());
    EXPECT_EQ(2, r->GetFormat());
    for (unsigned ch = 0; ch < 11; ++ch) {
        SCOPED_TRACE(ch);
        const lmSceneReplayIntent& one = r->GetIntent(ch, 0);
        const lmSceneReplayIntent& two = r->GetIntent(ch, 1);
        EXPECT_TRUE(one.last == int8_t(lanes[ch].a) && one.run == 3 && one.stream.GetIndex() == 8 + lanes[ch].bits)
            << "player 0: last " << int(one.last) << ", run " << int(one.run);
        EXPECT_TRUE(two.last == int8_t(lanes[ch].c) && two.run == 1 &&
                    two.stream.GetIndex() == 16 + 2 * lanes[ch].bits)
            << "player 1: last " << int(two.last) << ", run " << int(two.run);
        EXPECT_EQ(lanes[ch].a, r->GetState(0).Channel(ch)) << "read, or a last value the channel holds";
        EXPECT_EQ(lanes[ch].c, r->GetState(1).Channel(ch));
    }
    EXPECT_EQ(fixture.bytes, Written(*r));
    EXPECT_TRUE(Record(live) == Record(*r)) << "the record of the copy";
}

// A replay saved in the middle of recording or playing goes on from its
// copy as from itself, and its "TW_RPL" record, which is sized by what each
// stream holds, comes out the same.
TEST(ReplayState, ARestoredReplayGoesOnAndWritesTheSameRecord)
{
    struct Row {
        const char* what;
        std::function<void(lmSceneReplay&)> before;  // up to the save
        std::function<void(lmSceneReplay&)> after;   // run on both
        bool playing;
    };
    const std::vector<Row> rows = {
        {"recording, format 2",
         [](lmSceneReplay& r) { r.StartRecording(2, "lvl", 2); Record(r, 0, 301); },
         [](lmSceneReplay& r) { Record(r, 301, 250); r.FinishRecording(); }, false},
        {"recording, format 0, on a frame of no change",
         [](lmSceneReplay& r) { r.StartRecording(1, "lvl", 0); Record(r, 0, 44); },
         [](lmSceneReplay& r) { Record(r, 44, 9); r.FinishRecording(); }, false},
        {"finished",
         [](lmSceneReplay& r) { r.StartRecording(3, "lvl", 1); Record(r, 0, 120); r.FinishRecording(); },
         [](lmSceneReplay&) {}, false},
        // A refused start ends the run before it: a state made then restores
        // a replay that records nothing until a start is taken, and then
        // records as the original does.
        {"recording, stopped by a refused start",
         [](lmSceneReplay& r) { r.StartRecording(2, "lvl", 1); Record(r, 0, 60); r.StartRecording(2, "sub/lvl", 1); },
         [](lmSceneReplay& r) {
             Record(r, 60, 40);
             r.FinishRecording();
             EXPECT_EQ(60u, r.GetFrameCount()) << "frames added after the refused start";
             r.StartRecording(1, "next", 1);
             Record(r, 0, 20);
             r.FinishRecording();
         },
         false},
        {"played, stopped by a refused start",
         [](lmSceneReplay& r) {
             r.StartRecording(1, "lvl", 1);
             Record(r, 0, 50);
             r.FinishRecording();
             r.StartPlayback();
             for (int f = 0; f < 20; ++f)
                 r.NextFrame();
             r.StartRecording(1, "..", 1);
         },
         [](lmSceneReplay& r) {
             for (int f = 0; f < 10; ++f)
                 r.NextFrame();
             EXPECT_EQ(20u, r.GetCurrentFrame()) << "a stopped replay played on";
         },
         false},
        {"playing, format 2",
         [](lmSceneReplay& r) {
             r.StartRecording(2, "lvl", 2);
             Record(r, 0, 400);
             r.FinishRecording();
             r.StartPlayback();
             for (int f = 0; f < 133; ++f)
                 r.NextFrame();
         },
         [](lmSceneReplay&) {}, true},
        {"playing a downloaded record",
         [](lmSceneReplay& r) {
             lmSceneReplay source;
             source.StartRecording(1, "lvl", 1);
             Record(source, 0, 90);
             source.FinishRecording();
             const std::string record = "TW_RPL2" + std::string(2, '\0') + ::Record(source);
             ASSERT_TRUE(r.LoadFromBinary(reinterpret_cast<const unsigned char*>(record.data()),
                                          uint32_t(record.size())));
             r.StartPlayback();
             for (int f = 0; f < 30; ++f)
                 r.NextFrame();
         },
         [](lmSceneReplay&) {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        lmSceneReplay original;
        testing::internal::CaptureStdout();
        row.before(original);
        testing::internal::GetCapturedStdout();
        const std::string state = Written(original);
        std::unique_ptr<lmSceneReplay> copy = Read(state);
        ASSERT_NE(nullptr, copy);
        EXPECT_TRUE(state == Written(*copy)) << "the state of the copy";
        EXPECT_TRUE(Record(original) == Record(*copy)) << "the record of the copy";

        // Both go on alike: playback decodes the same intents, all eleven
        // (a run of taunts or mouse buttons under way plays on, not as 0),
        // recording codes the same streams.
        for (uint32_t p = 0; row.playing && p < original.GetNumPlayers(); ++p) {
            EXPECT_EQ(original.GetState(p).taunt_intent, copy->GetState(p).taunt_intent) << "restored";
            EXPECT_EQ(original.GetState(p).mouse_state, copy->GetState(p).mouse_state) << "restored";
        }
        for (int f = 0; f < (row.playing ? 300 : 0); ++f) {
            original.NextFrame();
            copy->NextFrame();
            for (uint32_t p = 0; p < original.GetNumPlayers(); ++p)
                ASSERT_TRUE(SameAll(original.GetState(p), copy->GetState(p))) << "frame " << f;
            ASSERT_EQ(original.GetEntityFrame(1).x, copy->GetEntityFrame(1).x);
        }
        row.after(original);
        row.after(*copy);
        EXPECT_TRUE(Record(original) == Record(*copy)) << "the record once both went on";
        EXPECT_TRUE(Written(original) == Written(*copy)) << "the state once both went on";
    }
}

TEST(ReplayState, RecordsThatCannotBeAReplayAreRefused)
{
    lmSceneReplay live;
    live.StartRecording(1, "lvl", 1);
    const std::string good = Written(live);
    // Offsets: player count 4, level name 12, format after the uid map.
    auto patched = [&](size_t at, const std::string& with) {
        std::string r = good;
        r.replace(at, with.size(), with);
        return r;
    };
    const size_t format = 4 + 4 + 4 + 7 + 1 + 4 + 4 + 4 + 4;
    struct Row {
        const char* what;
        std::string record;
        bool loads;
    };
    const std::vector<Row> rows = {
        {"the replay", good, true},
        // A game records in any format a script's low 8 bits give.
        {"format 3", patched(format, Bytes().i32(3).bytes), true},
        {"format 255", patched(format, Bytes().i32(255).bytes), true},
        {"format 256", patched(format, Bytes().i32(256).bytes), false},
        {"format -1", patched(format, Bytes().i32(-1).bytes), false},
        {"a level name that leaves its folder", patched(12, Bytes().str("../").bytes), false},
        {"a negative player count", patched(4, Bytes().i32(-1).bytes), false},
        {"more players than the data holds", patched(4, Bytes().i32(2).bytes), false},
        {"a track longer than a track keeps",
         good.substr(0, good.size() - 5) + Bytes().u32(1).u8(0).u32(0).u32(0).u32(10002).bytes +
             std::string(10002 * 24, '\0'),
         false},
        {"cut short", good.substr(0, good.size() - 1), false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.loads, Read(row.record) != nullptr) << row.what;
}
