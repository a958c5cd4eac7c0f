// Level management: deleting files from the user's level folders and loading
// level screenshots. Level names come from scripts (and, through the level
// browser, from downloaded level lists), so a name that would leave its
// folder is refused.
#include "tests/scriptapi/ApiTestSupport.h"

#include "core/LmUserDirectory.h"
#include "graphics/sprites/lmSpriteManager.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace twapi;

// Checks that three delete functions remove files from their own folder and that the screenshot
// loaders look in the expected ones. The first test calls the native functions directly with
// existing, missing and refused names, while files outside the folders stand ready to show a stray
// delete. The second test goes through a compiled script. Both compare text captured from standard
// output, so a changed message fails them just as a changed path does.
class LevelFunctions : public ApiHost {};

TEST_F(LevelFunctions, DeletesFromItsOwnFolderOnly)
{
    const std::string user = LmGetUserDirectory();
    struct Case {
        const char* function;
        bool (*native)(const std::string&);
        std::string folder;
    };
    const Case cases[] = {
        {"delete_level_user", lmScript::DeleteLevelUser, user + "user/level_src/"},
        {"delete_level_download", lmScript::DeleteLevelDownload, user + "user/levels/"},
        {"delete_level_save", lmScript::DeleteLevelSave, user + "user/save/"},
    };
    // These two files lie exactly where the climbing names below would lead: one level up from
    // each folder, and two levels up.
    ASSERT_TRUE(twtest::WriteFile(user + "user/keep", "x"));
    ASSERT_TRUE(twtest::WriteFile(user + "keep2", "x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ASSERT_TRUE(twtest::WriteFile(c.folder + "a level", "x"));
        // Captured to show that neither a successful delete nor a missing file prints anything,
        // unlike a refusal.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(c.native("a level"));
        EXPECT_FALSE(twtest::FileExists(c.folder + "a level"));
        EXPECT_FALSE(c.native("a level"));  // gone already
        EXPECT_FALSE(c.native("never there"));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());

        // The explicit length 18 (7 + 1 + 10) keeps the text behind the zero byte; without it the
        // name would end as plain "a level" and no refusal would be printed.
        const std::vector<std::string> refused = {"../keep", "../../keep2", "sub/../../keep", "/" + user + "keep2",
                                                  "", std::string("a level\0../../keep", 18)};
        for (const std::string& name : refused) {
            testing::internal::CaptureStdout();
            EXPECT_FALSE(c.native(name)) << name;
            const std::string line = testing::internal::GetCapturedStdout();
            EXPECT_EQ(0u, line.find(std::string(c.function) + ": level name refused, it leaves its folder: "))
                << line;
            EXPECT_EQ(1, std::count(line.begin(), line.end(), '\n')) << line;
        }
        // An empty name joined to the folder gives the folder itself, so it must still be there.
        EXPECT_TRUE(twtest::FileExists(c.folder));
    }
    EXPECT_TRUE(twtest::FileExists(user + "user/keep"));
    EXPECT_TRUE(twtest::FileExists(user + "keep2"));
}

TEST_F(LevelFunctions, ScreenshotsAreReadFromTheirFolders)
{
    lmSpriteManager sprites(nullptr);
    // The static points at a local object and is cleared after the run, before that object goes
    // away.
    lmScript::s_spriteManager = &sprites;
    const std::string user = LmGetUserDirectory();
    std::string messages;
    ASSERT_TRUE(Build(R"(
void run() {
  load_screenshot_user("u.lvl", 1);
  load_screenshot_dlc("d.lvl", 2);
  load_screenshot_download("w.lvl", 3);
  load_screenshot_main("m.lvl", 4);
  load_screenshot_main("../../escape.lvl", 4);
}
)", &messages)) << messages;
    testing::internal::CaptureStdout();
    context = engine->CreateContext();
    context->Prepare(module->GetFunctionByName("run"));
    EXPECT_EQ(asEXECUTION_FINISHED, context->Execute());
    const std::string out = testing::internal::GetCapturedStdout();
    lmScript::s_spriteManager = nullptr;
    // None of the files exist, so each failure message reveals the path that was tried. The lines
    // follow the order of the script's calls.
    const std::string expected = "Load screenshot: Failed to open file " + user + "user/level_src/u.lvl\n" +
                                 "Load screenshot: Failed to open file content/levels3/d.lvl\n" +
                                 "Load screenshot: Failed to open file " + user + "user/levels/w.lvl\n" +
                                 "Load screenshot: Failed to open file content/levels2/m.lvl\n" +
                                 "load_screenshot_main: level name refused, it leaves its folder: "
                                 "\"../../escape.lvl\"\n";
    EXPECT_EQ(expected, out);
}
