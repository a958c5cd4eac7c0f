/*
 * Gives a test process its own folder tree, runs programs from it and keeps what they print. The
 * tree's path is in one global, which entering sets and which the path helpers, the game
 * installers and the removal at the end all build on, so one of the two enter functions must run
 * before them. A spawned program's output travels through one pipe with two read ends: the
 * Child's, read while the test waits for it, and one kept in a mutex-guarded list until that list
 * is cleared. Bytes taken through the first end are copied into the list, so the report made after
 * a test is whole. Game copies are mostly links into the source and build trees, with real files
 * where a test supplies its own script.
 */
#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace twtest {
namespace {
std::string g_root;

// The programs spawned since the current test began: each with what was read
// of its output, and a read end of its pipe of our own, through which what
// the test left unread is read when the test ends.
struct Spawned {
    int pid;
    std::string program;
    int fd;
    std::string output;
};
// Guards g_spawned and the text inside its entries.
std::mutex g_spawnedLock;
std::vector<Spawned> g_spawned;

// Both read ends drain the same pipe, so bytes read through a Child never reach the list's
// descriptor; whoever reads them hands a copy in here. Output of a program that is no longer
// listed is dropped.
void NoteOutput(int pid, const char* data, size_t n)
{
    std::lock_guard<std::mutex> hold(g_spawnedLock);
    for (Spawned& s : g_spawned)
        if (s.pid == pid) {
            s.output.append(data, n);
            return;
        }
}
} // namespace

void EnterFreshEnvironment()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tw-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer that
    // ends in a null byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    g_root = buf.data();
    mkdir((g_root + "/home").c_str(), 0700);
    mkdir((g_root + "/work").c_str(), 0700);
    setenv("HOME", (g_root + "/home").c_str(), 1);
    // Inherited by programs this process starts, which is how EnterParentEnvironment finds the
    // same tree.
    setenv("TW_TEST_ROOT", g_root.c_str(), 1);
    if (chdir((g_root + "/work").c_str()) != 0) {
        std::perror("chdir");
        std::exit(2);
    }
}

bool EnterParentEnvironment()
{
    const char* root = std::getenv("TW_TEST_ROOT");
    if (!root || !*root)
        return false;
    g_root = root;
    setenv("HOME", (g_root + "/home").c_str(), 1);
    return chdir((g_root + "/work").c_str()) == 0;
}

void LeaveEnvironment()
{
    if (g_root.empty() || std::getenv("TW_KEEP_TEST_DIRS"))
        return;
    // With an error_code, remove_all reports a failure here instead of throwing; a tree that
    // cannot be removed whole does not end the process.
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

std::string Root() { return g_root; }
std::string Home() { return g_root + "/home"; }
std::string WorkDir() { return g_root + "/work"; }

std::string ReadFile(const std::string& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    // Taken before any reading, so it tells whether the file opened: an empty file gives "" with
    // true, a missing one "" with false.
    if (ok)
        *ok = static_cast<bool>(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            bool endsWithThisThread)
{
    Child child;
    int fds[2];
    // Close-on-exec keeps both ends out of programs started later; a stray copy of the write end
    // in one of them would hold back the end of this program's output.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return child;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (endsWithThisThread) {
            // The signal comes when the thread that forked ends; a parent
            // that ended before it was asked for has already handed this
            // child on to another process.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
        }
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        for (const auto& kv : env)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, which would otherwise run or be written twice.
        _exit(127);
    }
    // While the parent held this write end, reading would never see the end of the output.
    close(fds[1]);
    child.pid = pid;
    child.outFd = fds[0];
    // A second descriptor for the same pipe outlives Wait, which closes the Child's. If it cannot
    // be made, the program runs but is missing from the report.
    const int own = fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
    if (own >= 0) {
        std::lock_guard<std::mutex> hold(g_spawnedLock);
        g_spawned.push_back({pid, argv.empty() ? std::string() : argv[0], own, std::string()});
    }
    return child;
}

