// The host's lifecycle, entry points, error exits and the byte-code cache.
#include "tests/script/ScriptTestSupport.h"

#include "core/lmBinaryObject.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

using namespace twscript;

namespace {

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Keeps the order of the notes that remain. A note shorter than the prefix cannot match it and is
// kept; an empty prefix would drop every note.
std::vector<std::string> Without(const std::vector<std::string>& notes, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& n : notes)
        if (n.compare(0, prefix.size(), prefix) != 0)
            out.push_back(n);
    return out;
}

} // namespace

TEST(ScriptHost, EntryPointsRunInStartUpFrameAndShutdownOrder)
{
    GameDir dir;
    dir.SetFixture("basic");
    lmScript* host = MakeHost();
    ASSERT_EQ(host, lmScript::_instance);
    ASSERT_NE(nullptr, host->GetModule());
    EXPECT_EQ(4u, host->GetWorkers().size());
    // The return value is the number of variables set: the global bool counts, the int of the same
    // name does not.
    EXPECT_EQ(1, host->SetGlobalBoolsNamed("editor", true));
    host->ExecuteFunction("main", "void initialise()");
    for (int frame = 0; frame < 2; ++frame) {
        host->Update();
        host->Draw();
        host->UpdateFinish();
    }
    // Deleting the host runs the script's shutdown function, so the notes are compared only after
    // this. They live outside the host and survive it.
    delete host;
    EXPECT_EQ(nullptr, lmScript::_instance);
    // The int "editor" in namespace ui keeps its value: only bools are set.
    const std::vector<std::string> expected = {"initialise editor=true ui=7", "main", "draw",
                                               "main", "draw", "shutdown"};
    EXPECT_EQ(expected, TakeNotes());
}

TEST(ScriptHost, CreatesTheUserAndContentFolders)
{
    GameDir dir;
    dir.SetFixture("basic");
    delete MakeHost();
    struct stat st;
    // These paths are relative because GameDir has made its own folder the working directory; the
    // user folders lie under the home directory instead.
    for (const char* p : {"content/scripts", "content/plugins"})
        EXPECT_EQ(0, stat(p, &st)) << p;
    const std::string user = twtest::Home() + "/.Lathmoor/Tidewisp/";
    for (const char* p : {"user", "user/save", "user/levels", "user/level_src"})
        EXPECT_EQ(0, stat((user + p).c_str(), &st)) << p;
}

// The first frame gets as far as "main" and then fails in Draw, which drops the engine. The two
// frames after it must cope with a host that has no engine and add no notes.
TEST(ScriptHost, MissingDrawSwitchesScriptingOffAndKeepsRunning)
{
    GameDir dir;
    dir.SetFixture("no_draw");
    lmScript* host = MakeHost();
    testing::internal::CaptureStdout();
    host->ExecuteFunction("main", "void initialise()");
    for (int frame = 0; frame < 3; ++frame) {
        host->Update();
        host->Draw();
        host->UpdateFinish();
    }
    EXPECT_EQ(nullptr, host->GetEngine());
    delete host;
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "The function 'void draw()' was not found.\n")) << out;
    // No call after the failure, and no "void shutdown()" at exit.
    const std::vector<std::string> expected = {"initialise", "main"};
    EXPECT_EQ(expected, TakeNotes());
}

TEST(ScriptHost, MissingModuleIsLoggedAndSwitchesScriptingOff)
{
    GameDir dir;
    dir.SetFixture("basic");
    lmScript* host = MakeHost();
    testing::internal::CaptureStdout();
    // Asking for an unknown module has the same effect as a missing function: a line on standard
    // output and a null engine, while the process goes on.
    host->ExecuteFunction("nope", "void main()");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "Module does not exist: nope\n")) << out;
    EXPECT_EQ(nullptr, host->GetEngine());
    delete host;
}

