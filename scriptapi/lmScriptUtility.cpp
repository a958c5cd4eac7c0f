/*
 * Backs the script system functions with POSIX directory and file calls, zlib, a SHA-256 helper
 * and the script host's static state. A listing call fills the calling thread's list and returns
 * its length; the names are then fetched by index until the next listing on that thread replaces
 * them. Engine values go through lmScript::s_engine, and while that pointer is null reads give
 * zero or false and writes do nothing. Compress and Uncompress share one blob layout and answer
 * failure with an empty string.
 */
#include "scriptapi/lmScriptUtility.h"

#include "core/HackCout.h"
#include "core/LmUserDirectory.h"
#include "core/lmEngineFrame.h"
#include "online/lmOnlineSettings.h"
#include "script/lmScript.h"
#include "core/lmSha256.h"

#include <angelscript.h>
#include <zlib.h>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>


std::vector<std::string>& lmScriptUtility::FileList()
{
    // The host's list wins as soon as a host exists. Names gathered in the fallback list before
    // that are not carried over.
    if (lmScript::_instance)
        return lmScript::_instance->fileList._get();
    static lmThreadLocal<std::vector<std::string>> s_list;
    return s_list._get();
}

uint32_t lmScriptUtility::GetFileList(const std::string& folder)
{
    std::vector<std::string>& list = FileList();
    // Cleared before the folder is opened, so a failed open leaves an empty list that agrees with
    // the returned 0.
    list.clear();
    // Keeps its storage between calls: most folders fit without growing.
    if (list.capacity() < 512)
        list.reserve(512);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    while (dirent* entry = readdir(dir)) {
        // The dot test drops "." and ".." together with hidden names. The entry type is not
        // checked, so subfolders are listed beside files.
        if (entry->d_name[0] == '\0' || entry->d_name[0] == '.')
            continue;
        list.emplace_back(entry->d_name);
    }
    closedir(dir);
    // Names that differ only in case compare equal, and std::sort promises no order between them.
    std::sort(list.begin(), list.end(), [](const std::string& x, const std::string& y) {
        return strcasecmp(x.c_str(), y.c_str()) < 0;
    });
    return static_cast<uint32_t>(list.size());
}

uint32_t lmScriptUtility::GetLevelListDownload()
{
    // The path is joined by plain concatenation, so the user directory must be empty or end with a
    // slash.
    return GetFileList(LmGetUserDirectory() + "user/levels/");
}

uint32_t lmScriptUtility::GetLevelListUser()
{
    return GetFileList(LmGetUserDirectory() + "user/level_src/");
}

uint32_t lmScriptUtility::GetLevelListDlc()
{
    // A relative path, resolved against the working directory of the process, as are the plugin
    // and recording folders.
    return GetFileList("content/levels3/");
}

uint32_t lmScriptUtility::GetLevelSaveList()
{
    return GetFileList(LmGetUserDirectory() + "user/save/");
}

uint32_t lmScriptUtility::GetPluginList()
{
    return GetFileList("content/plugins/");
}

uint32_t lmScriptUtility::GetRecordingList()
{
    return GetFileList("recordings");
}

std::string lmScriptUtility::GetFileAtIndex(uint32_t index)
{
    const std::vector<std::string>& list = FileList();
    // An index past the end, for instance one kept from a longer earlier listing, gives an empty
    // string.
    return index < list.size() ? list[index] : std::string();
}

void lmScriptUtility::ClearFileList()
{
    FileList().clear();
}

