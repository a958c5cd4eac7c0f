// Replays from scripts: the value types by value and by property name against
// the engine's own values, new values zeroed wherever a script makes them,
// every replay method of a scene without a level, a refused recording that
// leaves the run before it as it stood, and the demo's hero recorded over thousands of frames, saved, loaded into a
// new scene and played back to the same place on every frame.
#include "replay/lmSceneReplay.h"
#include "scene/lmScene.h"
#include "tests/scriptapi/ApiTestSupport.h"

#include <cstdlib>
#include <cstring>

using namespace twapi;

namespace {

// Fixture for the replay scripts. It adds a garbage collection before the host shuts down, a way
// from C++ to a scene that a script keeps in a global, and the file wrapping a raw record needs
// before a scene can load it.
class ReplayScripts : public ApiHost {
protected:
    void TearDown() override
    {
        // Scenes and entities are garbage collected types, so ones caught in reference cycles
        // outlive the script call that made them. A full cycle frees them while the host is still
        // up, which is why it runs before the base TearDown. The engine is null if set-up stopped
        // before making one.
        if (engine)
            engine->GarbageCollect(asGC_FULL_CYCLE);
        ApiHost::TearDown();
    }
    // Gives the scene behind a script global declared as a handle. The address of such a global is
    // the address of the handle, hence the double pointer and the dereference. The result is
    // borrowed: no reference is added, so it holds only while the global keeps the same scene. An
    // unknown name gives null.
    lmScene* SceneNamed(const char* global)
    {
        const int index = module->GetGlobalVarIndexByName(global);
        return index < 0 ? nullptr : *static_cast<lmScene**>(module->GetAddressOfGlobalVar(index));
    }
    // Puts the file header before a raw record. The length 9 must be given, because the header is
    // the 7 characters "TW_RPL2" and two zero bytes; built from the literal alone, the string
    // would stop at the first zero and lose both.
    static std::string Wrapped(const std::string& record) { return std::string("TW_RPL2\0\0", 9) + record; }
};

// Sets values from the script, records one frame, plays it back and then reads the same replay
// from C++. The sample goes in with frame 5 and is_valid 0 but is expected back with frame 0 and
// is_valid 1, so those two come from the recorder and not from the script.
TEST_F(ReplayScripts, ValuesTravelByValueAndByNameAsTheEngineHoldsThem)
{
    // Failed checks gather as text in the script's failures string, which run returns. An empty
    // result therefore means that the checks passed, and a filled one says which did not.
    const std::string code = CheckHelpers() + R"SCRIPT(
lm_scene@ s;
string run() {
    @s = lm_scene(20, 1, "cave", null);
    s.replay_start_recording(2, "cave", 258);  // only the low 8 bits count: format 2
    check(s.replay_format_version() == 1, "format 2 reads as version 1");
    check(s.replay_get_num_players() == 2, "two players");
    check(s.replay_set_character(1, 77) == 77, "the id now stored");
    check(s.replay_set_character(5, 77) == 0, "no such player");
    check(s.replay_get_character(1) == 77 && s.replay_get_character(0) == 0, "characters");
    check(s.replay_get_level_name() == "cave" && s.replay_get_user_name() == "", "names");
    replay_state st = s.replay_get_state(1);
    st.x_intent = -1; st.y_intent = 2; st.jump_intent = 3; st.dash_intent = 1; st.fall_intent = 2;
    st.light_intent = 15; st.heavy_intent = 9; st.taunt_intent = 4; st.mouse_x = -300; st.mouse_y = 700;
    st.mouse_state = 5;
    s.replay_set_state(1, st);
    replay_state back = s.replay_get_state(1);
    check(back.light_intent == 15 && back.mouse_x == -300 && back.mouse_state == 5, "state by value");
    uint track = s.replay_get_uid(11);
    check(track == 1 && s.replay_get_uid(0) == 0, "track indices");
    replay_frame f = s.replay_get_frame(9);
    f.set_frame(5); f.set_x(-7); f.set_y(8); f.set_x_speed(9); f.set_y_speed(-10); f.is_valid = 0;
    s.replay_add_frame(track, f);
    s.replay_next_frame();
    s.replay_finish_recording();
    s.replay_start_playback();
    replay_frame got = s.replay_get_frame(track);
    check(got.get_frame() == 0 && got.get_x() == -7 && got.get_y() == 8, "frame by value");
    check(got.get_x_speed() == 9 && got.get_y_speed() == -10 && got.is_valid == 1, "speeds and flag");
    replay_state played = s.replay_get_state(1);
    check(played.x_intent == -1 && played.y_intent == 2 && played.jump_intent == 3, "played 0-2");
    check(played.dash_intent == 1 && played.fall_intent == 2 && played.light_intent == 15, "played 3-5");
    check(played.heavy_intent == 9 && played.taunt_intent == 4 && played.mouse_x == -300, "played 6-8");
    check(played.mouse_y == 700 && played.mouse_state == 5, "played 9-10");
    check(s.replay_clear_entities(), "clear_entities gives true");
    check(s.replay_get_frame(track).is_valid == 0, "tracks gone");
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    // The output is captured to keep it out of the test log, and the text is dropped: this test
    // makes no claim about what is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ("", RunString("run"));
    testing::internal::GetCapturedStdout();
    // The engine holds what the script gave, member by member.
    lmSceneReplay* replay = SceneNamed("s")->GetReplay();
    // The engine keeps the format number itself, 258 & 255 = 2, while replay_format_version gave
    // the script 1 for the same recording.
    EXPECT_EQ(2, replay->GetFormat());
    // The script left the replay in playback at its first frame, so this reads the intents
    // recorded there. They are still present after replay_clear_entities, which removed the
    // tracks.
    const lmSceneReplayIntentState st = replay->GetState(1);
    // Channel numbers follow the order of the script properties, from x_intent at 0 to mouse_state
    // at 10. Channel 5, for example, is light_intent and must hold 15, and channel 8 is mouse_x
    // with -300.
    const int32_t expected[] = {-1, 2, 3, 1, 2, 15, 9, 4, -300, 700, 5};
    for (unsigned c = 0; c < 11; ++c)
        EXPECT_EQ(expected[c], st.Channel(c)) << "channel " << c;
    // Player 1 keeps the id set by the script. The earlier call for player 5 of a two-player
    // recording returned 0 and must not have disturbed it.
    EXPECT_EQ(77u, replay->GetCharacter(1));
}

// Every block the script engine takes (its stacks, globals, value objects,
// array elements) holds a pattern, not zeros, while a test of this fixture
// runs: as reused memory holds whatever it held before, but the same on
// every run.
void* PatternedAlloc(size_t size)
{
    // With this fill, a 32-bit integer that no constructor sets reads as -1515870811 (0xA5A5A5A5),
    // so a missed field shows up at once instead of passing by the luck of a zeroed block.
    void* block = std::malloc(size);
    // A failed malloc gives null, which must not be filled; it is handed on to the caller as it
    // is.
    if (block)
        std::memset(block, 0xA5, size);
    return block;
}

// Runs the replay fixture on patterned memory. The memory functions are global to the script
// library, so they have to enclose the whole life of the engine: set before it is made and put
// back after it is gone.
class ReplayValueScripts : public ReplayScripts {
protected:
    void SetUp() override
    {
        // This has to come before the base SetUp, which brings up the engine. Blocks taken earlier
        // would come from another allocator and would not carry the pattern. The blocks come from
        // malloc, so plain free is the matching release.
        asSetGlobalMemoryFunctions(PatternedAlloc, std::free);
        ReplayScripts::SetUp();
    }
    void TearDown() override
    {
        // The engine goes first, so that its blocks are released through the functions they were
        // taken with. Without the reset that follows, later tests in the same process would run on
        // patterned memory too.
        ReplayScripts::TearDown();
        asResetGlobalMemoryFunctions();
    }
};

// Covers the places where a script can make a value: globals, locals, array elements from
// construction, resize and insertLast, and temporaries. Patterned memory catches unset fields in
// fresh blocks, and the call to dirty catches them on a reused stack.
TEST_F(ReplayValueScripts, NewValuesReadZeroWhereverAScriptMakesThem)
{
    // dirty and fresh declare the same locals in the same order, so fresh's values lie where dirty
    // left non-zero ones. ZEROS holds 11 state channels, a space and 6 frame values, as text
    // writes them. Both arrays grow from 3 to 6 to 7 elements and must stay equally long, since
    // one index walks both. In the last part track 0 stands for no track, so its frame reads as
    // zeros.
    const std::string code = CheckHelpers() + R"SCRIPT(
replay_state g_state;
replay_frame g_frame;
const string ZEROS = "0,0,0,0,0,0,0,0,0,0,0 0,0,0,0,0,0";

string text(replay_state s, replay_frame f) {
    return "" + s.x_intent + "," + s.y_intent + "," + s.jump_intent + "," + s.dash_intent + "," +
           s.fall_intent + "," + s.light_intent + "," + s.heavy_intent + "," + s.taunt_intent + "," +
           s.mouse_x + "," + s.mouse_y + "," + s.mouse_state + " " + f.get_frame() + "," + f.get_x() + "," +
           f.get_y() + "," + f.get_x_speed() + "," + f.get_y_speed() + "," + f.is_valid;
}

// Leaves its values on the stack where the next call's locals will lie.
string dirty() {
    replay_state s;
    replay_frame f;
    s.x_intent = 1; s.y_intent = -1; s.jump_intent = 2; s.dash_intent = 1; s.fall_intent = 3;
    s.light_intent = 7; s.heavy_intent = 6; s.taunt_intent = 5; s.mouse_x = 4244; s.mouse_y = -14566;
    s.mouse_state = 147;
    f.set_frame(88); f.set_x(-3); f.set_y(4); f.set_x_speed(5); f.set_y_speed(-6); f.is_valid = 1;
    return text(s, f);
}

string fresh() {
    replay_state s;
    replay_frame f;
    return text(s, f);
}

string run() {
    check(text(g_state, g_frame) == ZEROS, "globals: " + text(g_state, g_frame));
    check(dirty() == "1,-1,2,1,3,7,6,5,4244,-14566,147 88,-3,4,5,-6,1", "the stack filled");
    string local = fresh();
    check(local == ZEROS, "locals after a call: " + local);
    array<replay_state> states(3);
    array<replay_frame> frames(3);
    states.resize(6);
    frames.resize(6);
    states.insertLast(replay_state());
    frames.insertLast(replay_frame());
    for (uint i = 0; i < states.length(); i++)
        check(text(states[i], frames[i]) == ZEROS, "element " + i + ": " + text(states[i], frames[i]));

    // Only x_intent set: the replay records zeros on every other channel.
    lm_scene@ s = lm_scene(20, 1, "cave", null);
    s.replay_start_recording(1, "cave", 2);
    replay_state part;
    part.x_intent = 1;
    s.replay_set_state(0, part);
    s.replay_next_frame();
    s.replay_finish_recording();
    s.replay_start_playback();
    string played = text(s.replay_get_state(0), s.replay_get_frame(0));
    check(played == "1,0,0,0,0,0,0,0,0,0,0 0,0,0,0,0,0", "played back: " + played);
    return failures;
}
)SCRIPT";
    std::string messages;
    // The compiler's messages are collected and shown on failure, because a script error would
    // otherwise leave just a false result.
    ASSERT_TRUE(Build(code, &messages)) << messages;
    testing::internal::CaptureStdout();
    const std::string result = RunString("run");
    const std::string out = testing::internal::GetCapturedStdout();
    // The captured output is shown beside the failed checks, so a line printed by the engine
    // during the run is not lost.
    EXPECT_EQ("", result) << out;
}

// An empty level name gives a scene without a replay. Setters must then do nothing, getters must
// give zeros or empty strings, and loads must return 0, while replay_clear_entities still gives
// true.
TEST_F(ReplayScripts, EveryReplayMethodOfASceneWithoutALevelIsHarmless)
{
    const std::string code = CheckHelpers() + R"SCRIPT(
string run() {
    lm_scene@ s = lm_scene(20, 1, "", null);
    s.replay_start_recording(3, "cave", 2);
    check(s.replay_get_num_players() == 0, "no players");
    replay_state st = s.replay_get_state(0);
    st.x_intent = 1;
    s.replay_set_state(0, st);
    check(s.replay_get_state(0).x_intent == 0 && s.replay_get_state(0).mouse_state == 0, "zeros");
    check(s.replay_get_uid(11) == 0, "no track");
    replay_frame f = s.replay_get_frame(0);
    s.replay_add_frame(1, f);
    check(s.replay_get_frame(1).is_valid == 0 && s.replay_get_frame(1).get_x() == 0, "no frames");
    s.replay_next_frame();
    s.replay_finish_recording();
    s.replay_start_playback();
    check(s.replay_get_character(0) == 0 && s.replay_set_character(0, 4) == 0, "no characters");
    check(s.replay_get_level_name() == "" && s.replay_get_user_name() == "", "no names");
    check(s.replay_format_version() == 0, "no format");
    check(s.replay_clear_entities(), "clear gives true");
    lm_http_request@ r = lm_http_request("submit_score");
    s.replay_initialise_request(r);
    check(s.replay_load_from_request(r) == 0 && s.replay_load_from_request(null) == 0, "no request loads");
    check(s.replay_load_from_file("run.rpl") == 0, "no file loads");
    return failures;
}
)SCRIPT";
    // The file has to exist before the script runs, so that the load is turned down for the
    // scene's lack of a level and not for a missing file.
    ASSERT_TRUE(twtest::WriteFile("run.rpl", "TW_RPL2"));
    ASSERT_TRUE(Build(code));
    testing::internal::CaptureStdout();
    const std::string result = RunString("run");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", result);
    // The whole output is compared, so the remaining replay calls must be silent. There are three
    // lines for four request and file calls: replay_load_from_request is called twice, once with a
    // request and once with null, but one line is expected for the pair.
    EXPECT_EQ("Score request left as it was: a scene without a level has no replay or level hash\n"
              "Replay download not loaded: a scene without a level has no replay\n"
              "Replay file not loaded: a scene without a level has no replay\n",
              out);
}

