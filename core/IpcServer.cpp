#include "core/IpcServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

namespace IPC {

bool CreateFifo(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        // A stale FIFO from an earlier run is simply reused.
        if (S_ISFIFO(st.st_mode))
            return true;
        if (S_ISDIR(st.st_mode)) {
            std::cout << "Error creating FIFO: " << EISDIR << std::endl;
            return false;
        }
        // A regular file or a symlink here would be read as a bottomless
        // source of empty messages (or lead elsewhere): replace it.
        std::cout << "Replacing " << path << ", which is not a FIFO" << std::endl;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            std::cout << "Error creating FIFO: " << errno << std::endl;
            return false;
        }
    }
    if (mknod(path.c_str(), S_IFIFO | 0600, 0) == 0)
        return true;
    const int err = errno;
    // Another process may have made it in the meantime.
    if (err == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        return true;
    std::cout << "Error creating FIFO: " << err << std::endl;
    return false;
}

bool WholeMessage(ssize_t count, int err, bool* ok)
{
    if (count < 0) {
        std::cout << "Error reading from FIFO: " << err << std::endl;
        *ok = false;
        return false;
    }
    if (count != static_cast<ssize_t>(kMessageSize)) {
        if (count != 0)
            std::cout << "Error Wrong Packet Size: " << count << std::endl;
        return false;
    }
    return true;
}

Server::Server(const std::string& path) : _path(path), _wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Server::~Server()
{
    close();
    if (_wakeFd >= 0)
        ::close(_wakeFd);
}

void Server::interrupt()
{
    const uint64_t one = 1;
    if (_wakeFd >= 0 && ::write(_wakeFd, &one, sizeof one) < 0)
        std::cout << "Error waking the FIFO reader: " << errno << std::endl;
}

bool Server::interrupted() const
{
    pollfd wake{_wakeFd, POLLIN, 0};
    return _wakeFd >= 0 && ::poll(&wake, 1, 0) > 0 && (wake.revents & POLLIN);
}

bool Server::create()
{
    if (!CreateFifo(_path))
        _ok = false;
    return _ok;
}

bool Server::open()
{
    if (_fd != -1)
        return true;
    // Non-blocking: a reader that is open counts for writers at once, and
    // receive does the waiting, where it can be interrupted.
    int fd;
    do {
        fd = ::open(_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        std::cout << "Error opening FIFO: " << errno << std::endl;
        _ok = false;
        return false;
    }
    // Reading a regular file would return end-of-file forever.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        std::cout << "Error opening FIFO: not a FIFO" << std::endl;
        ::close(fd);
        _ok = false;
        return false;
    }
    _fd = fd;
    return true;
}

Message Server::receive()
{
    Message result;
    if (_fd == -1 && !open())
        return result;

    unsigned char buffer[kMessageSize];
    ssize_t count;
    for (;;) {
        // Until a writer's bytes or its close arrive, or the owner interrupts.
        pollfd waits[2] = {{_fd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
        const int ready = ::poll(waits, _wakeFd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) {
            std::cout << "Error reading from FIFO: " << errno << std::endl;
            _ok = false;
            return result;
        }
        if (ready > 0 && (waits[1].revents & POLLIN))
            return result;
        if (ready <= 0 || !(waits[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            continue;
        count = ::read(_fd, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break;
    }

    if (count == 0) {
        // Every writer has gone; the next call waits for the next one.
        close();
        return result;
    }
    if (!WholeMessage(count, errno, &_ok))
        return result;
    const int32_t type = DecodeMessageType(buffer);
    if (type <= 0) {
        std::cout << "Error BAD Message: " << type << std::endl;
        return result;
    }
    result.type = type;
    result.text = DecodeMessageText(buffer);
    return result;
}

bool Server::unplug(int waitMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Non-blocking: fails with ENXIO instead of waiting when nobody reads.
        const int fd = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        int err = errno;
        if (fd >= 0) {
            struct stat st;
            const bool fifo = fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
            ::close(fd);
            if (fifo)
                return true;
            err = ENOENT;    // the reader has not made its FIFO yet
        }
        // No reader yet, no FIFO yet, or a file that the reader will replace:
        // the reader may be about to open, so try again for a while.
        const bool transient = err == ENXIO || err == ENOENT || err == ELOOP || err == EINTR;
        if (!transient || std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(1000);
    }
}

int Server::close()
{
    if (_fd == -1)
        return 0;
    const int result = ::close(_fd);
    _fd = -1;
    return result;
}

} // namespace IPC
