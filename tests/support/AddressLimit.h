#pragma once
// Runs a check in a child process that may map only a given number of bytes
// more than it has mapped when it starts: what the check allocates beyond
// that fails (operator new throws, which ends the child). The result is the
// check's, or false when the child ended any other way. The sanitizers
// reserve more address space than such limits allow: under them the check
// is not run, and Applies() is false.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace twtest {

class AddressLimit {
public:
    static bool Applies()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        return false;
#else
        return true;
#endif
#else
        return true;
#endif
    }

    static bool RunWithin(uint64_t extraBytes, const std::function<bool()>& check)
    {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            // What the check prints is not the test's.
            if (!std::freopen("/dev/null", "w", stdout))
                _exit(3);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(MappedBytes() + extraBytes);
            setrlimit(RLIMIT_AS, &limit);
            // An exception must not reach the test framework, which would go
            // on in the child as if it were the test process.
            bool passed = false;
            try {
                passed = check();
            } catch (...) {
                std::fputs("an exception ended the check\n", stderr);
                _exit(2);
            }
            _exit(passed ? 0 : 1);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static uint64_t MappedBytes()
    {
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        return uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
    }
};

} // namespace twtest