// These failures end the whole process, so each fixture runs in a forked child, and its exit
// status and output are checked from here.
TEST(ScriptHost, ErrorExitsEndTheProcessWithStatusOne)
{
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;
    };
    // The lines must turn up in this order. For main_exception that is the message, then the
    // innermost function with its row, then its caller, and the closing line last.
    const Case cases[] = {
        {"no_thread_work", {"failed to find thread work function"}},
        {"main_exception",
         {"exception: Index out of bounds", "  void inner() ", ":16", "  void main() ", ":21",
          "Script Error!"}},
        {"worker_exception", {"exception: Null pointer access", "  void thread_work(uint) ", "Script Error!"}},
    };
    for (const Case& c : cases) {
        GameDir dir;
        dir.SetFixture(c.fixture);
        const ChildEnd end = RunInChild([] {
            lmScript* host = MakeHost();
            for (int frame = 0; frame < 3; ++frame) {
                host->Update();
                host->Draw();
                host->UpdateFinish();
            }
            // Reached only if the host survives three frames. RunInChild would then report status
            // 0, so a status of 1 means that the host itself ended the process.
            std::printf("still running\n");
        });
        EXPECT_EQ(1, end.status) << c.fixture << "\n" << end.output;
        EXPECT_FALSE(Contains(end.output, "still running")) << c.fixture;
        // Each search starts where the previous match began, which enforces the order and still
        // lets ":16" match on the same output line as "inner". A line that is not found leaves the
        // position alone, so the later ones are still looked for.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = end.output.find(line, at);
            EXPECT_NE(std::string::npos, found) << c.fixture << ": " << line << "\n" << end.output;
            if (found != std::string::npos)
                at = found;
        }
        if (std::string(c.fixture) == "main_exception") {
            // Every reported line also reached the script's api_engine_puts.
            const std::string puts = twtest::ReadFile(dir.path + "/puts.log");
            EXPECT_TRUE(Contains(puts, "exception: Index out of bounds\n")) << puts;
            EXPECT_TRUE(Contains(puts, "  void inner() ")) << puts;
        }
        if (std::string(c.fixture) == "worker_exception") {
            // Forwarded from the worker while the main thread runs frames.
            const std::string puts = twtest::ReadFile(dir.path + "/puts.log");
            EXPECT_TRUE(Contains(puts, "exception: Null pointer access\n")) << puts;
        }
    }
}

TEST(ScriptHost, CompilerMessagesAreColouredAndErrorsFallBackToTheCache)
{
    GameDir dir;
    dir.SetFixture("basic");
    // This first host builds the good source and leaves the cache that the second one has to fall
    // back to.
    delete MakeHost();
    const std::string cache = dir.Cache();
    ASSERT_FALSE(cache.empty());

    // The float constant given to an int draws the warning, and the unknown function draws the
    // error that fails the build.
    dir.SetSource("void main() { int unused = 1.5f; undefined_function(); }\nvoid thread_work(uint) {}\n");
    testing::internal::CaptureStdout();
    lmScript* host = MakeHost();
    const std::string out = testing::internal::GetCapturedStdout();
    // The terminal codes 33 and 31 are yellow and red, and 0 switches the colour off again before
    // the message text.
    EXPECT_TRUE(Contains(out, "\033[33mWRN \033[0m ")) << out;
    EXPECT_TRUE(Contains(out, "\033[31mERR \033[0m No matching symbol")) << out;
    EXPECT_TRUE(Contains(out, "     : content_src/scripts/source/main.cpp [ 1, ")) << out;
    EXPECT_FALSE(Contains(out, "ByteCode Saved")) << out;
    // The cached module runs, and the failed build did not overwrite the cache.
    host->ExecuteFunction("main", "void initialise()");
    host->Update();
    delete host;
    // The worker notes are filtered out, because this test is only about the entry points. Draw is
    // not called, so no "draw" is expected.
    EXPECT_EQ((std::vector<std::string>{"initialise editor=false ui=7", "main", "shutdown"}),
              Without(TakeNotes(), "work"));
    EXPECT_EQ(cache, dir.Cache());
}

