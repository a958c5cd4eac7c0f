#include "core/LmFiles.h"

#include "core/LmStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

bool LmHoldsControlCharacter(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        unsigned int code = 0;
        const unsigned int length = LmUtf8Sequence(&text[i], text.size() - i, &code);
        // Bytes that are no text count as controls: a terminal takes a raw
        // 0x80 to 0x9F as a C1 control, and what a malformed sequence
        // becomes is each reader's own guess.
        if (length == 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return true;
        i += length;
    }
    return false;
}

const char* LmSafeFileNameFault(const std::string& name)
{
    if (name.empty())
        return "it is empty";
    if (name.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    if (name.find('/') != std::string::npos)
        return "it holds a '/'";
    if (name.find("..") != std::string::npos)
        return "it holds \"..\"";
    if (LmHoldsControlCharacter(name))
        return "it holds a control character";
    return nullptr;
}

bool LmIsSafeFileName(const std::string& name)
{
    return LmSafeFileNameFault(name) == nullptr;
}

bool LmIsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !LmHoldsControlCharacter(name);
}

namespace {

// Opens path without blocking; -1 unless it is a regular file, which
// *notRegular (when given) tells apart from a file that could not be opened.
int OpenRegularFile(const std::string& path, struct stat* st, bool* notRegular = nullptr)
{
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        if (notRegular)
            *notRegular = true;
        close(fd);
        // No stale errno of an earlier call may tell a caller it was too large.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads until the end of the file or until limit bytes are in; the buffer
// starts at the size the file had (plus one byte, to see the end) and grows
// only for a file that grew since.
void ReadUpTo(int fd, size_t limit, uint64_t sizeHint, std::string* bytes)
{
    size_t got = 0;
    bytes->resize(size_t(std::min<uint64_t>(limit, sizeHint + 1)));
    while (got < limit) {
        if (got == bytes->size())
            bytes->resize(std::min(limit, got + std::max<size_t>(got, 4096)));
        const ssize_t n = read(fd, &(*bytes)[got], bytes->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    bytes->resize(got);
}

} // namespace

bool LmReadRegularFile(const std::string& path, size_t maxBytes, std::string* bytes)
{
    bytes->clear();
    struct stat st;
    const int fd = OpenRegularFile(path, &st);
    if (fd < 0)
        return false;
    if (uint64_t(st.st_size) > maxBytes) {
        close(fd);
        errno = EFBIG;
        return false;
    }
    // One byte past the cap tells a file that grew since the stat.
    ReadUpTo(fd, maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1, uint64_t(st.st_size), bytes);
    close(fd);
    if (bytes->size() > maxBytes) {
        bytes->clear();
        bytes->shrink_to_fit();
        errno = EFBIG;
        return false;
    }
    return true;
}

bool LmReadRegularFileStart(const std::string& path, size_t n, std::string* bytes)
{
    bytes->clear();
    struct stat st;
    const int fd = OpenRegularFile(path, &st);
    if (fd < 0)
        return false;
    ReadUpTo(fd, n, uint64_t(st.st_size), bytes);
    close(fd);
    return true;
}

FILE* LmOpenRegularFile(const std::string& path, bool* notRegular)
{
    if (notRegular)
        *notRegular = false;
    struct stat st;
    const int fd = OpenRegularFile(path, &st, notRegular);
    if (fd < 0)
        return nullptr;
    // A regular file never blocks; the flag goes so that reads are plain.
    const int flags = fcntl(fd, F_GETFL);
    FILE* file = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

namespace {

// Fills a new temporary file beside path and names it *temp; false (with no
// temporary left) when it cannot be made or filled whole.
bool WriteTemporaryBeside(const std::string& path, const std::function<bool(FILE*)>& fill, bool durable,
                          std::string* temp)
{
    if (path.find('\0') != std::string::npos)
        return false;
    const size_t slash = path.rfind('/');
    *temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tw-write-XXXXXX";
    const int fd = mkostemp(&(*temp)[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    // Readable like any file the game writes; mkostemp made it private.
    FILE* file = fchmod(fd, 0644) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        close(fd);
        std::remove(temp->c_str());
        return false;
    }
    bool ok = fill(file);
    ok = std::fflush(file) == 0 && ok;
    if (durable)
        ok = ok && fsync(fileno(file)) == 0;
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(temp->c_str());
    return ok;
}

// A fill that writes the bytes whole.
std::function<bool(FILE*)> BytesFill(const void* bytes, size_t size)
{
    return [bytes, size](FILE* file) { return size == 0 || std::fwrite(bytes, 1, size, file) == size; };
}

} // namespace

bool LmWriteFileReplacingWith(const std::string& path, const std::function<bool(FILE*)>& fill, bool durable)
{
    std::string temp;
    if (!WriteTemporaryBeside(path, fill, durable, &temp))
        return false;
    const bool ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

bool LmWriteNewFile(const std::string& path, const void* bytes, size_t size, bool* existed)
{
    *existed = false;
    std::string temp;
    if (!WriteTemporaryBeside(path, BytesFill(bytes, size), false, &temp))
        return false;
    // The name is taken only while nothing holds it, in one step: a file that
    // appeared since any earlier look is kept all the same. Where the folder's
    // file system cannot rename without replacing, a hard link does the same.
    const bool renamed = renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    int error = errno;
    bool made = renamed;
    if (!renamed && (error == EINVAL || error == ENOSYS)) {
        made = link(temp.c_str(), path.c_str()) == 0;
        error = errno;
    }
    if (!renamed)
        std::remove(temp.c_str());
    *existed = !made && error == EEXIST;
    return made;
}

bool LmWriteFileReplacing(const std::string& path, const void* bytes, size_t size, bool durable)
{
    return LmWriteFileReplacingWith(path, BytesFill(bytes, size), durable);
}
