// Per-thread file lists and swap_files.
#include "tests/scriptapi/ApiTestSupport.h"

#include "core/LmUserDirectory.h"
#include "scriptapi/lmScriptUtility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace twapi;

namespace {

// Fills and reads the list on the calling thread, as it must, since each thread sees only its own
// list. A folder that does not exist gives an empty result.
std::vector<std::string> ListOf(const std::string& folder)
{
    std::vector<std::string> res;
    const uint32_t n = lmScriptUtility::GetFileList(folder);
    for (uint32_t i = 0; i < n; ++i)
        res.push_back(lmScriptUtility::GetFileAtIndex(i));
    return res;
}

// The mask drops the file type bits and keeps the permissions. A missing file gives 0, the same as
// a file with no permissions at all.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

class FileFunctions : public ApiHost {};

TEST_F(FileFunctions, ListsSkipHiddenNamesAndSortWithoutCase)
{
    const std::string dir = LmGetUserDirectory() + "user/levels/";
    for (const char* name : {"b.lvl", "A.lvl", ".hidden", "c"})
        ASSERT_TRUE(twtest::WriteFile(dir + name, "x"));
    std::string messages;
    // The result packs every check into one string: the count, the names in order, the entry one
    // past the end in brackets, entry 0 after the list is cleared, and the number of DLC levels.
    // Both reads outside the list must give an empty string, hence "[]" and the nothing between
    // the two bars.
    ASSERT_TRUE(Build(R"(
string run() {
  uint n = get_level_list_download();
  string res = n + ':';
  for (uint i = 0; i < n; i++) res += get_file_at_index(i) + ',';
  res += '[' + get_file_at_index(n) + ']';
  clear_file_list();
  res += '|' + get_file_at_index(0);
  res += '|' + get_level_list_dlc();
  return res;
}
)", &messages)) << messages;
    EXPECT_EQ("3:A.lvl,b.lvl,c,[]||0", RunString("run"));
}

TEST_F(FileFunctions, EachThreadKeepsItsOwnList)
{
    ASSERT_EQ(0, mkdir("one", 0700));
    ASSERT_EQ(0, mkdir("two", 0700));
    ASSERT_TRUE(twtest::WriteFile("one/x1", ""));
    ASSERT_TRUE(twtest::WriteFile("one/x2", ""));
    ASSERT_TRUE(twtest::WriteFile("two/y1", ""));
    std::vector<std::string> a, b;
    // Both threads fill their list and then sleep, so each list is normally in place before either
    // is read. With one shared list, a thread would find the other's names here.
    std::thread first([&] {
        lmScriptUtility::GetFileList("one");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a = {lmScriptUtility::GetFileAtIndex(0), lmScriptUtility::GetFileAtIndex(1)};
    });
    std::thread second([&] {
        lmScriptUtility::GetFileList("two");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Folder two has a single file, so index 1 lies past the end and must give an empty string
        // rather than x2 from the other thread.
        b = {lmScriptUtility::GetFileAtIndex(0), lmScriptUtility::GetFileAtIndex(1)};
    });
    first.join();
    second.join();
    EXPECT_EQ((std::vector<std::string>{"x1", "x2"}), a);
    EXPECT_EQ((std::vector<std::string>{"y1", ""}), b);
    EXPECT_TRUE(ListOf("missing-folder").empty());
}

TEST_F(FileFunctions, SwapExchangesContentsWithTheUnionOfPermissions)
{
    ASSERT_TRUE(twtest::WriteFile("a.txt", "alpha"));
    ASSERT_TRUE(twtest::WriteFile("b.txt", "beta"));
    // The modes differ so that the union can be seen: 0600 | 0644 is 0644, which both files must
    // have afterwards.
    chmod("a.txt", 0600);
    chmod("b.txt", 0644);
    ASSERT_TRUE(Build("bool run() { return swap_files('a.txt', 'b.txt'); }"));
    asIScriptContext* ctx = engine->CreateContext();
    ctx->Prepare(module->GetFunctionByName("run"));
    ASSERT_EQ(asEXECUTION_FINISHED, ctx->Execute());
    EXPECT_TRUE(ctx->GetReturnByte());
    ctx->Release();
    EXPECT_EQ("beta", twtest::ReadFile("a.txt"));
    EXPECT_EQ("alpha", twtest::ReadFile("b.txt"));
    EXPECT_EQ(mode_t(0644), ModeOf("a.txt"));
    EXPECT_EQ(mode_t(0644), ModeOf("b.txt"));
    // The swap parks the first file under its own name plus "__tmp", and none of that may remain
    // after a success.
    EXPECT_FALSE(twtest::FileExists("a.txt__tmp"));
}

TEST_F(FileFunctions, SwapWithOneMissingFileMovesIt)
{
    ASSERT_TRUE(twtest::WriteFile("only.txt", "solo"));
    // With the first name missing there is nothing to exchange, so the second file simply takes
    // that name. When both are missing the call fails and prints a message.
    EXPECT_TRUE(lmScriptUtility::SwapFiles("other.txt", "only.txt"));
    EXPECT_EQ("solo", twtest::ReadFile("other.txt"));
    EXPECT_FALSE(twtest::FileExists("only.txt"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lmScriptUtility::SwapFiles("none1", "none2"));
    EXPECT_NE("", testing::internal::GetCapturedStdout());
}

TEST_F(FileFunctions, SwapThatCannotCompleteLosesNoFile)
{
    // A temporary left by an earlier, interrupted swap may be the only copy
    // of a file: it is never overwritten.
    ASSERT_TRUE(twtest::WriteFile("a.txt", "alpha"));
    ASSERT_TRUE(twtest::WriteFile("b.txt", "beta"));
    ASSERT_TRUE(twtest::WriteFile("a.txt__tmp", "left over"));
    // The swap has to refuse before it renames anything: all three files must keep their contents,
    // the left-over one included.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lmScriptUtility::SwapFiles("a.txt", "b.txt"));
    EXPECT_NE("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("alpha", twtest::ReadFile("a.txt"));
    EXPECT_EQ("beta", twtest::ReadFile("b.txt"));
    EXPECT_EQ("left over", twtest::ReadFile("a.txt__tmp"));

}

TEST_F(FileFunctions, SwapRollsBackWhenARenameFails)
{
    // Renames cannot cross file systems: a file in shared memory next to one
    // in the working directory makes the second rename fail after the first
    // has moved a away.
    char pattern[] = "/dev/shm/tw-swap-XXXXXX";
    if (!mkdtemp(pattern))
        GTEST_SKIP() << "no /dev/shm";
    const std::string other = std::string(pattern) + "/b.txt";
    struct stat here, there;
    ASSERT_EQ(0, stat(".", &here));
    ASSERT_EQ(0, stat(pattern, &there));
    // On a single file system the rename would succeed and there would be no failure to roll back.
    // The folder is removed first because GTEST_SKIP returns from the test.
    if (here.st_dev == there.st_dev) {
        rmdir(pattern);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    ASSERT_TRUE(twtest::WriteFile("roll.txt", "alpha"));
    ASSERT_TRUE(twtest::WriteFile(other, "beta"));
    // Different modes again, so a union left behind would show: 0600 | 0640 is 0640, yet roll.txt
    // must still be 0600 after the failed swap.
    chmod("roll.txt", 0600);
    chmod(other.c_str(), 0640);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(lmScriptUtility::SwapFiles("roll.txt", other));
    // moved.txt does not exist, so this takes the path for one missing file. Its only rename
    // crosses file systems too, and must fail without creating moved.txt or losing the other file.
    EXPECT_FALSE(lmScriptUtility::SwapFiles("moved.txt", other));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("swap_files")) << log;
    EXPECT_EQ("alpha", twtest::ReadFile("roll.txt"));
    EXPECT_EQ("beta", twtest::ReadFile(other));
    EXPECT_FALSE(twtest::FileExists("roll.txt__tmp"));
    EXPECT_FALSE(twtest::FileExists("moved.txt"));
    EXPECT_EQ(mode_t(0600), ModeOf("roll.txt"));
    EXPECT_EQ(mode_t(0640), ModeOf(other));
    // rmdir removes only empty folders, so the file goes first.
    std::remove(other.c_str());
    rmdir(pattern);
}
