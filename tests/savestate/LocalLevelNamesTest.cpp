// Levels already in the player's folders keep the names their files have,
// whatever the encoding: the same level copied into user/levels as cafe-1,
// café-2 (UTF-8) and caf\xe9-3 (Latin-1, as an older download or a copy by
// hand leaves it) gives its statistics, loads, saves as a level and as a
// save game, and a save state taken on it, with a replay recorded on it,
// comes back on the same file. The log shows such a name masked.
#include "core/LmStrings.h"
#include "core/LmUserDirectory.h"
#include "replay/lmSceneReplay.h"
#include "scene/lmScene.h"
#include "tests/savestate/SceneStateSupport.h"

#include <filesystem>

using namespace twsave;

namespace {

// Runs a script game on level files whose names are ASCII, UTF-8 or Latin-1, and checks both the
// files and the log. The C++ side writes the level file, puts its name in the script global
// `played`, then calls script functions that load, save and record on that name; those return the
// names of failed checks, so an empty string is a pass. `played` has to be set before such a call,
// because stats(), loaded() and the checks read it there. One level made by the game supplies the
// bytes for every encoding, and a second test compares the log lines of refused names.
const char* const kNamesGame = R"(
class names_data : level_persist_base {}
class Played : serializable { lm_scene@ scene; names_data@ data; }
// The level's name in user/levels; the test sets it.
string played;

// Tiles on the diagonal, (x, x) on the collision layer.
void put(lm_scene@ s, int x, bool solid) { s.set_tile(x, x, 19, solid, 0, 1, 1, 0); }
bool solid(lm_scene@ s, int x) { return s.get_tile(x, x, 19).is_solid(); }

string stats() {
  names_data probe;
  return load_level_stats_download(probe, played) ? "read" : "none";
}

Played@ loaded() {
  Played g; @g.data = names_data();
  @g.scene = lm_scene(20, 1, "unmade", null);
  g.scene.set_stream_sizes(4, 4);
  g.scene.load_level_download(played, g.data);
  g.scene.update();
  return g;
}

// The level every row copies: a solid tile at (3, 3).
serializable@ make_source() {
  Played@ g = loaded();
  put(g.scene, 3, true);
  g.scene.save_level(g.data);
  return g;
}

// The level as a level list names it, with a replay being recorded on it.
serializable@ play() {
  Played@ g = loaded();
  g.scene.replay_start_recording(1, played, 2);
  for (int f = 0; f < 5; f++)
    g.scene.replay_next_frame();
  return g;
}

// The level loaded, and its state kept as a save game named as the level.
serializable@ play_and_save() {
  Played@ g = loaded();
  g.scene.save_checkpoint(true, played, g.data, null);
  return g;
}

string check_loaded(serializable@ r) {
  failures = ''; lm_scene@ s = cast<Played>(r).scene;
  check(solid(s, 3) && !solid(s, 5), 'its tiles');
  check(s.replay_get_level_name() == played, 'the replay names it');
  return failures;
}

// Saved as a level with a tile at (5, 5), which its reload reads back; then
// as save game "slot" with one at (6, 6), which comes back once it is gone.
string save(serializable@ r) {
  failures = ''; Played@ g = cast<Played>(r); lm_scene@ s = g.scene;
  put(s, 5, true);
  s.save_level(g.data);
  s.reload_level(g.data);
  s.update();
  check(solid(s, 5), 'saved as a level');
  put(s, 6, true);
  s.save_checkpoint(true, 'slot', g.data, null);
  put(s, 6, false);
  s.load_save_game('slot', g.data, null);
  s.update();
  check(solid(s, 6), 'its save game comes back');
  return failures;
}

// A restored game plays on the same level and saves it to the same file.
string check_restored(serializable@ r) {
  failures = ''; Played@ g = cast<Played>(r); lm_scene@ s = g.scene;
  check(solid(s, 3) && solid(s, 5) && solid(s, 6), 'its tiles');
  check(s.replay_get_level_name() == played, 'the replay names it');
  put(s, 7, true);
  s.save_level(g.data);
  s.reload_level(g.data);
  s.update();
  check(solid(s, 7), 'saved as a level');
  return failures;
}
)";

// The property's address holds a pointer to the object, hence the double indirection. The index
// follows the order of declaration in the script class, so 0 is `scene` in Played. No reference is
// added: the result is good only while the root is held, and the cast is unchecked, so T must
// match the property.
template <typename T>
T* Held(asIScriptObject* root, asUINT property)
{
    return *static_cast<T**>(root->GetAddressOfProperty(property));
}

// True when every byte is printable ASCII or a line end.
bool IsMaskedText(const std::string& text)
{
    // Bytes from 0x7F up fail as well as control characters, so a raw 0xE9 or either byte of a
    // UTF-8 é is caught. A tab or carriage return also fails; of the control characters only the
    // line feed passes.
    for (unsigned char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7E))
            return false;
    return true;
}

// Adds the script above to the scene fixture and keeps the folder in which both sides look for
// levels: C++ by full path, the script by bare name.
class LocalLevelNames : public SceneStateHost {
protected:
    std::string ExtraGame() override { return kNamesGame; }

