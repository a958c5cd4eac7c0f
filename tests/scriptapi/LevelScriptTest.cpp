// Levels from scripts, in a temporary HOME: a user level loaded, changed,
// saved into the user's level sources and read back; checkpoints and save
// games; level statistics of level files of versions 43 and 45 and of a save
// game, which leave a loaded level as it is.
#include "core/LmUserDirectory.h"
#include "scriptapi/lmScriptInterface.h"
#include "tests/scene/LevelFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <sys/stat.h>

using twscript::GameDir;

namespace {

// Drives level saving, loading and statistics through a script built by a complete lmScript host.
// The fixture puts this source in place, builds it and calls one of its functions by name through
// Run. The test functions collect the text of each failed check and return it, so an empty string
// means success. The level "mine" and the save game "first" link them: save_a_user_level has to
// run before save_game_path and read_statistics, which open what it left on disk.
const char* kScript = R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}
void thread_work(uint) {}

string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + "\n"; }

class level_data : level_persist_base { [persist] uint n = 0; [persist] int kept = 5; }

lm_scene@ open(const string &in name, level_data@ d)
{
    lm_scene@ s = lm_scene(20, 1, "unused", d);
    s.set_stream_sizes(4, 4);
    s.load_level_user(name, d);
    s.update();
    return s;
}

string save_a_user_level()
{
    failures = "";
    level_data d;
    lm_scene@ s = open("mine", d);
    s.set_tile(1, 1, 19, true, 0, 1, 3, 0);
    d.n = 12;
    s.save_level(d);

    level_data back;
    lm_scene@ t = open("mine", back);
    check(back.n == 12 && back.kept == 5, "the level object read back");
    check(t.get_tile(1, 1, 19).get_sprite_tile() == 3, "the tile read back");
    check(t.get_original_hash().length() == 16, "a hash text");

    // A checkpoint, a change, back to the checkpoint; then a save game.
    t.set_tile(1, 1, 19, true, 0, 1, 4, 0);
    t.save_checkpoint(false, "", back, null);
    t.set_tile(1, 1, 19, true, 0, 1, 5, 0);
    back.n = 99;
    t.load_checkpoint(back);
    t.update();
    check(t.get_tile(1, 1, 19).get_sprite_tile() == 4 && back.n == 12, "the checkpoint");
    t.save_checkpoint(true, "first", back, null);
    t.set_tile(1, 1, 19, true, 0, 1, 6, 0);
    t.load_save_game("first", back, null);
    t.update();
    check(t.get_tile(1, 1, 19).get_sprite_tile() == 4, "the save game");
    level_stats st = t.get_level_stats(7);
    check(st.tile_edge_count == 4 && st.filth_count == 0 && st.enemy_count_total == 0, "level figures");
    return failures;
}

string save_game_path()
{
    level_data d;
    lm_scene@ s = open("mine", d);
    return get_user_directory() + "user/save/first_" + s.get_original_hash();
}

string read_statistics()
{
    failures = "";
    level_data d;
    lm_scene@ loaded = open("mine", d);
    const string hash = loaded.get_original_hash();

    level_data a;
    a.kept = 9;
    check(load_level_stats(a, "v45") && a.n == 7 && a.kept == 9, "version 45, shipped");
    level_data b;
    check(load_level_stats_dlc(b, "v43") && b.n == 7, "version 43, additional");
    level_data c;
    check(load_level_stats_download(c, "v45") && c.n == 7, "downloaded");
    level_data u;
    check(load_level_stats_user(u, "mine") && u.n == 12, "the user's own");
    level_data e;
    check(!load_level_stats(e, "missing") && e.n == 0, "a missing level");
    level_data g;
    check(!load_level_stats(g, "../levels3/v43") && g.n == 0, "a name outside its folder");
    level_data f;
    check(!load_level_stats_full_path(f, save_game_path()) && f.n == 0, "a save game is no level");
    check(load_level_stats_full_path(f, "content/levels3/v43") && f.n == 7, "a path");

    check(loaded.get_original_hash() == hash, "the loaded level's hash");
    check(loaded.get_tile(1, 1, 19).get_sprite_tile() == 3, "the loaded level's tiles");
    return failures;
}
)";

class LevelScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The source has to be in place before BuildMain compiles it.
        dir.SetSource(kScript);
        LmInstallScriptInterface();
        host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        host->Initialise();
        host->RegisterAll();
        host->BuildMain("main.cpp");
        // A fatal failure here skips the test body, but TearDown still runs, with context still
        // null.
        ASSERT_NE(nullptr, host->GetModule());
        context = host->GetEngine()->CreateContext();
    }
    void TearDown() override
    {
        // The context goes first, since it can still hold the last returned string or other script
        // objects; the collector then runs while the engine is alive, and the host is deleted
        // last.
        if (context)
            context->Release();
        host->GetEngine()->GarbageCollect(asGC_FULL_CYCLE);
        delete host;
        // This static outlives the host, so it is reset to keep the next test from inheriting it.
        lmScript::s_registerInterface = nullptr;
    }
    // Calls a script function that takes no arguments and returns a string. Errors come back as
    // text too, so a comparison with the empty string also fails when the function is missing or
    // does not finish.
    std::string Run(const char* name)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByName(name);
        if (!f)
            return std::string("no function ") + name;
        context->Prepare(f);
        if (context->Execute() != asEXECUTION_FINISHED)
            return std::string("failed: ") + name;
        // The context owns the returned object until it is prepared again or released, so the
        // string is copied out here.
        return *static_cast<std::string*>(context->GetReturnObject());
    }

    GameDir dir;
    lmScript* host = nullptr;
    // Created once in SetUp and prepared anew by each Run.
    asIScriptContext* context = nullptr;
};

TEST_F(LevelScripts, AUserLevelIsSavedIntoTheUsersSourcesAndComesBack)
{
    EXPECT_EQ("", Run("save_a_user_level"));
    // The pair of checks shows that the save went to the user's folder and not among the shipped
    // levels.
    EXPECT_TRUE(twtest::FileExists(LmGetUserDirectory() + "user/level_src/mine"));
    EXPECT_FALSE(twtest::FileExists("content/levels2/mine"));
}

TEST_F(LevelScripts, StatisticsReadLevelHeadsOnlyAndLeaveALoadedLevelAlone)
{
    // Leaves "mine" with n = 12 and sprite tile 3 at (1, 1). The later tiles 4, 5 and 6 go no
    // further than the checkpoint, the save game or memory, so read_statistics expects 3.
    ASSERT_EQ("", Run("save_a_user_level"));
    // A failed ASSERT returns from this lambda, not from the test around it.
    auto write = [](const std::string& path, const twlevel::Bytes& b) {
        ASSERT_TRUE(twtest::WriteFile(path, std::string(b.begin(), b.end())));
    };
    mkdir("content/levels3", 0700);
    // read_statistics expects n = 7 from each of these three files. For this one it sets kept to 9
    // first, which differs from the default 5, so a load that reset the field would show.
    write("content/levels2/v45", twlevel::LevelFile(false, 45, {1, 2, 3}));
    write("content/levels3/v43", twlevel::LevelFile(false, 43));
    write(LmGetUserDirectory() + "user/levels/v45", twlevel::LevelFile(false, 45));
    // The file must exist before the statistics run: load_level_stats_full_path is expected to
    // return false for it, and a missing file could give the same answer for the wrong reason.
    const std::string savePath = Run("save_game_path");
    ASSERT_TRUE(twtest::FileExists(savePath)) << savePath;

    testing::internal::CaptureStdout();
    const std::string failures = Run("read_statistics");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", failures);
    // Searched for rather than compared whole, because the other refused loads may print lines of
    // their own.
    EXPECT_NE(std::string::npos, out.find("Level data invalid: " + savePath + "\n")) << out;
}

} // namespace
