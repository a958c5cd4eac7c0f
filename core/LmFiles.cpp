#include "core/LmFiles.h"

#include "core/LmStrings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

const char* const kControlFault = "it holds a control character";

// Why outside text is no text, or null: a control character, written as
// UTF-8 or as a raw byte, comes before bytes that are not well-formed UTF-8
// (a Latin-1 letter), which are a fault of their own. A raw 0x80 to 0x9F is
// a control: a terminal takes it as a C1 control.
const char* OutsideTextFault(const std::string& text)
{
    bool malformed = false;
    for (size_t i = 0; i < text.size();) {
        unsigned int code = 0;
        const unsigned int length = LmUtf8Sequence(&text[i], text.size() - i, &code);
        if (length == 0) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80 && c <= 0x9F)
                return kControlFault;
            malformed = true;
            ++i;
            continue;
        }
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            return kControlFault;
        i += length;
    }
    return malformed ? "it is not UTF-8" : nullptr;
}

} // namespace

bool LmHoldsControlCharacter(const std::string& text)
{
    return OutsideTextFault(text) != nullptr;
}

bool LmHoldsUtf8Control(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
            return true;
    }
    return false;
}

namespace {

// Why the text may not stand in a file name, or null.
using TextFault = const char* (*)(const std::string&);

const char* LocalTextFault(const std::string& text)
{
    return LmHoldsUtf8Control(text) ? kControlFault : nullptr;
}

const char* SafeNameFault(const std::string& name, TextFault textFault)
{
    if (name.empty())
        return "it is empty";
    if (name.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    if (name.find('/') != std::string::npos)
        return "it holds a '/'";
    if (name.find("..") != std::string::npos)
        return "it holds \"..\"";
    return textFault(name);
}

bool IsPlainName(const std::string& name, TextFault textFault)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !textFault(name);
}

} // namespace

const char* LmSafeFileNameFault(const std::string& name)
{
    return SafeNameFault(name, &OutsideTextFault);
}

bool LmIsSafeFileName(const std::string& name)
{
    return LmSafeFileNameFault(name) == nullptr;
}

bool LmIsPlainFileName(const std::string& name)
{
    return IsPlainName(name, &OutsideTextFault);
}

bool LmIsSafeLocalFileName(const std::string& name)
{
    return SafeNameFault(name, &LocalTextFault) == nullptr;
}

bool LmIsPlainLocalFileName(const std::string& name)
{
    return IsPlainName(name, &LocalTextFault);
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

// What tests make LmWriteNewFile meet (LmSetNewFileFaultsForTests).
std::atomic<int> s_waysLacking{0};
std::atomic<bool> s_failCreatedWrite{false};

// Removes path, keeping errno as the failure before it left it.
void RemoveKeepingError(const std::string& path)
{
    const int error = errno;
    unlink(path.c_str());
    errno = error;
}

// Makes the open file readable by all (0644, whatever the umask or mkostemp
// made it), fills it, flushes it (to the disk as well, with durable) and
// closes it; false when any step fails, with errno from the first that did.
bool FillAndClose(int fd, const std::function<bool(FILE*)>& fill, bool durable)
{
    FILE* file = fchmod(fd, 0644) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
        return false;
    }
    errno = 0;
    bool ok = fill(file);
    // A fill that fails without a word fails as a failed write.
    int error = ok ? 0 : errno != 0 ? errno : EIO;
    ok = std::fflush(file) == 0 && ok;
    if (ok && durable)
        ok = fsync(fileno(file)) == 0;
    if (!ok && error == 0)
        error = errno;
    ok = std::fclose(file) == 0 && ok;
    if (!ok && error == 0)
        error = errno;
    errno = error;
    return ok;
}

// Fills a new temporary file beside path and names it *temp; false (with no
// temporary left, and errno telling why) when it cannot be made or filled
// whole.
bool WriteTemporaryBeside(const std::string& path, const std::function<bool(FILE*)>& fill, bool durable,
                          std::string* temp)
{
    if (path.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    const size_t slash = path.rfind('/');
    *temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tw-write-XXXXXX";
    const int fd = mkostemp(&(*temp)[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = FillAndClose(fd, fill, durable);
    if (!ok)
        RemoveKeepingError(*temp);
    return ok;
}

// Creates path only while nothing holds it (not even a dangling link) and
// fills it; a file that cannot be filled whole is removed again. The way of
// file systems that can neither rename without replacing nor link.
bool CreateNew(const std::string& path, const std::function<bool(FILE*)>& fill)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    const auto fillOrFault = [&fill](FILE* file) {
        if (!fill(file))
            return false;
        if (!s_failCreatedWrite.load())
            return true;
        // As a full disk would answer the write.
        errno = ENOSPC;
        return false;
    };
    const bool ok = FillAndClose(fd, fillOrFault, false);
    if (!ok)
        RemoveKeepingError(path);
    return ok;
}

// A fill that writes the bytes whole.
std::function<bool(FILE*)> BytesFill(const void* bytes, size_t size)
{
    return [bytes, size](FILE* file) { return size == 0 || std::fwrite(bytes, 1, size, file) == size; };
}

} // namespace

void LmSetNewFileFaultsForTests(int waysLacking, bool failCreatedWrite)
{
    s_waysLacking.store(waysLacking);
    s_failCreatedWrite.store(failCreatedWrite);
}

bool LmWriteFileReplacingWith(const std::string& path, const std::function<bool(FILE*)>& fill, bool durable)
{
    std::string temp;
    if (!WriteTemporaryBeside(path, fill, durable, &temp))
        return false;
    const bool ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        RemoveKeepingError(temp);
    return ok;
}

bool LmWriteNewFile(const std::string& path, const void* bytes, size_t size, bool* existed)
{
    *existed = false;
    std::string temp;
    const std::function<bool(FILE*)> fill = BytesFill(bytes, size);
    if (!WriteTemporaryBeside(path, fill, false, &temp))
        return false;
    // The name is taken only while nothing holds it, in one step: a file that
    // appeared since any earlier look is kept all the same. Where the folder's
    // file system cannot rename without replacing (EINVAL), a hard link does
    // the same; where it cannot link either (EPERM), the file is created
    // under its name alone, never over another, and written there.
    const int lacking = s_waysLacking.load();
    bool made = lacking < 1 && renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    if (made)
        return true;
    int error = lacking < 1 ? errno : EINVAL;
    if (error == EINVAL || error == ENOSYS) {
        made = lacking < 2 && link(temp.c_str(), path.c_str()) == 0;
        error = made ? 0 : lacking < 2 ? errno : EPERM;
    }
    unlink(temp.c_str());
    if (!made && (error == EPERM || error == ENOSYS || error == EOPNOTSUPP)) {
        made = CreateNew(path, fill);
        error = made ? 0 : errno;
    }
    *existed = !made && error == EEXIST;
    errno = error;
    return made;
}

bool LmWriteFileReplacing(const std::string& path, const void* bytes, size_t size, bool durable)
{
    return LmWriteFileReplacingWith(path, BytesFill(bytes, size), durable);
}