std::string SpawnedOutput()
{
    std::lock_guard<std::mutex> hold(g_spawnedLock);
    std::string text;
    char buf[4096];
    for (Spawned& s : g_spawned) {
        // What is there now: a program still running is not waited for.
        int left = 0;
        if (ioctl(s.fd, FIONREAD, &left) != 0)
            left = 0;
        // Reads no more than FIONREAD counted, so it does not block on a program that is still
        // running: 5000 waiting bytes are taken as 4096, then 904.
        while (left > 0) {
            const ssize_t n = read(s.fd, buf, std::min(sizeof buf, static_cast<size_t>(left)));
            if (n <= 0)
                break;
            s.output.append(buf, static_cast<size_t>(n));
            left -= static_cast<int>(n);
        }
        text += "What " + s.program + " (pid " + std::to_string(s.pid) + ") wrote to standard output and error:" +
                (s.output.empty() ? std::string(" nothing\n") : "\n" + s.output);
        if (!s.output.empty() && s.output.back() != '\n')
            text += "\n";
    }
    return text;
}

void ForgetSpawned()
{
    std::lock_guard<std::mutex> hold(g_spawnedLock);
    for (const Spawned& s : g_spawned)
        close(s.fd);
    g_spawned.clear();
}

bool IsRunning(const Child& child)
{
    if (child.pid <= 0)
        return false;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves an ended child to be reaped by Wait.
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    // With WNOHANG, waitid also succeeds when the child has not ended and then leaves si_pid zero;
    // an ended child puts its pid there.
    return info.si_pid == 0;
}

bool ReadAvailable(Child& child, int waitMs)
{
    char buf[4096];
    // Only the first poll waits; after one read waitMs drops to 0, so the loop takes what is
    // already there and stops. Running out of data returns true, the end of the pipe false.
    for (pollfd p{child.outFd, POLLIN, 0}; poll(&p, 1, waitMs) > 0; waitMs = 0) {
        const ssize_t n = read(child.outFd, buf, sizeof buf);
        if (n <= 0)
            return false;
        child.output.append(buf, static_cast<size_t>(n));
        NoteOutput(child.pid, buf, static_cast<size_t>(n));
    }
    return true;
}

ChildResult Wait(Child& child, int timeoutMs)
{
    ChildResult result;
    if (child.pid <= 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool eof = false;
    int status = 0;
    for (;;) {
        if (!eof) {
            // Reading while waiting keeps the pipe from filling up, which would block the child in
            // its write and let it run into the timeout. The 20 ms poll also paces the loop; once
            // the output has ended poll would return at once, so the sleep below takes over.
            eof = !ReadAvailable(child, 20);
        } else {
            usleep(5000);
        }
        const pid_t w = waitpid(child.pid, &status, WNOHANG);
        if (w == child.pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            result.timedOut = true;
            break;
        }
    }
    // Drain what is left of the output.
    char buf[4096];
    // A process the child started may still hold the write end, and a blocking read would then
    // wait for it after the child itself has ended.
    fcntl(child.outFd, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(child.outFd, buf, sizeof buf)) > 0;) {
        child.output.append(buf, static_cast<size_t>(n));
        NoteOutput(child.pid, buf, static_cast<size_t>(n));
    }
    close(child.outFd);
    child.outFd = -1;
    // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137, also after
    // a timeout.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = child.output;
    // Marks the child as reaped: a second Wait returns a default result, and KillAtScopeEnd does
    // not signal a pid the system may have given to another process.
    child.pid = -1;
    return result;
}

KillAtScopeEnd::~KillAtScopeEnd()
{
    if (child.pid > 0) {
        kill(child.pid, SIGKILL);
        Wait(child, 20000);
    }
}

ChildResult Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                int timeoutMs)
{
    Child c = Spawn(argv, env);
    return Wait(c, timeoutMs);
}