bool lmScriptUtility::SwapFiles(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    const bool haveA = stat(a.c_str(), &sa) == 0;
    const bool haveB = stat(b.c_str(), &sb) == 0;
    if (!haveA && !haveB) {
        lmDbg << "swap_files: neither " << a << " nor " << b << " exists\n";
        return false;
    }
    // Both paths name the same file, so there is nothing to exchange. Without this test, swapping
    // x with x would move it to the temporary name and then find no source for the second rename.
    if (haveA && haveB && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;

    // Both end up with the union of their permission bits (a missing file
    // counts as 0664); the old bits come back if the swap fails.
    const mode_t modeA = haveA ? (sa.st_mode & 07777) : 0664;
    const mode_t modeB = haveB ? (sb.st_mode & 07777) : 0664;
    // For example 0600 and 0644 combine to 0644, so only the first file needs a chmod.
    const mode_t both = modeA | modeB;
    if (haveA && modeA != both)
        chmod(a.c_str(), both);
    if (haveB && modeB != both)
        chmod(b.c_str(), both);
    // Reports errno as it stands on entry, before the chmod calls can overwrite it. A caller that
    // makes further calls after the failing one must therefore put errno back first.
    auto fail = [&](const char* step) {
        lmDbg << "swap_files: " << step << " failed (" << std::strerror(errno) << "): " << a << ", "
              << b << "\n";
        // After a rollback each file is under its own name again.
        if (haveA && modeA != both)
            chmod(a.c_str(), modeA);
        if (haveB && modeB != both)
            chmod(b.c_str(), modeB);
        return false;
    };

    // With only one file present the swap is a plain move to the other name, and no temporary is
    // needed.
    if (!haveB)
        return std::rename(a.c_str(), b.c_str()) == 0 ? true : fail("rename");
    if (!haveA)
        return std::rename(b.c_str(), a.c_str()) == 0 ? true : fail("rename");

    // Never overwrite a left-over temporary: it may be the only copy of a
    // file from a swap that was cut short.
    const std::string tmp = a + "__tmp";
    struct stat st;
    // lstat also finds a dangling symbolic link, which stat would report as absent. Since a
    // successful lstat sets no error, errno is filled in by hand for the message.
    if (lstat(tmp.c_str(), &st) == 0) {
        errno = EEXIST;
        return fail("temporary name");
    }
    // The rotation is a to tmp, b to a, tmp to b, so each content keeps a name between the steps.
    if (std::rename(a.c_str(), tmp.c_str()) != 0)
        return fail("rename");
    // Only the first move has happened, so one rename undoes it. The undo may change errno, hence
    // the saved copy.
    if (std::rename(b.c_str(), a.c_str()) != 0) {
        const int err = errno;
        std::rename(tmp.c_str(), a.c_str());
        errno = err;
        return fail("rename");
    }
    // Here a holds what was b. It must go back to b first: moving tmp to a before that would
    // overwrite the only copy of it.
    if (std::rename(tmp.c_str(), b.c_str()) != 0) {
        const int err = errno;
        std::rename(a.c_str(), b.c_str());
        std::rename(tmp.c_str(), a.c_str());
        errno = err;
        return fail("rename");
    }
    return true;
}

std::string lmScriptUtility::Compress(const std::string& data)
{
    return Compress(data, Z_DEFAULT_COMPRESSION);
}

std::string lmScriptUtility::Compress(const std::string& data, int level)
{
    const std::size_t n = data.size();
    // zlib's own bound, so no input can outgrow the room offered.
    uLongf room = compressBound(static_cast<uLong>(n));
    std::string out(4 + room, '\0');
    const uint32_t length = static_cast<uint32_t>(n);
    // The length is stored highest byte first: 300 is 0x0000012C and becomes 00 00 01 2C.
    out[0] = char(length >> 24);
    out[1] = char(length >> 16);
    out[2] = char(length >> 8);
    out[3] = char(length);
    const int result = compress2(reinterpret_cast<Bytef*>(&out[4]), &room,
                                 reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(n), level);
    // A level outside zlib's range of -1 to 9 also ends here, as compress2 rejects it.
    if (result != Z_OK) {
        lmDbg << "compress failed (zlib " << result << ", level " << level << ")\n";
        return std::string();
    }
    // compress2 has replaced the bound in room with the bytes really written, so this trims the
    // unused tail.
    out.resize(4 + room);
    return out;
}

std::string lmScriptUtility::Uncompress(const std::string& data)
{
    // Too short to hold the length prefix, which is read without further checks below.
    if (data.size() < 4)
        return std::string();
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    // Read through unsigned char, so a byte of 0x80 or more is not sign-extended into the higher
    // bits.
    const uint64_t length = uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];

    // The stored length comes from the input and may lie: inflate in steps,
    // so memory grows with what the stream really produces, and stop as soon
    // as it produces more than was announced.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::string();
    zs.next_in = const_cast<Bytef*>(p + 4);
    // avail_in is narrower than size_t, so the count is capped before the cast.
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size() - 4, 0x7fffffffu));
    // The reserve below is bounded by the input: 100 bytes of data reserve at most 864, however
    // large the stored length claims to be.
    std::string out;
    // Deflate expands at most about 1032 times; a first guess only.
    out.reserve(static_cast<std::size_t>(std::min<uint64_t>(length, uint64_t(data.size()) * 8 + 64)));
    unsigned char chunk[65536];
    int result = Z_OK;
    bool tooLong = false;
    // Each pass offers the whole chunk again and goes on only while inflate reports Z_OK, so the
    // end of the stream and errors both leave the loop.
    while (result == Z_OK) {
        zs.next_out = chunk;
        zs.avail_out = sizeof(chunk);
        result = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof(chunk) - zs.avail_out;
        // Tested before the append, so out never grows past the announced length.
        if (out.size() + produced > length) {
            tooLong = true;
            break;
        }
        out.append(reinterpret_cast<char*>(chunk), produced);
        if (result == Z_BUF_ERROR && zs.avail_in == 0)
            break;  // the stream is cut short
    }
    inflateEnd(&zs);
    // All three must hold: a stored length of 10 with a complete stream of 8 bytes is refused as
    // well.
    if (tooLong || result != Z_STREAM_END || out.size() != length)
        return std::string();
    return out;
}

