#include "core/IpcClient.h"
#include "core/IpcServer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

namespace IPC {

namespace {
// OpenWriteEnd's result for a path that exists but is not a FIFO.
constexpr int kNotFifo = -1;
// The reader closes and reopens the pipe between two writers; a writer that
// arrives in that gap retries for up to this long before giving up.
constexpr int kReopenRetries = 50;
constexpr useconds_t kReopenRetryDelayUs = 2000;

// A reader that closes between our open and our write makes the write fail
// with EPIPE (nothing written); it reopens at once, so the message is tried
// again this many times.
constexpr int kBrokenPipeRetries = 3;
// How long send waits for the reader to take the message before closing.
constexpr auto kDrainPatience = std::chrono::seconds(1);

// One write with SIGPIPE held back, so that a vanished reader gives EPIPE
// instead of ending the process. Returns the write's result; *err is its errno.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size, int* err)
{
    sigset_t pipeOnly, old, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t count;
    do {
        count = ::write(fd, data, size);
    } while (count < 0 && errno == EINTR);
    *err = count < 0 ? errno : 0;
    if (count < 0 && *err == EPIPE && !wasPending) {
        // Take away the SIGPIPE this write raised (none when it is ignored).
        const timespec zero = {0, 0};
        sigtimedwait(&pipeOnly, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return count;
}

// Waits until the reader has read what is in the pipe. Closing earlier could
// lose the message: when the reader is just between two writers, a pipe that
// nobody has open any more drops its contents.
void WaitForReader(int fd)
{
    const auto deadline = std::chrono::steady_clock::now() + kDrainPatience;
    int unread = 0;
    while (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0 &&
           std::chrono::steady_clock::now() < deadline)
        usleep(1000);
}

void PrintOpenError(int err)
{
    if (err == kNotFifo)
        std::cout << "Error opening FIFO: not a FIFO" << std::endl;
    else
        std::cout << "Error opening FIFO: " << err << std::endl;
}
} // namespace

Client::Client(const std::string& path) : _path(path) {}

Client::~Client()
{
    close();
}

bool Client::create()
{
    if (!CreateFifo(_path))
        _ok = false;
    return _ok;
}

int Client::OpenWriteEnd()
{
    // Never open anything else: a device node's open alone may act.
    struct stat st;
    if (lstat(_path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode))
        return kNotFifo;
    for (int attempt = 0;; ++attempt) {
        const int fd = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
                ::close(fd);
                return kNotFifo;
            }
            _fd = fd;
            return 0;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != ENXIO || attempt >= kReopenRetries)
            return err;
        usleep(kReopenRetryDelayUs);
    }
}

bool Client::open()
{
    if (_fd != -1)
        return true;
    const int err = OpenWriteEnd();
    if (err == 0)
        return true;
    if (err == ENXIO)
        return false;
    PrintOpenError(err);
    _ok = false;
    return true;
}

bool Client::send(const Message& message)
{
    unsigned char buffer[kMessageSize];
    EncodeMessage(message, buffer);

    ssize_t count = 0;
    int err = 0;
    for (int attempt = 0;; ++attempt) {
        if (_fd == -1) {
            const int openErr = OpenWriteEnd();
            if (openErr != 0) {
                if (openErr != ENXIO) {
                    PrintOpenError(openErr);
                    _ok = false;
                }
                return false;
            }
        }
        count = WriteWithoutSigpipe(_fd, buffer, sizeof buffer, &err);
        if (count < 0 && err == EPIPE && attempt < kBrokenPipeRetries) {
            close();
            continue;
        }
        break;
    }

    if (count == 0) {
        std::cout << "We Closed" << std::endl;
        close();
        return false;
    }
    if (!WholeMessage(count, err, &_ok))
        return false;
    WaitForReader(_fd);
    return true;
}

int Client::close()
{
    if (_fd == -1)
        return 0;
    const int result = ::close(_fd);
    _fd = -1;
    return result;
}

} // namespace IPC
