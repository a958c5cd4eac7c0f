#include "core/LmFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool LmIsSafeFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool LmIsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool LmReadRegularFile(const std::string& path, size_t maxBytes, std::string* bytes)
{
    bytes->clear();
    if (path.find('\0') != std::string::npos)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    const size_t want = size_t(st.st_size) < maxBytes ? size_t(st.st_size) : maxBytes;
    bytes->resize(want);
    size_t got = 0;
    while (got < want) {
        const ssize_t n = read(fd, &(*bytes)[got], want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    bytes->resize(got);
    close(fd);
    return true;
}

bool LmWriteFileReplacingWith(const std::string& path, const std::function<bool(FILE*)>& fill, bool durable)
{
    if (path.find('\0') != std::string::npos)
        return false;
    const size_t slash = path.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tw-write-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    // Readable like any file the game writes; mkostemp made it private.
    FILE* file = fchmod(fd, 0644) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        close(fd);
        std::remove(temp.c_str());
        return false;
    }
    bool ok = fill(file);
    ok = std::fflush(file) == 0 && ok;
    if (durable)
        ok = ok && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool LmWriteFileReplacing(const std::string& path, const void* bytes, size_t size, bool durable)
{
    return LmWriteFileReplacingWith(
        path, [&](FILE* file) { return size == 0 || std::fwrite(bytes, 1, size, file) == size; }, durable);
}
