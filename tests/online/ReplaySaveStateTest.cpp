// Whatever replay a game holds, a save state of it restores, made and read
// by the game's own script (serialize_object, deserialize_object): a replay
// downloaded by the level-sharing client, and replays the game's scripts
// make. A download whose track holds more samples than a track keeps is
// refused in one line and leaves the scene's replay as it was; one whose
// track holds as many is taken.
#include "online/lmHttpRequest.h"
#include "online/lmMapServerInterface.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmScene.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/replay/HostileRecords.h"
#include "tests/savestate/SaveStateTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <filesystem>

using M = lmMapServerInterface;

namespace {

// Gives every game a replay in one of several shapes, passes the game through its own script's
// save and restore, and holds the copy against the original. The script source below builds the
// games. The fixture compiles it, aims the online client at the loopback server and runs the round
// trip. The first test has a game download a replay before its state is saved, and the second
// saves the replays the script makes itself. Both compare the binary form of the replay before and
// after, so any byte that differs shows.
const char* const kGame = R"(
class Game : serializable { lm_scene@ scene; }
string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + '\n'; }
string failures_now(serializable@) { string f = failures; failures = ''; return f; }

// A scene recording a run of 40 frames of one player on "demo", one sample
// of uid 9 on each eighth frame.
Game@ on_demo() {
  Game g;
  @g.scene = lm_scene(20, 1, "unmade", null);
  lm_scene@ s = g.scene;
  s.replay_start_recording(1, "demo", 2);
  uint track = s.replay_get_uid(9);
  for (int f = 0; f < 40; f++) {
    replay_state i; i.x_intent = f % 3 - 1; i.mouse_x = 300 + f;
    s.replay_set_state(0, i);
    replay_frame sample; sample.set_x(f * 5);
    s.replay_add_frame(track, sample);
    s.replay_next_frame();
  }
  return g;
}
serializable@ make() { return on_demo(); }

// The game saved and restored by its own script; null when the state is
// refused.
serializable@ saved_and_restored(serializable@ g) {
  string state = serialize_object(g);
  check(state.length() > 0, 'a state is made');
  return deserialize_object(state);
}

// Replays a game's scripts make.
serializable@ make_format_3() {
  Game@ g = on_demo(); g.scene.replay_start_recording(1, "demo", 3); g.scene.replay_next_frame(); return g; }
serializable@ make_format_255() {
  Game@ g = on_demo(); g.scene.replay_start_recording(2, "demo", -1); g.scene.replay_next_frame(); return g; }
serializable@ make_finished_format_7() {
  Game@ g = on_demo(); g.scene.replay_start_recording(1, "demo", 7); g.scene.replay_finish_recording(); return g; }
serializable@ make_refused_name() {
  Game@ g = on_demo(); g.scene.replay_start_recording(1, "../../elsewhere", 2); return g; }
serializable@ make_cleared() {
  Game@ g = on_demo(); lm_scene@ s = g.scene;
  s.replay_clear_entities();
  uint track = s.replay_get_uid(5);  // index 0, a real track
  for (int f = 0; f < 24; f++) {
    replay_frame sample; sample.set_y(f);
    s.replay_add_frame(track, sample);
    s.replay_next_frame();
  }
  return g;
}
// A track at the most samples it keeps: 10,002 differing samples offered.
serializable@ make_full_track() {
  Game@ g = on_demo(); lm_scene@ s = g.scene;
  s.replay_start_recording(1, "demo", 2);
  uint track = s.replay_get_uid(3);
  for (int f = 0; f < 8 * 10002; f++) {
    replay_frame sample; sample.set_x(f);
    s.replay_add_frame(track, sample);
    s.replay_next_frame();
  }
  return g;
}
)";

// The scene is found by position: property 0 of Game, whose slot holds a handle, hence the pointer
// to a pointer. A member declared before "scene" in the script class would be read in its place.
// No reference is added, so the pointer is good only while the game is held.
lmScene* SceneOf(asIScriptObject* game)
{
    return *static_cast<lmScene**>(game->GetAddressOfProperty(0));
}

// The replay's binary form as a string, so that two replays compare with one EXPECT_EQ, NUL bytes
// included. A replay that yields no bytes reads as "none", which differs from an empty string.
std::string Saved(const lmSceneReplay& replay)
{
    uint32_t size = 0;
    auto bytes = replay.SaveToBinary(&size);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes.get()), size) : std::string("none");
}