std::string lmScriptUtility::Sha2(const std::string& data)
{
    return lmSha256::HexDigest(data);
}

std::string lmScriptUtility::GetMemoryStatsString()
{
    asUINT current = 0, destroyed = 0, detected = 0, fresh = 0, freshDestroyed = 0;
    // Without a host or engine the counters keep their zeros and the text has the same layout.
    if (lmScript::_instance && lmScript::_instance->GetEngine())
        lmScript::_instance->GetEngine()->GetGCStatistics(&current, &destroyed, &detected, &fresh,
                                                          &freshDestroyed);
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Script objects: %d\n     destroyed: %d\n      detected: %d\n"
                  "           new: %d\n new destroyed: %d\n\n",
                  int(current), int(destroyed), int(detected), int(fresh), int(freshDestroyed));
    return text;
}

std::string lmScriptUtility::Platform()
{
    return std::string("linux64") + "_drmfree";
}

uint32_t lmScriptUtility::GetTimeUs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // The 32-bit result wraps about every 71.6 minutes. Unsigned subtraction of two readings still
    // gives the right interval across one wrap, provided the interval is shorter than that.
    return static_cast<uint32_t>(tv.tv_sec) * 1000000u + static_cast<uint32_t>(tv.tv_usec);
}

void lmScriptUtility::Sleep(uint32_t ms)
{
    // Split because the nanosecond part must stay below one second: 2500 ms becomes 2 s and
    // 500000000 ns.
    timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    timespec left{};
    // After a signal, left holds the unslept remainder. Continuing with it keeps interruptions
    // from stretching the total by a full restart.
    while (nanosleep(&want, &left) != 0 && errno == EINTR)
        want = left;
}

float lmScriptUtility::GetTimeDelta()
{
    return lmScript::s_engine ? lmScript::s_engine->timeDelta : 0.0f;
}

float lmScriptUtility::GetTimeDeltaOffset()
{
    return lmScript::s_engine ? lmScript::s_engine->timeDeltaOffset : 0.0f;
}

void lmScriptUtility::SetStepRate(float rate)
{
    if (lmScript::s_engine)
        lmScript::s_engine->stepRate = rate;
}

uint32_t lmScriptUtility::GetUserUid()
{
    return lmScript::s_userUid;
}

void lmScriptUtility::SetBackendIndex(uint32_t index)
{
    // The online side keeps the address (requests on any thread read it);
    // the host's copy follows it.
    LmSetBackendIndex(index);
    lmScript::s_baseUrl = LmBackendBaseUrl();
}

void lmScriptUtility::SetFullscreen(bool fullscreen)
{
    if (lmScript::s_engine)
        lmScript::s_engine->fullscreen = fullscreen;
}

bool lmScriptUtility::GetFullscreen()
{
    return lmScript::s_engine ? lmScript::s_engine->fullscreen : false;
}

void lmScriptUtility::ExitGame()
{
    lmDbg << "you called SetQuit()\n";
    // Only raises a flag and returns, so the calling script carries on after this call.
    if (lmScript::s_engine)
        lmScript::s_engine->quit = true;
}

void lmScriptUtility::SetProtocol()
{
    lmDbg << "SetProtocol only supported on windows\n";
}

void lmScriptUtility::SetTrackingVersion(uint32_t version)
{
    if (lmScript::_instance)
        lmScript::_instance->SetTrackingVersion(version);
}

void lmScriptUtility::PrintString(const std::string& text)
{
    // No line end is added here; the text has to bring its own.
    lmDbg << text;
}

std::string lmScriptUtility::GetEntityTypeName(asIScriptObject* object)
{
    if (!object)
        return std::string();
    asITypeInfo* type = object->GetObjectType();
    // The name is tested too, since building a std::string from a null pointer is undefined.
    return type && type->GetName() ? type->GetName() : std::string();
}