// The cache keeps the section names for error reports; they are paths from
// the game's folder, so the same sources give the same cache bytes wherever
// the game is installed, and one file included under two spellings is one
// section.
TEST(ScriptHost, AnUnchangedScriptGivesAnUnchangedCacheWhereverTheGameLies)
{
    // Two installations with two starts each give four caches. The second start in a folder finds
    // the cache that the first one left there.
    std::vector<std::string> caches;
    for (int install = 0; install < 2; ++install) {
        GameDir dir;  // a folder of its own each time
        dir.SetSource("#include \"parts/one.as\"\n"
                      "class holder { [persist] int count = 0; }\n"
                      "void main() { note(one() + two()); }\n"
                      "void draw() {}\n"
                      "void thread_work(uint) {}\n");
        ASSERT_EQ(0, mkdir("content_src/scripts/source/parts", 0700));
        // two.as is included under two spellings. If they counted as two sections, two() would be
        // defined twice and the build would fail.
        ASSERT_TRUE(twtest::WriteFile("content_src/scripts/source/parts/one.as",
                                      "#include \"two.as\"\n#include \"../parts/./two.as\"\n"
                                      "string one() { return \"1\"; }\n"));
        ASSERT_TRUE(twtest::WriteFile("content_src/scripts/source/parts/two.as", "string two() { return \"2\"; }\n"));
        for (int start = 0; start < 2; ++start) {
            lmScript* host = MakeHost();
            asIScriptModule* m = host->GetModule();
            ASSERT_NE(nullptr, m);
            // The name starts at content_src and holds nothing of the folder made for this
            // installation, which differs from one round to the next.
            EXPECT_STREQ("content_src/scripts/source/main.cpp",
                         m->GetFunctionByDecl("void main()")->GetScriptSectionName());
            EXPECT_STREQ("content_src/scripts/source/parts/two.as",
                         m->GetFunctionByDecl("string two()")->GetScriptSectionName());
            host->Update();
            delete host;
            EXPECT_EQ((std::vector<std::string>{"12"}), TakeNotes());
            caches.push_back(dir.Cache());
        }
    }
    ASSERT_EQ(4u, caches.size());
    // Without this check, four missing caches would compare equal and the test would pass.
    EXPECT_FALSE(caches[0].empty());
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    for (const std::string& cache : caches)
        EXPECT_TRUE(cache == caches[0]) << "cache bytes changed";
}

TEST(ScriptHost, CacheOnlyInstallationLoadsTheSameModuleAndTable)
{
    GameDir dir;
    dir.SetFixture("basic");
    lmScript* built = MakeHost();
    // A copy, since the host it comes from is deleted on the next line.
    const auto table = built->GetPersistTable();
    delete built;
    TakeNotes();

    // With the source gone, the cache is the only place the second host can get the module and the
    // table from.
    dir.RemoveSource();
    lmScript* loaded = MakeHost();
    EXPECT_EQ(table, loaded->GetPersistTable());
    // The table is also compared with fixed contents, so that two tables that are both empty or
    // both wrong do not pass as equal.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"foo", {"bar"}}, {"holder", {"count", "name"}}};
    EXPECT_EQ(expected, table);
    loaded->ExecuteFunction("main", "void initialise()");
    delete loaded;
    EXPECT_EQ((std::vector<std::string>{"initialise editor=false ui=7", "shutdown"}), TakeNotes());
}

TEST(ScriptHost, CacheFileLayout)
{
    struct Case {
        const char* source;
        std::string records;
    };
    // The records hold zero bytes, so each string is given its length. The literals are split
    // after \x03 because f, b and a are hex digits and would be read as part of the escape. The
    // first case is 4 + 4 + (1 + 3) + (1 + 3) = 16 bytes; a class without a persist member is not
    // listed, which leaves only four zero bytes.
    const Case cases[] = {
        {"class foo { [persist] int bar; }\nvoid thread_work(uint) {}\n",
         std::string("\x01\x00\x00\x00\x01\x00\x00\x00\x03" "foo" "\x03" "bar", 16)},
        {"class foo { int bar; }\nvoid thread_work(uint) {}\n", std::string("\x00\x00\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        GameDir dir;
        dir.SetSource(c.source);
        delete MakeHost();
        const std::string cache = dir.Cache();
        ASSERT_GT(cache.size(), 16u + c.records.size());
        // The file starts with a 6-byte tag, two fixed bytes and a 4-byte size, so the records
        // begin at byte 12.
        EXPECT_EQ("TW_CAS", cache.substr(0, 6));
        EXPECT_EQ(std::string("\x01\x00", 2), cache.substr(6, 2));
        uint32_t size = 0;
        // The size counts the whole file, header included. It is copied out as raw bytes, so the
        // check reads it in the machine's own byte order.
        std::memcpy(&size, cache.data() + 8, 4);
        EXPECT_EQ(cache.size(), size);
        EXPECT_EQ(c.records, cache.substr(12, c.records.size()));
        // No temporary file is left beside the cache.
        EXPECT_EQ(std::string(), twtest::ReadFile(dir.path + "/content/scripts/main3.tmp" +
                                                  std::to_string(getpid())));
        if (DIR* d = opendir((dir.path + "/content/scripts").c_str())) {
            // A result of 0 from find means that the name starts with the prefix; a name that has
            // it further in, or not at all, passes.
            while (dirent* e = readdir(d))
                EXPECT_NE(0u, std::string(e->d_name).find(".tw-write")) << e->d_name;
            closedir(d);
        }
    }
}

// An unknown annotation costs a message but does not cancel a persist beside it: c has both and is
// kept, while b has only the unknown one and is left out.
TEST(ScriptHost, UnexpectedAnnotationsArePrintedAndNotPersisted)
{
    GameDir dir;
    dir.SetSource("class foo { [persist] int a; [editable] int b; [persist] [hidden] int c; }\n"
                  "void thread_work(uint) {}\n");
    testing::internal::CaptureStdout();
    lmScript* host = MakeHost();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "Unexpected annotation 'editable'\n")) << out;
    EXPECT_TRUE(Contains(out, "Unexpected annotation 'hidden'\n")) << out;
    const std::map<std::string, std::vector<std::string>> expected = {{"foo", {"a", "c"}}};
    EXPECT_EQ(expected, host->GetPersistTable());
    delete host;
}