// Holds what both tests share: the compiled script, the loopback server, and an HTTP client lent
// to the static map server interface while a test runs.
class ReplaySaveState : public twsave::SaveStateHost {
protected:
    // The settings are kept before they are aimed at the server, as TearDown puts them back. A
    // skip or a failed build leaves before the client is made, so http stays null and TearDown
    // knows there is nothing of the online side to undo.
    void SetUp() override
    {
        SaveStateHost::SetUp();
        ASSERT_TRUE(BuildGame(kGame));
        host->InitCheckpointTypes();
        server = twonline::LoopbackServer::Get();
        if (!server)
            GTEST_SKIP() << "the loopback server needs python3";
        saved = LmOnlineSettings();
        server->Clear();
        twonline::AimSettingsAt(*server);
        http = new lmHttp();
        M::ResetForTests();
        // The interface only borrows this client; the fixture deletes it.
        M::_http = http;
        // The replays' level is there: their downloads need no level.
        std::filesystem::create_directories("content/levels2");
        ASSERT_TRUE(twtest::WriteFile("content/levels2/demo", "TW_LVL"));
    }
    void TearDown() override
    {
        // A null http means that SetUp stopped early. The settings were then never changed, and
        // "saved" may hold only its defaults, so restoring them would overwrite the real ones.
        if (http) {
            M::ResetForTests();
            // Cleared before the delete, so that the static pointer never refers to a client that
            // is gone.
            M::_http = nullptr;
            delete http;
            http = nullptr;
            LmSetOnlineSettings(saved);
        }
        SaveStateHost::TearDown();
    }

    // The game saved and restored by its script, with what it printed.
    asIScriptObject* SavedAndRestored(asIScriptObject* game, std::string* printed)
    {
        // Returns null when the function is not found, when the script does not run to its end, or
        // when the script refuses the state. Otherwise the caller owns one reference to the result
        // and must release it.
        asIScriptFunction* f = module->GetFunctionByName("saved_and_restored");
        if (!f)
            return nullptr;
        if (!context)
            context = engine->CreateContext();
        context->Prepare(f);
        context->SetArgObject(0, game);
        testing::internal::CaptureStdout();
        const int r = context->Execute();
        *printed = testing::internal::GetCapturedStdout();
        asIScriptObject* restored = nullptr;
        if (r == asEXECUTION_FINISHED)
            restored = static_cast<asIScriptObject*>(context->GetReturnObject());
        // The context owns the returned object and drops it in Unprepare, so a reference is taken
        // first. With the two steps swapped, the object could be destroyed before the caller sees
        // it.
        if (restored)
            restored->AddRef();
        context->Unprepare();
        // Collects what check() noted during the run and empties the script's list, so a failure
        // in one row is not reported again in the next.
        EXPECT_EQ("", Check(nullptr, "failures_now"));
        return restored;
    }

    // The replay downloaded into the game's scene as the game does it: the
    // client's transfer pumped, and the scripts' check, a step per frame,
    // until the request has gone; the status it finished with.
    unsigned Download(lmScene* scene, std::string* debug)
    {
        // Starts each download with no request left from the row before; the client is then set
        // again, after the reset as in SetUp.
        M::ResetForTests();
        M::_http = http;
        M::ProcessMessage("tidewisp://replay/7");
        const auto& active = M::GetActiveRequests();
        // Waits for the transfer alone. The scene is not touched until the loop below, so the
        // debug text captured there covers the checking and reading of the replay.
        EXPECT_TRUE(
            twonline::PumpUntil(*http, [&] { return !active.empty() && active.front().request->GetState() == 1; }));
        unsigned frames = 0;
        *debug = twonline::DebugOf([&] {
            // The list is tested first, so a frame is counted only while a request remains. The
            // limit of 10,000 frames ends the loop if a request never goes, and the test then
            // fails on its expectations instead of hanging.
            while (!M::GetActiveRequests().empty() && frames++ < 10000) {
                http->Update();
                M::CheckRequests(scene);
            }
        });
        return M::GetFinishedRequest();
    }

    // Borrowed from LoopbackServer::Get and not deleted here.
    twonline::LoopbackServer* server = nullptr;
    // Owned by the fixture. Also tells TearDown whether SetUp got as far as the online part.
    lmHttp* http = nullptr;
    lmOnlineSettings saved;
};