    void SetUp() override
    {
        SceneStateHost::SetUp();
        // The trailing slash matters, as file names are appended to this string as they are.
        levels = LmGetUserDirectory() + "user/levels/";
        // The masking test writes a file here before the game has saved any level, so the folder
        // must exist first. One that is already there is no error.
        std::filesystem::create_directories(levels);
    }
    void Play(const std::string& name)
    {
        // The string is overwritten in place inside the module, so the next script call sees the
        // new name without a rebuild. The lookup gives a negative index for an unknown name; the
        // assertion then leaves this helper only, not the test that called it.
        const int index = module->GetGlobalVarIndexByName("played");
        ASSERT_GE(index, 0);
        *static_cast<std::string*>(module->GetAddressOfGlobalVar(index)) = name;
    }
    // The level file of the source level, made once by the game itself.
    std::string Source()
    {
        // A name that no row uses, so the copies made later never overwrite the source.
        Play("source-0");
        asIScriptObject* made = MakeQuietly("make_source");
        // EXPECT and a null check, since ASSERT cannot be used in a function that returns a value.
        // After a failure the caller stops when it finds the returned text empty.
        EXPECT_NE(nullptr, made);
        if (made)
            made->Release();
        CollectAll();
        return twtest::ReadFile(levels + "source-0");
    }

    std::string levels;
};

TEST_F(LocalLevelNames, ALevelOfAnyEncodingLoadsSavesAndComesBackFromAState)
{
    const std::string source = Source();
    ASSERT_FALSE(source.empty());
    struct Row {
        const char* what;
        std::string name;
    };
    // The same é is two bytes in UTF-8 (C3 A9) and one in Latin-1 (E9). The hyphen ends each hex
    // escape, and the digit keeps the three files apart.
    const Row rows[] = {{"ASCII", "cafe-1"}, {"UTF-8", "caf\xc3\xa9-2"}, {"Latin-1", "caf\xe9-3"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Made anew for each row, so the check at the end of the row reads only what this name
        // caused to be logged.
        const twtest::LogWatch log;
        const std::string file = levels + row.name;
        ASSERT_TRUE(twtest::WriteFile(file, source));
        Play(row.name);
        EXPECT_EQ("read", Check(nullptr, "stats"));

        asIScriptObject* game = MakeQuietly("play");
        ASSERT_NE(nullptr, game);
        lmScene* scene = Held<lmScene>(game, 0);
        EXPECT_EQ(row.name, scene->GetLevelName());
        EXPECT_EQ(1, scene->locationKind);
        // Has to run before `save`: it expects no solid tile at (5, 5), and `save` puts one there.
        EXPECT_EQ("", Check(game, "check_loaded"));
        EXPECT_EQ("", Check(game, "save"));
        const std::string saved = twtest::ReadFile(file);
        // The level was saved with the tile at (5, 5) added, so its file must differ from the
        // copy. The tile at (6, 6) was set after that and went into the save game alone.
        EXPECT_NE(source, saved);

        std::string printed;
        // By now the scene holds solid tiles at 3, 5 and 6, the last from the save game, and
        // check_restored looks for exactly these.
        const std::string state = Save(game, &printed);
        ASSERT_FALSE(state.empty()) << printed;
        asIScriptObject* restored = Load(state, &printed);
        ASSERT_NE(nullptr, restored) << testing::PrintToString(printed);
        lmScene* copy = Held<lmScene>(restored, 0);
        // The first game is still held here, so its scene's address cannot have been used again: a
        // different pointer means a second scene.
        EXPECT_NE(scene, copy);
        EXPECT_EQ(row.name, copy->GetLevelName());
        EXPECT_EQ(1, copy->locationKind);
        EXPECT_EQ(row.name, copy->GetReplay()->GetLevelName());
        EXPECT_EQ("", Check(restored, "check_restored"));
        // check_restored saved the level with tiles 6 and 7 added, so a change in this file shows
        // that the restored scene writes to the same name.
        EXPECT_NE(saved, twtest::ReadFile(file));
        EXPECT_EQ("read", Check(nullptr, "stats"));

        EXPECT_TRUE(IsMaskedText(log.New())) << testing::PrintToString(log.New());
        game->Release();
        restored->Release();
        CollectAll();
    }
}

// A local name reaches the log masked, as outside text does: a Latin-1 file
// that holds no level, a name with an escape sequence, and a save game name
// with a line end, each in their one line.
TEST_F(LocalLevelNames, ALocalNameIsLoggedMasked)
{
    // The file exists, so the refusal in the first two rows comes from its content and not from a
    // missing file.
    ASSERT_TRUE(twtest::WriteFile(levels + "caf\xe9-4", "no level"));
    struct Row {
        const char* what;
        std::string name;
        const char* call;
        std::string line;
    };
    const Row rows[] = {
        {"statistics of no level", "caf\xe9-4", "stats", "Level data invalid: " + levels + "caf?-4\n"},
        {"a load of no level", "caf\xe9-4", "play", "Level data invalid: caf?-4\n"},
        {"statistics of a name with an escape", "caf\xe9\x1b[2J", "stats",
         "Level statistics of \"caf??[2J\" refused: a level is one file of its folder\n"},
        {"a load of a name with an escape", "caf\xe9\x1b[2J", "play",
         "Level name \"caf??[2J\" refused: a level is one file of its folder\n"},
        {"a save game named with a line end", "slot\n\xe9", "play_and_save",
         "Save game \"slot??\" refused: a save game is one file of its folder\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Play(row.name);
        const twtest::LogWatch log;
        if (std::string(row.call) == "stats") {
            EXPECT_EQ("none", Check(nullptr, "stats"));
        } else {
            asIScriptObject* game = MakeQuietly(row.call);
            // A refused name is logged and the script runs on, so the game object must still come
            // back.
            ASSERT_NE(nullptr, game);
            game->Release();
            CollectAll();
        }
        // Searched for and not compared whole, because a row may log more: play_and_save first
        // tries to load a level of the same bad name.
        EXPECT_NE(std::string::npos, log.New().find(row.line)) << testing::PrintToString(log.New());
        EXPECT_TRUE(IsMaskedText(log.New())) << testing::PrintToString(log.New());
    }
}

} // namespace
