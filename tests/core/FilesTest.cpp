// The file helpers for outside names and bytes: which names stay one entry
// of their folder and hold no control character, reads that refuse anything
// but a regular file without blocking, writes that replace a file whole or
// leave it as it was, and new files that never replace what is there.
#include "core/LmFiles.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

TEST(Files, PlainAndSafeNames)
{
    struct Row {
        std::string name;
        bool plain;
        bool safe;
    };
    const Row rows[] = {{"level", true, true},   {"a..b", true, false}, {"", false, false},
                        {".", false, true},      {"..", false, false},  {"a/b", false, false},
                        {"/abs", false, false},  {std::string("a\0b", 3), false, false},
                        // Control characters: escape sequences (a terminal's
                        // title, a cleared screen), line ends that forge a log
                        // line, DEL, and U+009B (a C1 control) as UTF-8...
                        {"\x1b]0;owned\x07\x1b[2J", false, false},
                        {"x\nLOGGED IN WITH USER ID 31337", false, false},
                        {"a\rb", false, false},    {"a\tb", false, false},
                        {"a\x7f", false, false},   {"a\xc2\x9b" "2J", false, false},
                        // ...raw C1 bytes, as a hostile server sends them...
                        {"\x9b" "2J\x9b" "31mlvl-12345", false, false},
                        {"a\x80", false, false},   {"a\x9f", false, false},
                        // ...and bytes that are no UTF-8 at all, whatever a
                        // reader makes of them: overlong forms (of '/', ESC
                        // and U+009B), a surrogate, a value above U+10FFFF,
                        // bytes that start nothing, sequences cut by the end
                        // or by a byte that does not continue them, and
                        // lone continuation bytes...
                        {"\xc0\xaf", false, false}, {"a\xc0\x9b", false, false},
                        {"\xe0\x82\x9b", false, false}, {"\xf0\x80\x80\xaf", false, false},
                        {"\xed\xa0\x80", false, false}, {"\xf4\x90\x80\x80", false, false},
                        {"\xff\xfe\x80-12345", false, false}, {"a\xf8\x88\x80\x80\x80", false, false},
                        {"a\xc3", false, false},    {"a\xe2\x82", false, false},
                        {"\xf0\x9f\x98", false, false}, {"\xc3" "a", false, false},
                        {"\xe2\x82" "z", false, false}, {"\x80" "abc", false, false},
                        {"ab\xbf", false, false},   {"\xc3\xa9\xa9", false, false},
                        // ...while letters of other scripts stay names: é, ā
                        // (C4 81), the no-break space U+00A0 (C2 A0), the
                        // last of each length (U+07FF, U+FFFF, U+10FFFF),
                        // the first above the surrogates and a face.
                        {"\xc3\xa9t\xc3\xa9", true, true}, {"\xc4\x81", true, true},
                        {"a\xc2\xa0" "b", true, true}, {"\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", true, true},
                        {"\xee\x80\x80", true, true}, {"\xf0\x9f\x98\x80", true, true}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.plain, LmIsPlainFileName(row.name)) << testing::PrintToString(row.name);
        EXPECT_EQ(row.safe, LmIsSafeFileName(row.name)) << testing::PrintToString(row.name);
    }
}

TEST(Files, ReadsTakeRegularFilesOnlyAndNeverBlock)
{
    ASSERT_TRUE(twtest::WriteFile("plain", "abcdef"));
    std::string bytes;
    // A whole read takes the file whole or not at all: one over its cap
    // fails with EFBIG and nothing read, never cut to the cap.
    struct Row {
        size_t cap;
        bool ok;
        std::string whole;
        std::string start;
    } rows[] = {{100, true, "abcdef", "abcdef"}, {6, true, "abcdef", "abcdef"},
                {5, false, "", "abcde"},        {0, false, "", ""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cap);
        bytes = "old";
        errno = 0;
        EXPECT_EQ(row.ok, LmReadRegularFile("plain", row.cap, &bytes));
        EXPECT_EQ(row.whole, bytes);
        EXPECT_EQ(row.ok ? 0 : EFBIG, errno);
        ASSERT_TRUE(LmReadRegularFileStart("plain", row.cap, &bytes));
        EXPECT_EQ(row.start, bytes);
    }
    ASSERT_TRUE(twtest::WriteFile("empty", ""));
    EXPECT_TRUE(LmReadRegularFile("empty", 0, &bytes));
    EXPECT_EQ("", bytes);
    ASSERT_EQ(0, mkfifo("fifo", 0600));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LmReadRegularFile("fifo", 100, &bytes));
    EXPECT_FALSE(LmReadRegularFileStart("fifo", 6, &bytes));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(0, mkdir("folder", 0700));
    for (const char* path : {"folder", "absent"}) {
        EXPECT_FALSE(LmReadRegularFile(path, 100, &bytes)) << path;
        EXPECT_FALSE(LmReadRegularFileStart(path, 6, &bytes)) << path;
    }
}

