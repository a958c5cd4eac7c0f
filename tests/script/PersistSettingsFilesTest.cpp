// The settings, fog-preset and statistics files: exact bytes, the messages
// of each member of the family, and that a failed save never costs the
// previous file.
#include "tests/script/PersistTestSupport.h"

#include "script/lmScriptSettings.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>

using namespace twpersist;
using twscript::GameDir;

namespace {

const char* kClasses = R"(
class nothing {}
class two { [persist] int ab = 0x12345678; }
class v1 { [persist] int a = 1; }
class v2 { [persist] int a = 0; [persist] int added = 5; }
class big { [persist] string s; }
)";

std::string UserFile(const std::string& name)
{
    return twtest::Home() + "/.Lathmoor/Tidewisp/user/" + name;
}

std::string Bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out.push_back(char(b));
    return out;
}

class SettingsFiles : public PersistHostTest {
protected:
    SettingsFiles() : PersistHostTest(kClasses) {}
    // The user folder is the process's: each test starts without the files
    // that the tests before it in the same process saved there.
    void SetUp() override
    {
        PersistHostTest::SetUp();
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(UserFile(""), ec)) {
            const std::string name = entry.path().filename().string();
            if (name == "tmconfig" || name == "fog_presets" || name.compare(0, 5, "stats") == 0)
                std::filesystem::remove(entry.path(), ec);
        }
    }
};

} // namespace

TEST_F(SettingsFiles, ExactBytesOfEachFile)
{
    lmScript::SaveConfigPersist(Make("nothing"));
    // Header with size 13, then one byte holding the end tag.
    EXPECT_EQ(Bytes({'T', 'W', '_', 'C', 'F', 'G', 1, 0, 13, 0, 0, 0, 0}), twtest::ReadFile(UserFile("tmconfig")));

    const std::string record = Bytes({0x22, 0x94, 0x26, 0x9E, 0x15, 0x8D, 0x04, 0x00});
    lmScript::SaveFogPresets(Make("two"));
    EXPECT_EQ(Bytes({'T', 'W', '_', 'F', 'O', 'G', 1, 0, 20, 0, 0, 0}) + record,
              twtest::ReadFile(UserFile("fog_presets")));
    lmScript::SaveStatsPersist(Make("two"), 3);
    EXPECT_EQ(Bytes({'T', 'W', '_', 'S', 'T', 'A', 1, 0, 20, 0, 0, 0}) + record,
              twtest::ReadFile(UserFile("stats3")));
    // The slot is named as a signed number.
    lmScript::SaveStatsPersist(Make("nothing"), 0xFFFFFFFFu);
    EXPECT_TRUE(twtest::FileExists(UserFile("stats-1")));
}

TEST_F(SettingsFiles, EachFileLoadsBackAndRefusesTheOthers)
{
    asIScriptObject* w = Make("two");
    Prop<int>(w, "ab") = 99;
    lmScript::SaveConfigPersist(w);
    lmScript::SaveFogPresets(w);
    lmScript::SaveStatsPersist(w, 0);

    const std::vector<std::function<void(asIScriptObject*)>> loads = {
        lmScript::LoadConfigPersist, lmScript::LoadFogPresets,
        [](asIScriptObject* o) { lmScript::LoadStatsPersist(o, 0); }};
    for (const auto& load : loads) {
        asIScriptObject* r = Make("two");
        testing::internal::CaptureStdout();
        load(r);
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ(99, Prop<int>(r, "ab"));
    }

    // Each file under another member's name is refused, object untouched.
    const std::string fog = twtest::ReadFile(UserFile("fog_presets"));
    const std::string config = twtest::ReadFile(UserFile("tmconfig"));
    ASSERT_TRUE(twtest::WriteFile(UserFile("tmconfig"), fog));
    ASSERT_TRUE(twtest::WriteFile(UserFile("stats0"), fog));
    ASSERT_TRUE(twtest::WriteFile(UserFile("fog_presets"), config));
    const std::vector<std::pair<std::function<void(asIScriptObject*)>, std::string>> refused = {
        {lmScript::LoadConfigPersist, "Error loading config!\n"},
        {lmScript::LoadFogPresets, "Error loading fog presets!\n"},
        {[](asIScriptObject* o) { lmScript::LoadStatsPersist(o, 0); }, "Error loading stats!\n"}};
    for (const auto& c : refused) {
        asIScriptObject* r = Make("two");
        testing::internal::CaptureStdout();
        c.first(r);
        EXPECT_EQ(c.second, testing::internal::GetCapturedStdout());
        EXPECT_EQ(0x12345678, Prop<int>(r, "ab"));
    }
}