// A game starts a recording on a level no record can hold, or for more
// players than a record holds, after recording some frames of another run:
// the start is refused with its line, the run before it stays as it stood
// (the record the game would play back or send with a score is the same,
// byte for byte), the frames, samples, tracks and characters the game goes
// on giving for its new run are not recorded, and the next good start
// records.
TEST_F(ReplayScripts, ARefusedRecordingEndsTheRunBeforeItAndRecordsNothingUntilAStartIsTaken)
{
    // C++ calls before, refused, played and after in that order on the shared scene s, and writes
    // g_players and g_level ahead of refused. Globals last between calls, so each of these
    // functions clears failures first. The shifts of 100 and 200 in refused make leaked data stand
    // out: frame 5 of the kept run has x intent 1, jump 1, light 5 and mouse x 200. Of its 20
    // samples, 3 are expected back as valid, as samples are kept more sparsely than intents.
    const std::string code = CheckHelpers() + R"SCRIPT(
lm_scene@ s;
uint g_players;
string g_level;

replay_state intents(uint f) {
    replay_state st;
    st.x_intent = int(f % 3) - 1;
    st.jump_intent = int(f / 4) % 2;
    st.light_intent = int(f % 16);
    st.mouse_x = int(f * 40);
    return st;
}

// Frames of a run as a game records them: intents, a sample, the step.
void frames(uint track, uint count, int shift) {
    for (uint f = 0; f < count; f++) {
        replay_state st = intents(f + uint(shift));
        s.replay_set_state(0, st);
        replay_frame sample;
        sample.set_x(int(f) + shift);
        sample.set_y(shift);
        s.replay_add_frame(track, sample);
        s.replay_next_frame();
    }
}

string before() {
    failures = "";
    @s = lm_scene(20, 1, "before", null);
    s.replay_start_recording(1, "before", 2);
    s.replay_set_character(0, 9);
    frames(s.replay_get_uid(5), 20, 0);
    return failures;
}

// The new run a game records after its start, the start refused.
string refused() {
    failures = "";
    s.replay_start_recording(g_players, g_level, 1);
    check(s.replay_get_level_name() == "before", "level name " + s.replay_get_level_name());
    check(s.replay_get_num_players() == 1, "players " + s.replay_get_num_players());
    s.replay_set_character(0, 4);
    frames(s.replay_get_uid(5), 12, 100);
    frames(s.replay_get_uid(6), 12, 200);
    s.replay_finish_recording();
    check(s.replay_get_character(0) == 9, "character " + s.replay_get_character(0));
    return failures;
}

// The kept run plays back as it was recorded.
string played() {
    failures = "";
    s.replay_start_playback();
    uint track = s.replay_get_uid(5);
    uint valid = 0;
    for (uint f = 0; f < 20; f++) {
        replay_state st = s.replay_get_state(0);
        replay_state want = intents(f);
        check(st.x_intent == want.x_intent && st.jump_intent == want.jump_intent &&
              st.light_intent == want.light_intent && st.mouse_x == want.mouse_x, "intents of frame " + f);
        replay_frame sample = s.replay_get_frame(track);
        if (sample.is_valid == 1) {
            check(sample.get_x() == int(f) && sample.get_y() == 0, "sample of frame " + f);
            valid++;
        }
        s.replay_next_frame();
    }
    check(valid == 3, "samples " + valid);
    return failures;
}

string after() {
    failures = "";
    s.replay_start_recording(2, "after", 2);
    check(s.replay_get_level_name() == "after", "level name " + s.replay_get_level_name());
    check(s.replay_set_character(1, 3) == 3, "a character of the new run");
    frames(s.replay_get_uid(7), 9, 0);
    s.replay_finish_recording();
    s.replay_start_playback();
    for (uint f = 0; f < 9; f++) {
        check(s.replay_get_state(0).light_intent == int(f % 16), "played " + f);
        s.replay_next_frame();
    }
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    // Turns the replay into its saved bytes for comparing. The size is passed on because the bytes
    // may hold zeros. A save that gives nothing becomes a marker text, which is tested for below
    // so that two failed saves can't pass as equal.
    auto record = [](const lmSceneReplay& replay) {
        uint32_t size = 0;
        const auto bytes = replay.SaveToBinary(&size);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string("<none>");
    };
    // One refused start per row, with the exact line it prints. In the third name the escape ends
    // at 0x01, because the x after it is no hex digit. The last row has a good name and 65536
    // players, one above the 65535 limit, so the count alone is at fault.
    const struct Row {
        uint32_t players;
        std::string level;
        const char* line;
    } rows[] = {
        {1, "sub/demo", "Replay recording refused: its level name holds a '/'\n"},
        {1, "..", "Replay recording refused: its level name is \".\" or \"..\"\n"},
        {1, "cave\x01x", "Replay recording refused: its level name holds a control character\n"},
        {65536, "demo", "Replay recording of 65536 players refused: a record holds at most 65535\n"},
    };
    for (const Row& row : rows) {
        // Names the row in failure messages, since the checks below are the same for the four
        // rows.
        SCOPED_TRACE(row.line);
        testing::internal::CaptureStdout();
        EXPECT_EQ("", RunString("before"));
        testing::internal::GetCapturedStdout();
        // Fetched anew for each row because before puts a new scene into s. The later functions
        // keep that scene, so the pointer stays good until the row ends.
        const lmSceneReplay* replay = SceneNamed("s")->GetReplay();
        const std::string kept = record(*replay);
        ASSERT_NE("<none>", kept);
        // The count is one per replay_next_frame here, as this run has not been finished.
        EXPECT_EQ(20u, replay->GetFrameCount());

        *static_cast<uint32_t*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("g_players"))) =
            row.players;
        *static_cast<std::string*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("g_level"))) =
            row.level;
        testing::internal::CaptureStdout();
        EXPECT_EQ("", RunString("refused"));
        // Just the refusal may be printed. The 24 frames, the character and the finish that follow
        // it must pass without a line of their own.
        EXPECT_EQ(row.line, testing::internal::GetCapturedStdout());
        // Still 20 although refused called replay_finish_recording, which adds a frame to a run
        // being recorded: see the 10 frames from 9 steps below. The refused start had already
        // ended the run.
        EXPECT_EQ(20u, replay->GetFrameCount());
        EXPECT_EQ(20u, replay->GetCurrentFrame());
        // Entity 5 took track 1 in the kept run. Entity 6, first asked for after the refused
        // start, would have become track 2.
        EXPECT_EQ(nullptr, replay->GetTrack(2)) << "no track added";
        // Compared inside EXPECT_TRUE so that a difference doesn't print two binary records.
        EXPECT_TRUE(kept == record(*replay)) << "the run before it, byte for byte";

        // played must come before after, because the start taken in after replaces the kept run.
        // Neither may print, so the good start is silent as well.
        testing::internal::CaptureStdout();
        EXPECT_EQ("", RunString("played"));
        EXPECT_EQ("", RunString("after"));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ("after", replay->GetLevelName());
        EXPECT_EQ(2u, replay->GetNumPlayers());
        // Nine steps and the frame that replay_finish_recording closes.
        EXPECT_EQ(10u, replay->GetFrameCount());
    }
}

