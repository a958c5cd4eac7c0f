#pragma once
// Runs a check in a child process and measures the memory it makes at its
// peak, as the kernel counts resident pages. The child first gives the
// heap's free pages back (blocks the test freed before would otherwise hold
// pages a check reuses without their counting), sets the kernel's
// high-water mark back to what is resident (/proc/self/clear_refs), runs
// the check and reads the mark. The sanitizers' allocators keep freed blocks
// and shadow what is used: under them the figure means nothing, the check is
// not run, and Applies() is false.
#include "tests/support/AddressLimit.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace twtest {

class PeakResident {
public:
    static bool Applies() { return AddressLimit::Applies(); }

    // True when the check passed and the resident memory rose by at most
    // extraBytes meanwhile; *rise is how far it rose (0 when unknown).
    static bool RunWithin(uint64_t extraBytes, const std::function<bool()>& check, uint64_t* rise)
    {
        *rise = 0;
        int pipe[2];
        if (::pipe(pipe) != 0)
            return false;
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            close(pipe[0]);
            // What the check prints is not the test's.
            if (!std::freopen("/dev/null", "w", stdout))
                _exit(3);
            malloc_trim(0);
            uint64_t before = 0, peak = 0;
            if (!ResetMark() || !Read("VmRSS:", &before))
                _exit(3);
            const bool passed = check();
            if (!Read("VmHWM:", &peak))
                _exit(3);
            const uint64_t rose = peak > before ? peak - before : 0;
            if (write(pipe[1], &rose, sizeof rose) != ssize_t(sizeof rose))
                _exit(3);
            _exit(passed && rose <= extraBytes ? 0 : 1);
        }
        close(pipe[1]);
        uint64_t rose = 0;
        if (read(pipe[0], &rose, sizeof rose) == ssize_t(sizeof rose))
            *rise = rose;
        close(pipe[0]);
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Sets the kernel's high-water mark of this process's resident memory
    // (VmHWM), or another's, back to what is resident now.
    static bool ResetMark(pid_t pid = 0)
    {
        const std::string path = pid ? "/proc/" + std::to_string(pid) + "/clear_refs" : "/proc/self/clear_refs";
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f)
            return false;
        const bool written = std::fputs("5", f) >= 0;
        return std::fclose(f) == 0 && written;
    }

    // A "<key> <n> kB" line of /proc/self/status ("VmRSS:", "RssAnon:"), or
    // of another process's, in bytes.
    static bool Read(const char* key, uint64_t* bytes, pid_t pid = 0)
    {
        const std::string path = pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
        FILE* f = std::fopen(path.c_str(), "r");
        if (!f)
            return false;
        char line[256];
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) {
            unsigned long long kb = 0;
            if (std::strncmp(line, key, std::strlen(key)) == 0 &&
                std::sscanf(line + std::strlen(key), "%llu", &kb) == 1) {
                *bytes = uint64_t(kb) * 1024;
                found = true;
            }
        }
        std::fclose(f);
        return found;
    }
};

} // namespace twtest
