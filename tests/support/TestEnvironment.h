#pragma once
// Helpers shared by the tests: the per-process temporary environment, file
// access, and running the real game binary as a child process.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace twtest {

// Creates <tmp>/tw-test-XXXXXX/{home,work}, sets HOME and changes into work.
void EnterFreshEnvironment();
// In a process that a test started from its own executable (a death test's
// child): takes the starting process's environment, which that process
// removes; false when there is none to take.
bool EnterParentEnvironment();
// Removes the temporary tree (kept when TW_KEEP_TEST_DIRS is set).
void LeaveEnvironment();

std::string Root();         // the temporary root
std::string Home();         // HOME of this process, ending without "/"
std::string WorkDir();      // working directory of this process

std::string ReadFile(const std::string& path, bool* ok = nullptr);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

struct ChildResult {
    int status = -1;        // exit status, or 128 + signal number
    bool timedOut = false;
    std::string output;     // standard output and error together
};

// Starts a program with extra environment variables; returns its pid, with its
// output going to a pipe read by Wait. A program started endsWithThisThread
// is killed (SIGKILL) when the thread that started it ends: from the main
// thread, it goes with the test process, however that ends (an abort, a
// kill), where a program started otherwise would live on.
struct Child {
    int pid = -1;
    int outFd = -1;
    std::string output;
};
Child Spawn(const std::vector<std::string>& argv,
            const std::map<std::string, std::string>& env = {}, bool endsWithThisThread = false);
// True while the child has not ended (it is not reaped, so Wait still works).
bool IsRunning(const Child& child);
// Appends to child.output what the child has written, waiting up to waitMs
// for the first of it; false once its output has ended.
bool ReadAvailable(Child& child, int waitMs = 0);
// Waits up to timeoutMs for the child to end; kills it when it overruns.
ChildResult Wait(Child& child, int timeoutMs);
// Kills (SIGKILL) and reaps the child when the scope ends, if it is still
// there, stopped or not: a check that fails does not leave it behind.
struct KillAtScopeEnd {
    Child& child;
    ~KillAtScopeEnd();
};
// Runs a program to its end.
ChildResult Run(const std::vector<std::string>& argv,
                const std::map<std::string, std::string>& env = {}, int timeoutMs = 30000);

// What each program spawned since the current test began wrote to its
// standard output and error: what the test read of it, then what it left
// unread so far. A test that fails shows it (TestMain.cpp), so that a game
// that stops before its log says why (a main script that does not compile,
// whose messages go to standard output only) is seen. ForgetSpawned lets go
// of them; each test starts without any.
std::string SpawnedOutput();
void ForgetSpawned();

// Copies the game binary into <root>/game with content/ and content_src/ linked
// beside it (the game runs from its executable's folder and writes there), and
// returns that folder. content/ holds the sprite sets and sounds of the build;
// no log of an earlier game is left there.
std::string InstallGameCopy();
// The same with its own main script: content_src/ is a folder whose entries
// link to the shipped ones, but for scripts/source/main.cpp, which holds
// mainScript.
std::string InstallGameCopy(const std::string& mainScript);
// The same with the shipped scripts but one: content_src/scripts/source/
// links to every shipped source but the file named, which holds text; empty
// when the copy's scripts could not be kept apart from the shipped ones.
std::string InstallGameCopyWithScript(const std::string& file, const std::string& text);

// A virtual X screen of this test's own (Xvfb, 1280x800, 24-bit), for tests
// that need the keyboard focus: other tests' windows on a shared screen could
// take it. Name() is empty when Xvfb could not start.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;
    const std::string& Name() const { return name; }

private:
    int pid = -1;
    std::string name;
};

// True when an X display is reachable (tests that need a window skip otherwise).
bool HaveDisplay();

// Polls the condition until it holds or the time is up; its last answer.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

} // namespace twtest