// The demo's own hero (content_src/scripts/source/hero.cpp) on a small level
// of floors, steps, slopes, a pit and walls, driven by a table of intents.
TEST_F(ReplayScripts, TheDemoHeroPlaysBackToTheSamePlaceOnEveryFrame)
{
    // The hero is read from the source tree so that the test runs the demo's real movement code.
    // An empty text means the file was not found or read, and the script below could not compile
    // without its class.
    const std::string hero = twtest::ReadFile(std::string(TW_SOURCE_DIR) + "/content_src/scripts/source/hero.cpp");
    ASSERT_FALSE(hero.empty());
    // record drives the hero through RUNS and notes its position per frame; play repeats this in a
    // second, equally built scene from the recorded intents. Positions are compared exactly, since
    // a small drift would grow over the frames. taunt_intent is 1 in the recorded frames, so
    // play's loop stops at the first frame reading otherwise, which must be number 3050. The other
    // channels follow from the frame number: at frame 1000, mouse_x is 2000 and light_intent 8.
    // The track is found again by the hero's uid after loading.
    const std::string code = CheckHelpers() + hero + R"SCRIPT(
lm_scene@ first;
lm_scene@ second;
array<float> xs;
array<float> ys;
uint recorded_samples = 0;

lm_scene@ make_level() {
    lm_scene@ s = lm_scene(20, 1, "test level", null);
    s.set_stream_sizes(8, 8);
    s.update();
    for (int tx = 0; tx < 60; tx++) {
        int top = 8;
        int shape = 0;
        if (tx >= 12 && tx < 16) top = 7;                  // a step up
        if (tx == 20) { top = 8; shape = 20; }             // 45 up
        if (tx > 20 && tx < 26) top = 7;
        if (tx >= 26 && tx < 28) { top = 7; shape = 17; }  // 45 down
        if (tx >= 34 && tx < 36) continue;                 // a pit
        for (int ty = top; ty <= 10; ty++)
            s.set_tile(tx, ty, 19, true, int16(ty == top ? shape : 0), 1, 1, 0);
    }
    for (int ty = -6; ty <= 10; ty++) {                    // walls at both ends
        s.set_tile(-1, ty, 19, true, 0, 1, 1, 0);
        s.set_tile(60, ty, 19, true, 0, 1, 1, 0);
    }
    return s;
}

// (x intent, frames) runs; the other channels vary with the frame.
const array<int> RUNS = {0, 40, 1, 500, 0, 60, -1, 260, 1, 900, -1, 120, 0, 20, 1, 400, -1, 700, 0, 50};

replay_state intents(int x, uint frame) {
    replay_state s;
    s.x_intent = x;
    s.y_intent = int(frame % 3) - 1;
    s.jump_intent = int(frame / 50) % 2;
    s.dash_intent = 0;
    s.fall_intent = int(frame / 97) % 3;
    s.light_intent = int(frame % 16);
    s.heavy_intent = 0;
    s.taunt_intent = 1;
    s.mouse_x = int(frame * 7) - 5000;
    s.mouse_y = int(frame % 400);
    s.mouse_state = int(frame / 30) % 8;
    return s;
}

string record() {
    @first = make_level();
    hero h(100, 8 * 48);
    first.add_entity_streaming(h.self, true);
    first.process_pending();
    first.replay_start_recording(1, "test level", 2);
    uint track = first.replay_get_uid(h.self.get_uid());
    uint frame = 0;
    for (uint r = 0; r < RUNS.length(); r += 2) {
        for (int k = 0; k < RUNS[r + 1]; k++, frame++) {
            replay_state s = intents(RUNS[r], frame);
            first.replay_set_state(0, s);
            h.step(first, s);
            first.replay_add_frame(track, h.sample());
            xs.insertLast(h.x);
            ys.insertLast(h.y);
            first.replay_next_frame();
        }
    }
    first.replay_finish_recording();
    return failures;
}

string play() {
    @second = make_level();
    hero h(100, 8 * 48);
    second.add_entity_streaming(h.self, true);
    second.process_pending();
    check(second.replay_load_from_file("run.rpl") == 1, "loaded");
    uint track = second.replay_get_uid(h.self.get_uid());
    second.replay_start_playback();
    uint frame = 0;
    uint valid = 0;
    while (second.replay_get_state(0).taunt_intent == 1) {
        replay_state s = second.replay_get_state(0);
        check(s.mouse_x == int(frame * 7) - 5000 && s.light_intent == int(frame % 16), "intents at " + frame);
        h.step(second, s);
        if (frame >= xs.length() || h.x != xs[frame] || h.y != ys[frame]) {
            check(false, "frame " + frame + ": " + h.x + "," + h.y);
            break;
        }
        replay_frame f = second.replay_get_frame(track);
        if (f.is_valid == 1) {
            valid++;
            replay_frame now = h.sample();
            check(now.get_x() == f.get_x() && now.get_y() == f.get_y() && now.get_y_speed() == f.get_y_speed(),
                  "sample at " + frame);
        }
        second.replay_next_frame();
        frame++;
    }
    check(frame == xs.length(), "played " + frame + " of " + xs.length());
    check(valid > 50, "samples " + valid);
    return failures;
}
)SCRIPT";
    ASSERT_TRUE(Build(code));
    testing::internal::CaptureStdout();
    EXPECT_EQ("", RunString("record"));
    lmSceneReplay* replay = SceneNamed("first")->GetReplay();
    // The frame counts in RUNS add up to 3050: 40 + 500 + 60 + 260 + 900 + 120 + 20 + 400 + 700 +
    // 50. Finishing the recording adds one more.
    EXPECT_EQ(3050u + 1, replay->GetFrameCount());
    uint32_t size = 0;
    auto record = replay->SaveToBinary(&size);
    ASSERT_NE(nullptr, record);
    // SaveToBinary gives the bare record, so the header is put before it here. The name must match
    // the one play loads, and the file must be written before play runs.
    ASSERT_TRUE(twtest::WriteFile("run.rpl", Wrapped(std::string(reinterpret_cast<const char*>(record.get()), size))));
    const std::string result = RunString("play");
    // Taken after play has run, so the text covers recording and playback and can be shown with a
    // failed check.
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", result) << out;
}

} // namespace