// May be called again for the same root: the binary is overwritten, and links already in place
// make the link calls fail into ec, which is ignored.
std::string InstallGameCopy()
{
    namespace fs = std::filesystem;
    const std::string dir = g_root + "/game";
    fs::create_directories(dir);
    fs::copy_file(TW_GAME_BINARY, dir + "/tidewisp", fs::copy_options::overwrite_existing);
    std::error_code ec;
    // An earlier test's game left its log here: a test waiting for a line
    // would take that game's line for its own game's.
    fs::remove(dir + "/output.log", ec);
    // A copy with scripts of its own, installed earlier in this process, left
    // a folder of links here: the shipped sources take its place.
    if (!fs::is_symlink(dir + "/content_src", ec))
        fs::remove_all(dir + "/content_src", ec);
    fs::create_directory_symlink(std::string(TW_SOURCE_DIR) + "/content_src", dir + "/content_src", ec);
    // As the build lays the game out: content/ is a folder of links to the
    // shipped content, with the sprite sets and sounds the build made in
    // content/sprites and content/audio.
    const fs::path source = std::string(TW_SOURCE_DIR) + "/content";
    fs::create_directories(dir + "/content");
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "sprites" && name != "audio")
            fs::create_symlink(entry.path(), dir + "/content/" + name, ec);
    }
    const fs::path built = fs::path(TW_GAME_BINARY).parent_path() / "content";
    fs::create_directory_symlink(built / "sprites", dir + "/content/sprites", ec);
    fs::create_directory_symlink(built / "audio", dir + "/content/audio", ec);
    return dir;
}

std::string InstallGameCopy(const std::string& mainScript)
{
    namespace fs = std::filesystem;
    const std::string dir = InstallGameCopy();
    const fs::path source = std::string(TW_SOURCE_DIR) + "/content_src";
    std::error_code ec;
    // Removes the link itself, not the shipped folder behind it. A real folder must take its place
    // before main.cpp is written, or the write would land in the shipped sources.
    fs::remove(dir + "/content_src", ec);
    fs::create_directories(dir + "/content_src/scripts/source");
    for (const fs::directory_entry& entry : fs::directory_iterator(source, ec)) {
        const std::string name = entry.path().filename().string();
        if (name != "scripts")
            fs::create_symlink(entry.path(), dir + "/content_src/" + name, ec);
    }
    WriteFile(dir + "/content_src/scripts/source/main.cpp", mainScript);
    return dir;
}

std::string InstallGameCopyWithScript(const std::string& file, const std::string& text)
{
    namespace fs = std::filesystem;
    const std::string dir = InstallGameCopy("");
    const fs::path shipped = std::string(TW_SOURCE_DIR) + "/content_src/scripts/source";
    const std::string scripts = dir + "/content_src/scripts/source/";
    std::error_code ec;
    // The copy's own folder of scripts, never the shipped one through a link.
    if (fs::is_symlink(dir + "/content_src", ec) || fs::is_symlink(dir + "/content_src/scripts", ec) ||
        fs::is_symlink(scripts.substr(0, scripts.size() - 1), ec))
        return "";
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped, ec)) {
        const std::string name = entry.path().filename().string();
        // main.cpp already exists here as a plain file, and create_symlink does not replace an
        // existing entry, so each name is cleared first. The named file is left without a link, so
        // that the write below makes a new file in the copy.
        fs::remove(scripts + name, ec);
        if (name != file)
            fs::create_symlink(entry.path(), scripts + name, ec);
    }
    WriteFile(scripts + file, text);
    return dir;
}

PrivateDisplay::PrivateDisplay()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t child = fork();
    if (child == 0) {
        // Xvfb writes the display number it chose to this descriptor.
        dup2(fds[1], 3);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return;
    }
    pid = child;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // Each byte may take up to 10 seconds to come. A server that fails to start closes the pipe,
    // which ends the loop with no digits and leaves name empty; "99" and a newline give ":99".
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        name = ":" + number;
}

PrivateDisplay::~PrivateDisplay()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status;
        waitpid(pid, &status, 0);
    }
}

bool HaveDisplay()
{
    // Looks only at the variable; no connection is tried.
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more after the deadline, so a condition that came true during the last sleep
    // still counts, and a timeout of 0 still checks once.
    return condition();
}

} // namespace twtest