// Tries both sides of the cap of 10,001 samples. Each row gets a new game with its own recording,
// so a refusal has something to leave unchanged.
TEST_F(ReplaySaveState, ADownloadedTrackOfMoreSamplesThanATrackKeepsIsRefusedAndEveryStateRestores)
{
    const struct Row {
        const char* what;
        uint32_t samples;
        bool taken;
    } rows[] = {
        {"one track of 10,002 samples", 10002, false},
        {"one track of 10,001 samples", 10001, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string reply = twreplay::TracksRecord(1, row.samples);
        const std::string file = twtest::Root() + "/track.rpl";
        ASSERT_TRUE(twtest::WriteFile(file, reply));
        server->SetMode("/backend1/get_replay.php", "file", file);

        asIScriptObject* game = MakeQuietly("make");
        ASSERT_NE(nullptr, game);
        lmSceneReplay* replay = SceneOf(game)->GetReplay();
        // Taken before the download, as the refused row must find the same bytes afterwards.
        const std::string before = Saved(*replay);

        std::string debug;
        const unsigned status = Download(SceneOf(game), &debug);
        if (row.taken) {
            EXPECT_NE(std::string::npos, debug.find("Loaded replay successfully\n")) << debug;
            EXPECT_EQ(2u, status);
            // The record's one track is looked up at index 1, the index that the first track of a
            // script's recording has too.
            ASSERT_NE(nullptr, replay->GetTrack(1));
            EXPECT_EQ(row.samples, replay->GetTrack(1)->frames.size());
        } else {
            EXPECT_NE(std::string::npos,
                      debug.find("Replay data refused: a track holds 10002 samples, more than a track keeps "
                                 "(10001)\n"))
                << debug;
            EXPECT_EQ(std::string::npos, debug.find("Loaded replay successfully")) << debug;
            EXPECT_EQ(0u, status);
            // A comparison of all the bytes, so a download that replaced the replay in part before
            // it was refused would show.
            EXPECT_EQ(before, Saved(*replay)) << "the scene's replay as it was";
        }

        // A save state made afterwards restores, with the replay.
        std::string printed;
        asIScriptObject* restored = SavedAndRestored(game, &printed);
        ASSERT_NE(nullptr, restored) << printed;
        const lmSceneReplay* copy = SceneOf(restored)->GetReplay();
        EXPECT_EQ(Saved(*replay), Saved(*copy));
        EXPECT_EQ(replay->GetUidMap(), copy->GetUidMap());
        if (row.taken) {
            ASSERT_NE(nullptr, copy->GetTrack(1));
            EXPECT_EQ(row.samples, copy->GetTrack(1)->frames.size());
        }
        // Both references are given up before the collection, since an object still held would
        // outlive it.
        restored->Release();
        game->Release();
        CollectAll();
    }
}

// Each maker leaves a replay in an unusual state: a format other than 2, a finished recording, a
// refused one, a track at index 0 or a full track. Format and level name are checked on the
// original first, so a maker that went wrong is not mistaken for a fault in restoring.
TEST_F(ReplaySaveState, EveryReplayAGameScriptMakesRestores)
{
    const struct Row {
        const char* maker;
        // The format the replay should end up with. make_format_255 passes -1, whose low eight
        // bits are 255. make_refused_name expects 2 and "demo", those of the recording on_demo
        // made, since the refused start leaves it in place.
        int format;
        const char* line;  // what the making says, when it says anything
    } rows[] = {
        {"make_format_3", 3, nullptr},
        {"make_format_255", 255, nullptr},
        {"make_finished_format_7", 7, nullptr},
        {"make_refused_name", 2, "Replay recording refused: its level name holds a '/'\n"},
        {"make_cleared", 2, nullptr},
        {"make_full_track", 2, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.maker);
        asIScriptObject* game = nullptr;
        const std::string said = twonline::DebugOf([&] { game = Make(row.maker); });
        ASSERT_NE(nullptr, game);
        if (row.line) {
            EXPECT_NE(std::string::npos, said.find(row.line)) << said;
        }
        const lmSceneReplay* replay = SceneOf(game)->GetReplay();
        EXPECT_EQ(row.format, replay->GetFormat());
        EXPECT_EQ("demo", replay->GetLevelName());

        std::string printed;
        asIScriptObject* restored = SavedAndRestored(game, &printed);
        // Recorded without ending the test, so the remaining makers still run; the game is
        // released here because the releases below are skipped.
        if (!restored) {
            ADD_FAILURE() << "not restored: " << printed;
            game->Release();
            continue;
        }
        const lmSceneReplay* copy = SceneOf(restored)->GetReplay();
        EXPECT_EQ(row.format, copy->GetFormat());
        EXPECT_EQ(replay->GetLevelName(), copy->GetLevelName());
        EXPECT_EQ(replay->GetFrameCount(), copy->GetFrameCount());
        EXPECT_EQ(replay->GetUidMap(), copy->GetUidMap());
        EXPECT_EQ(Saved(*replay), Saved(*copy));
        restored->Release();
        game->Release();
        CollectAll();
    }
    // The track at its cap, and the track at index 0 after the entities
    // were cleared, as the game left them.
    asIScriptObject* game = nullptr;
    twonline::DebugOf([&] { game = Make("make_full_track"); });
    ASSERT_NE(nullptr, game);
    // Index 1 is the track of uid 3, the first one asked for in the new recording.
    const lmSceneReplayEntity* full = SceneOf(game)->GetReplay()->GetTrack(1);
    ASSERT_NE(nullptr, full);
    // 80,016 frames with a sample on each eighth offer 10,002 samples, one more than the cap, so
    // the last is not kept.
    EXPECT_EQ(lmSceneReplay::kMaxTrackFrames, full->frames.size());
    game->Release();
    twonline::DebugOf([&] { game = Make("make_cleared"); });
    ASSERT_NE(nullptr, game);
    const lmSceneReplay* cleared = SceneOf(game)->GetReplay();
    // Only uid 5 is left: clearing the entities removed uid 9, and the next track took index 0.
    EXPECT_EQ((lmSceneReplayUidMap{{5, 0}}), cleared->GetUidMap());
    ASSERT_NE(nullptr, cleared->GetTrack(0));
    // Of the frames 0 to 23, the samples at 0, 8 and 16 are kept, which makes three.
    EXPECT_EQ(3u, cleared->GetTrack(0)->frames.size());
    game->Release();
    CollectAll();
}

} // namespace