TEST_F(SettingsFiles, MissingFilesAndOlderFiles)
{
    asIScriptObject* r = Make("two");
    testing::internal::CaptureStdout();
    lmScript::LoadConfigPersist(r);
    lmScript::LoadFogPresets(r);
    lmScript::LoadStatsPersist(r, 7);
    EXPECT_EQ("Failed to open stats: " + UserFile("stats7") + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(0x12345678, Prop<int>(r, "ab"));

    // Written before a property was added: the new one keeps its value.
    asIScriptObject* old = Make("v1");
    Prop<int>(old, "a") = 42;
    lmScript::SaveConfigPersist(old);
    asIScriptObject* now = Make("v2");
    lmScript::LoadConfigPersist(now);
    EXPECT_EQ(42, Prop<int>(now, "a"));
    EXPECT_EQ(5, Prop<int>(now, "added"));

    // A file cut short, and one that is only part of a header.
    const std::string whole = twtest::ReadFile(UserFile("tmconfig"));
    ASSERT_TRUE(twtest::WriteFile(UserFile("tmconfig"), whole.substr(0, 14)));
    testing::internal::CaptureStdout();
    lmScript::LoadConfigPersist(now);
    ASSERT_TRUE(twtest::WriteFile(UserFile("tmconfig"), "TW_"));
    lmScript::LoadConfigPersist(now);
    EXPECT_EQ("Error loading config!\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(42, Prop<int>(now, "a"));

    testing::internal::CaptureStdout();
    lmScript::SaveConfigPersist(nullptr);
    lmScript::LoadStatsPersist(nullptr, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, std::count(out.begin(), out.end(), '\n')) << out;
}

TEST_F(SettingsFiles, AFailedSaveLeavesThePreviousFile)
{
    asIScriptObject* w = Make("big");
    Prop<std::string>(w, "s") = "first";
    lmScript::SaveConfigPersist(w);
    const std::string before = twtest::ReadFile(UserFile("tmconfig"));
    ASSERT_FALSE(before.empty());

    // The disk fills up part way through the new file.
    Prop<std::string>(w, "s") = std::string(100000, 'x');
    const twscript::ChildEnd end = twscript::RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        lmScript::SaveConfigPersist(w);
    });
    EXPECT_EQ(0, end.status);
    EXPECT_NE(std::string::npos, end.output.find("Error opening config to write!\n")) << end.output;
    EXPECT_EQ(before, twtest::ReadFile(UserFile("tmconfig")));

    // The user folder is gone: nothing to write into.
    const std::string user = twtest::Home() + "/.Lathmoor/Tidewisp/user";
    ASSERT_EQ(0, std::rename(user.c_str(), (user + "-away").c_str()));
    testing::internal::CaptureStdout();
    lmScript::SaveStatsPersist(w, 2);
    EXPECT_EQ("Error opening stats file to write!\n", testing::internal::GetCapturedStdout());
    ASSERT_EQ(0, std::rename((user + "-away").c_str(), user.c_str()));

    // No temporary file is left behind by either.
    std::string listing;
    if (DIR* d = opendir(user.c_str())) {
        while (dirent* e = readdir(d))
            listing += std::string(e->d_name) + " ";
        closedir(d);
    }
    EXPECT_EQ(std::string::npos, listing.find(".tmp")) << listing;
    EXPECT_EQ(std::string::npos, listing.find(".tw-write")) << listing;
}

// A FIFO in a file's place would block the reader (and start-up) until some
// writer came: each member refuses it at once with one line.
TEST_F(SettingsFiles, AFifoInAFilesPlaceIsRefusedAtOnceWithOneLine)
{
    const std::vector<std::pair<std::string, std::function<void(asIScriptObject*)>>> members = {
        {"tmconfig", lmScript::LoadConfigPersist},
        {"fog_presets", lmScript::LoadFogPresets},
        {"stats4", [](asIScriptObject* o) { lmScript::LoadStatsPersist(o, 4); }}};
    for (const auto& member : members) {
        SCOPED_TRACE(member.first);
        std::remove(UserFile(member.first).c_str());
        ASSERT_EQ(0, mkfifo(UserFile(member.first).c_str(), 0600));
        asIScriptObject* r = Make("two");
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        member.second(r);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ("Cannot read " + UserFile(member.first) + ": it is not a regular file\n",
                  testing::internal::GetCapturedStdout());
        EXPECT_EQ(0x12345678, Prop<int>(r, "ab"));
        std::remove(UserFile(member.first).c_str());
    }
}