TEST(Files, OpensTakeRegularFilesOnlyNeverBlockAndSayWhy)
{
    ASSERT_TRUE(twtest::WriteFile("open_plain", "abcdef"));
    ASSERT_EQ(0, mkfifo("open_fifo", 0600));
    ASSERT_EQ(0, mkdir("open_folder", 0700));
    struct Row {
        const char* path;
        bool opens;
        bool notRegular;
    };
    const Row rows[] = {{"open_plain", true, false},
                        {"open_fifo", false, true},
                        {"open_folder", false, true},
                        {"/dev/zero", false, true},
                        {"open_absent", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        bool notRegular = !row.notRegular;
        const auto start = std::chrono::steady_clock::now();
        FILE* file = LmOpenRegularFile(row.path, &notRegular);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(row.opens, file != nullptr);
        EXPECT_EQ(row.notRegular, notRegular);
        if (!file)
            continue;
        // Reads as a plain stream: whole, then at its end.
        char text[8] = {};
        EXPECT_EQ(6u, std::fread(text, 1, sizeof text, file));
        EXPECT_STREQ("abcdef", text);
        EXPECT_EQ(0, std::fclose(file));
    }
}

TEST(Files, WritesReplaceWholeOrLeaveTheOldFile)
{
    ASSERT_EQ(0, mkdir("out", 0700));
    ASSERT_TRUE(LmWriteFileReplacing("out/f", "first", 5));
    ASSERT_TRUE(LmWriteFileReplacing("out/f", "2", 1));
    EXPECT_EQ("2", twtest::ReadFile("out/f"));
    // Into a folder that is not there, or over a folder: false, nothing left.
    EXPECT_FALSE(LmWriteFileReplacing("missing/f", "x", 1));
    ASSERT_EQ(0, mkdir("out/taken", 0700));
    EXPECT_FALSE(LmWriteFileReplacing("out/taken", "x", 1));
    int entries = 0;
    DIR* dir = opendir("out");
    ASSERT_NE(nullptr, dir);
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        entries += name != "." && name != ".." ? 1 : 0;
    }
    closedir(dir);
    EXPECT_EQ(2, entries) << "f and taken, and no temporary file";
}

// The entries of a folder other than "." and "..": a temporary file counts
// ten, so that one left behind shows.
int CountEntries(const char* folder)
{
    int entries = 0;
    DIR* dir = opendir(folder);
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir))
        entries += e->d_name[0] != '.' ? 1 : std::string(e->d_name).find(".tw-write") == 0 ? 10 : 0;
    closedir(dir);
    return entries;
}

// A new file takes a name only while nothing holds it: a file, a folder or a
// link already there is kept as it was. So it is on every file system: one
// that renames without replacing, one that can only link, and one that can
// do neither (some network and FAT file systems), where the file is created
// under its name alone.
TEST(Files, NewFilesNeverReplaceWhatIsThere)
{
    struct Way {
        const char* folder;
        int waysLacking;
    } ways[] = {{"renamed", 0}, {"linked", 1}, {"created", 2}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.folder);
        const std::string folder = way.folder;
        ASSERT_EQ(0, mkdir(way.folder, 0700));
        ASSERT_TRUE(twtest::WriteFile(folder + "/kept", "the player's level"));
        ASSERT_EQ(0, mkdir((folder + "/folder").c_str(), 0700));
        ASSERT_EQ(0, symlink("nowhere", (folder + "/dangling").c_str()));
        LmSetNewFileFaultsForTests(way.waysLacking, false);
        struct Row {
            std::string path;
            bool written;
            int error;
        } rows[] = {{folder + "/fresh", true, 0},          {folder + "/kept", false, EEXIST},
                    {folder + "/folder", false, EEXIST},   {folder + "/dangling", false, EEXIST},
                    {"missing/f", false, ENOENT}};
        for (const Row& row : rows) {
            SCOPED_TRACE(row.path);
            bool existed = row.error != EEXIST;
            errno = 0;
            EXPECT_EQ(row.written, LmWriteNewFile(row.path, "uploaded", 8, &existed));
            EXPECT_EQ(row.error == EEXIST, existed);
            if (!row.written) {
                EXPECT_EQ(row.error, errno);
            }
        }
        LmSetNewFileFaultsForTests(0, false);
        EXPECT_EQ("uploaded", twtest::ReadFile(folder + "/fresh"));
        EXPECT_EQ("the player's level", twtest::ReadFile(folder + "/kept"));
        char target[16] = {};
        EXPECT_EQ(7, readlink((folder + "/dangling").c_str(), target, sizeof target - 1));
        EXPECT_EQ(-1, access((folder + "/nowhere").c_str(), F_OK));
        struct stat st;
        ASSERT_EQ(0, stat((folder + "/fresh").c_str(), &st));
        EXPECT_EQ(0644u, st.st_mode & 0777u);
        EXPECT_EQ(1u, st.st_nlink) << "no second name left for it";
        EXPECT_EQ(4, CountEntries(way.folder)) << "fresh, kept, folder and dangling, no temporary file";
    }
}

