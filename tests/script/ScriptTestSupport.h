#pragma once
// Shared by the script host tests: a fresh game directory per test, fixture
// scripts, a host built on it, and running a piece of code in a child process
// to watch it end the process.
#include "script/lmScript.h"
#include "tests/support/TestEnvironment.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace twscript {

inline std::string FixturePath(const std::string& name)
{
    return std::string(TW_SOURCE_DIR) + "/tests/script/fixtures/" + name +
           "/content_src/scripts/source/main.cpp";
}

inline std::string ReadFixture(const std::string& name)
{
    bool ok = false;
    std::string text = twtest::ReadFile(FixturePath(name), &ok);
    EXPECT_TRUE(ok) << FixturePath(name);
    return text;
}

// A fresh game directory (content/, content_src/scripts/source/) that the
// test works in; the previous working directory comes back at the end.
class GameDir {
public:
    GameDir()
    {
        char buf[4096];
        previous = getcwd(buf, sizeof(buf)) ? buf : ".";
        std::string pattern = previous + "/game-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        path = mkdtemp(name.data());
        EXPECT_EQ(0, chdir(path.c_str()));
        mkdir("content", 0700);
        mkdir("content_src", 0700);
        mkdir("content_src/scripts", 0700);
        mkdir("content_src/scripts/source", 0700);
    }
    ~GameDir() { EXPECT_EQ(0, chdir(previous.c_str())); }

    void SetSource(const std::string& text)
    {
        ASSERT_TRUE(twtest::WriteFile(path + "/content_src/scripts/source/main.cpp", text));
    }
    void SetFixture(const std::string& name) { SetSource(ReadFixture(name)); }
    void RemoveSource() { std::remove((path + "/content_src/scripts/source/main.cpp").c_str()); }
    std::string Cache() const { return twtest::ReadFile(path + "/content/scripts/main3"); }

    std::string path;
    std::string previous;
};

// Notes written by scripts through "void note(const string &in)".
inline std::vector<std::string>& Notes()
{
    static std::vector<std::string> notes;
    return notes;
}

inline std::mutex& NotesLock()
{
    static std::mutex lock;
    return lock;
}

inline void NoteNative(const std::string& text)
{
    std::lock_guard<std::mutex> guard(NotesLock());
    Notes().push_back(text);
}

inline std::vector<std::string> TakeNotes()
{
    std::lock_guard<std::mutex> guard(NotesLock());
    std::vector<std::string> out;
    out.swap(Notes());
    return out;
}

// Creates, initialises and registers a host, adds the test's note function,
// and builds module "main" from the game directory.
inline lmScript* MakeHost()
{
    Notes().clear();
    auto* host = new lmScript(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    host->Initialise();
    host->RegisterAll();
    host->GetEngine()->RegisterGlobalFunction("void note(const string &in)", asFUNCTION(NoteNative),
                                              asCALL_CDECL);
    host->BuildMain("main.cpp");
    return host;
}

struct ChildEnd {
    int status = -1;
    std::string output;
};

// Runs body in a forked child with its output captured; the child ends with
// status 0 if body returns.
inline ChildEnd RunInChild(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const std::string outPath = "child-output.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    ChildEnd end;
    int status = 0;
    waitpid(pid, &status, 0);
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    end.output = twtest::ReadFile(outPath);
    std::remove(outPath.c_str());
    return end;
}

} // namespace twscript
