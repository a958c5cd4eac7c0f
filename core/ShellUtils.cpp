#include "core/ShellUtils.h"
#include "core/HackCout.h"
#include "core/LmStrings.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

namespace ShellUtils {

namespace {

// Starts argv[0] as a grandchild: the intermediate child exits at once and is
// reaped here, so the program is adopted by init and never becomes our
// zombie. Returns the grandchild's pid, or -1.
int SpawnDetached(const std::vector<std::string>& argv)
{
    // Everything the children touch is prepared before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            // The engine ignores SIGPIPE; the launched program should not.
            signal(SIGPIPE, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execvp(args[0], args.data());
            _exit(1);
        }
        const pid_t report = grandchild > 0 ? grandchild : -1;
        ssize_t ignored = write(fds[1], &report, sizeof report);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    pid_t grandchild = -1;
    ssize_t n;
    do {
        n = read(fds[0], &grandchild, sizeof grandchild);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof grandchild))
        grandchild = -1;
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return grandchild;
}

bool StartsWithNoCase(const std::string& text, const char* prefix, size_t length)
{
    return text.size() > length && strncasecmp(text.c_str(), prefix, length) == 0;
}

} // namespace

bool IsBrowserUrl(const std::string& url)
{
    if (!StartsWithNoCase(url, "http://", 7) && !StartsWithNoCase(url, "https://", 8))
        return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

int LaunchBrowser(const std::string& url)
{
    // The URL may come from a level-sharing page or a link handed over by
    // another copy: never let it become an option or another kind of target.
    if (!IsBrowserUrl(url)) {
        lmDbg << "Refusing to open a link that is not http or https: " << LmPrintable(url) << "\n";
        return -1;
    }
    return SpawnDetached({"xdg-open", url});
}

int LaunchProgram(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(path);
    argv.insert(argv.end(), args.begin(), args.end());
    return SpawnDetached(argv);
}

} // namespace ShellUtils