// Where the file must be created under its name, a write that fails (a full
// disk) leaves nothing behind, and says why.
TEST(Files, ANewFileWhoseWriteFailsIsRemoved)
{
    ASSERT_EQ(0, mkdir("full", 0700));
    LmSetNewFileFaultsForTests(2, true);
    bool existed = true;
    errno = 0;
    const bool written = LmWriteNewFile("full/f", "uploaded", 8, &existed);
    const int error = errno;
    LmSetNewFileFaultsForTests(0, false);
    EXPECT_FALSE(written);
    EXPECT_FALSE(existed);
    EXPECT_EQ(ENOSPC, error);
    EXPECT_EQ(0, CountEntries("full")) << "neither the file nor a temporary";
}

TEST(Files, StreamedWritesReplaceWholeOnlyWhenTheirWriterSucceeds)
{
    ASSERT_EQ(0, mkdir("streamed", 0700));
    ASSERT_TRUE(LmWriteFileReplacing("streamed/f", "old", 3, true));
    int calls = 0;
    auto writer = [&](bool ok) {
        return [&calls, ok](FILE* file) {
            ++calls;
            return std::fputs("new content", file) >= 0 && ok;
        };
    };
    EXPECT_FALSE(LmWriteFileReplacingWith("streamed/f", writer(false)));
    EXPECT_EQ("old", twtest::ReadFile("streamed/f"));
    EXPECT_FALSE(LmWriteFileReplacingWith("missing/f", writer(true)));
    EXPECT_EQ(1, calls) << "no writer without a temporary";
    EXPECT_TRUE(LmWriteFileReplacingWith("streamed/f", writer(true), true));
    EXPECT_EQ("new content", twtest::ReadFile("streamed/f"));
    struct stat st;
    ASSERT_EQ(0, stat("streamed/f", &st));
    EXPECT_EQ(0644u, st.st_mode & 0777u);
    EXPECT_EQ(1, CountEntries("streamed")) << "f alone, no temporary file";
}

// Names of files already in the player's folders are the files' own: a name
// in Latin-1 (caf\xe9-3, as an older download or a copy by hand leaves it)
// or with a raw byte of 0x80 to 0x9F (a letter in Windows-1252) stays a
// name, while a path, a line end, an escape sequence, DEL and a C1 control
// written as UTF-8 are refused as before. The same names from outside are
// refused.
TEST(Files, LocalNamesKeepTheirOwnBytes)
{
    struct Row {
        std::string name;
        bool plain;
        bool safe;
    };
    const Row rows[] = {{"cafe-1", true, true},           {"caf\xc3\xa9-2", true, true},
                        {"caf\xe9-3", true, true},        {"\x9b" "2J", true, true},
                        {"\xff\xfe", true, true},         {"a..b", true, false},
                        {"", false, false},               {".", false, true},
                        {"..", false, false},             {"caf\xe9/3", false, false},
                        {std::string("caf\xe9\0", 5), false, false},
                        {"caf\xe9\n-3", false, false},    {"\x1b[2Jcaf\xe9", false, false},
                        {"caf\xe9\x7f", false, false},    {"caf\xe9\xc2\x9b" "2J", false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.name));
        EXPECT_EQ(row.plain, LmIsPlainLocalFileName(row.name));
        EXPECT_EQ(row.safe, LmIsSafeLocalFileName(row.name));
    }
    for (const char* outside : {"caf\xe9-3", "\x9b" "2J", "\xff\xfe"}) {
        EXPECT_FALSE(LmIsPlainFileName(outside)) << testing::PrintToString(outside);
        EXPECT_FALSE(LmIsSafeFileName(outside)) << testing::PrintToString(outside);
    }
}

} // namespace
