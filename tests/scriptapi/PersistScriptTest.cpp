// Persistence, lm_lock and lm_data_cache as scripts use them: a module
// "main" built by the host (so "persist" marks are read), calling the
// registered functions and types.
#include "scriptapi/lmScriptInterface.h"
#include "tests/script/ScriptTestSupport.h"

#include <chrono>
#include <thread>

using twscript::GameDir;

namespace {

// Each check_ function empties failures, runs its checks and returns the collected text, so an
// empty result means every check held. In this raw literal the escapes reach the script compiler
// untouched: "z\x00y" becomes three bytes there, which is what the length check relies on. hold
// returns with the lock still taken twice, and each release_one gives back one level, so these
// calls must be paired across Run calls on the same thread.
const char* kScript = R"(
class entity { void on_load() {} }
void initialise() {}
void main() {}
void draw() {}
void shutdown() {}

string failures;
void check(bool ok, const string &in what) { if (!ok) failures += what + "\n"; }

lm_lock@ shared_lock = lm_lock();
bool worker_got = false;
void thread_work(uint) { shared_lock.lock(); worker_got = true; shared_lock.unlock(); }
void hold() { shared_lock.lock(); shared_lock.lock(); }
void release_one() { shared_lock.unlock(); }

class sub { [persist] float scale = 1; }
class options : config_persist_base {
    [persist] int volume = 3;
    [persist] string name = "a";
    [persist] array<vec2> spots;
    [persist] sub s;
    int not_saved = 1;
}
class presets : fog_presets_base { [persist] array<string> names; }
class stats : stats_persist_base { [persist] uint deaths = 0; [persist] bool done = false; }

string check_files()
{
    failures = "";
    options o;
    o.volume = 9; o.name = "zed"; o.spots.resize(2); o.spots[1].x = 2.5f; o.s.scale = 0.5f; o.not_saved = 7;
    save_config_persist(o);
    options back;
    load_config_persist(back);
    check(back.volume == 9, "volume");
    check(back.name == "zed", "name");
    check(back.spots.length() == 2 && back.spots[1].x == 2.5f, "spots");
    check(back.s.scale == 0.5f, "nested");
    check(back.not_saved == 1, "not persisted");

    presets p;
    p.names = {"dusk", "", "dawn"};
    save_fog_presets(p);
    presets pb;
    load_fog_presets(pb);
    check(pb.names.length() == 3 && pb.names[2] == "dawn", "fog presets");

    stats st;
    st.deaths = 12; st.done = true;
    save_stats_persist(st, 2);
    stats sb;
    load_stats_persist_engine(sb, 2);
    check(sb.deaths == 12 && sb.done, "stats");
    stats none;
    load_stats_persist_engine(none, 5);
    check(none.deaths == 0, "missing slot");
    return failures;
}

string check_cache()
{
    failures = "";
    lm_data_cache c;
    check(!c.has_key(""), "empty cache");
    c.insert("k", "v1");
    c.insert("k", "v2");
    check(c.has_key("k") && c.lookup("k") == "v2", "replace");
    c.insert("", "z\x00y");
    check(c.has_key("") && c.lookup("").length() == 3, "zero bytes and empty key");
    string copy = c.lookup("k");
    copy += "!";
    check(c.lookup("k") == "v2", "lookup gives a copy");
    return failures;
}
)";

class PersistScript : public ::testing::Test {
protected:
    // The order matters: the script source is put in place and the interface installed before the
    // host exists, and RegisterAll comes before BuildMain because the module cannot compile
    // against types that are not registered yet.
    void SetUp() override
    {
        dir.SetSource(kScript);
        LmInstallScriptInterface();
        host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        host->Initialise();
        host->RegisterAll();
        host->BuildMain("main.cpp");
        // A fatal assertion here skips the test body but not TearDown, which then finds context
        // still null.
        ASSERT_NE(nullptr, host->GetModule());
        context = host->GetEngine()->CreateContext();
    }
    void TearDown() override
    {
        // The context was made by the host's engine, so it is released before the host is deleted.
        if (context)
            context->Release();
        delete host;
        // This pointer is static and would outlive the fixture, so it is cleared for whatever test
        // runs next in the process.
        lmScript::s_registerInterface = nullptr;
    }
    // Problems come back as text instead of a crash, so comparing the result with "" also reports
    // a missing or failing function by name. A void function has no return object and gives ""
    // too. The string is copied out because the context owns the original and drops it at its next
    // Prepare.
    std::string Run(const char* name)
    {
        asIScriptFunction* f = host->GetModule()->GetFunctionByName(name);
        if (!f)
            return std::string("no function ") + name;
        context->Prepare(f);
        if (context->Execute() != asEXECUTION_FINISHED)
            return std::string("failed: ") + name;
        void* result = context->GetReturnObject();
        return result ? *static_cast<std::string*>(result) : std::string();
    }
    // Reads the script global straight from the module's memory, so the main thread can look at it
    // while the worker is still inside thread_work.
    bool WorkerGot()
    {
        return *static_cast<bool*>(host->GetModule()->GetAddressOfGlobalVar(
            host->GetModule()->GetGlobalVarIndexByName("worker_got")));
    }

    GameDir dir;
    lmScript* host = nullptr;
    asIScriptContext* context = nullptr;
};

} // namespace

TEST_F(PersistScript, SettingsFogPresetsAndStatsRoundTripFromScripts)
{
    // The capture spans only the script run. The load from the empty slot 5 prints one line, and
    // comparing the whole output shows that the other saves and loads print nothing.
    testing::internal::CaptureStdout();
    const std::string failures = Run("check_files");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", failures);
    EXPECT_EQ("Failed to open stats: " + twtest::Home() + "/.Lathmoor/Tidewisp/user/stats5\n", out);
    const std::string stats = twtest::ReadFile(twtest::Home() + "/.Lathmoor/Tidewisp/user/stats2");
    // Guards the reads of the header bytes below.
    ASSERT_GE(stats.size(), 12u);
    EXPECT_EQ("TW_STA", stats.substr(0, 6));
    // Byte 8 carries the low byte of the file's own size: a file of 300 bytes would have 44 there.
    EXPECT_EQ(char(stats.size()), stats[8]);
}

TEST_F(PersistScript, DataCacheFromScripts)
{
    EXPECT_EQ("", Run("check_cache"));
}

TEST_F(PersistScript, LockIsRecursiveAndSharedWithWorkers)
{
    Run("hold");  // locked twice on the main thread
    lmScript::ThreadSignalWork(0, false);
    // Gives the worker time to run into the lock before the flag is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(WorkerGot());
    Run("release_one");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Two locks less one unlock leave one level held, so the worker must still be waiting. A lock
    // that was not recursive would fail before this point.
    EXPECT_FALSE(WorkerGot());
    Run("release_one");
    // Returns once the worker has finished, so the flag can be read without another pause.
    lmScript::ThreadWait(0);
    EXPECT_TRUE(WorkerGot());
}