TEST(ScriptHost, BadCacheImagesAreRefusedOrDegradeWithoutReadingPastTheEnd)
{
    GameDir dir;
    dir.SetFixture("basic");
    lmScript* host = MakeHost();
    const std::string cache = dir.Cache();
    const auto table = host->GetPersistTable();

    testing::internal::CaptureStdout();
    // Only one letter of the tag changes and the length stays the same, so the refusal comes from
    // the tag and not from the size check.
    const std::string wrong = "TW_CAZ" + cache.substr(6);
    EXPECT_FALSE(host->LoadByteCodeImage("main", reinterpret_cast<const unsigned char*>(wrong.data()),
                                         unsigned(wrong.size())));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Contains(out, "Script data invalid!\n")) << out;
    // A refused image must leave the table of the running host as it was.
    EXPECT_EQ(table, host->GetPersistTable());

    // A cache whose recorded size is not its length never reaches the loader.
    testing::internal::CaptureStdout();
    // The tag is intact here, but the recorded size is now 9 more than the bytes passed in.
    const std::string cut = cache.substr(0, cache.size() - 9);
    EXPECT_FALSE(host->LoadByteCodeImage("main", reinterpret_cast<const unsigned char*>(cut.data()),
                                         unsigned(cut.size())));
    EXPECT_TRUE(Contains(testing::internal::GetCapturedStdout(), "Script data invalid!\n"));

    // Truncations at every length load what they can and never fault.
    for (size_t n = 0; n < cache.size(); n += 7) {
        // The table reader is called directly, because LoadByteCodeImage refuses a shortened image
        // by its size before reading this far. The reader is told that only n bytes exist,
        // although the buffer goes on behind them.
        lmBinaryObject in(reinterpret_cast<const unsigned char*>(cache.data()), unsigned(n));
        std::map<std::string, std::vector<std::string>> partial;
        testing::internal::CaptureStdout();
        lmScript::ReadCacheTable(&in, &partial);
        testing::internal::GetCapturedStdout();
        for (const auto& entry : partial) {
            auto full = table.find(entry.first);
            // A cut can shorten a class's list of members but must not lengthen it. Names that the
            // full table does not have are passed over.
            if (full != table.end()) {
                EXPECT_LE(entry.second.size(), full->second.size());
            }
        }
    }
    delete host;
}

TEST(ScriptHost, MapDownloadedAndTrackingVersion)
{
    testing::internal::CaptureStdout();
    // Called on the class before any host exists, so it must work without one.
    lmScript::MapDownloaded("level-12");
    EXPECT_EQ("DOWNLOADED level-12\n", testing::internal::GetCapturedStdout());

    GameDir dir;
    dir.SetSource("void main() { set_tracking_version(42); }\nvoid draw() {}\nvoid thread_work(uint) {}\n");
    lmScript* host = MakeHost();
    // The script sets the version in main, so it takes one frame before the host can report 42.
    host->Update();
    EXPECT_EQ(42u, host->GetTrackingVersion());
    // A script failure would have dropped the engine, so a live one shows that the call was
    // accepted.
    EXPECT_NE(nullptr, host->GetEngine());
    delete host;
}
