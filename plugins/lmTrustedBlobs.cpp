/*
 * Keeps one process-wide list of blob digests, mirrored in a file under the user directory, and
 * answers whether a blob's digest is on it. Both entry points hash the blob before they take the
 * list's mutex, then merge the file and change the list under it. A lookup reads the file only
 * when memory has no match.
 */
#include "plugins/lmTrustedBlobs.h"

#include "core/HackCout.h"
#include "core/LmFiles.h"
#include "core/LmUserDirectory.h"
#include "core/lmSha256.h"

#include <deque>
#include <mutex>
#include <set>

#ifndef TW_ANGELSCRIPT_BUILD
#error "TW_ANGELSCRIPT_BUILD names the script library build (script/angelscript/CMakeLists.txt)"
#endif

namespace {

constexpr size_t kMaxDigests = 4096;
constexpr size_t kDigestLength = 64;

struct TrustList {
    std::mutex lock;
    std::string path;
    std::deque<std::string> order;  // oldest first
    std::set<std::string> digests;
};

TrustList& List()
{
    static TrustList list;
    return list;
}

bool IsDigest(const std::string& line)
{
    if (line.size() != kDigestLength)
        return false;
    for (char c : line)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The set finds duplicates and the deque keeps their age, so both must change together. A digest
// already held keeps its old place; with 4096 held, a new one makes 4097 and the front goes. The
// caller holds the lock.
void Add(TrustList& list, const std::string& digest)
{
    if (!list.digests.insert(digest).second)
        return;
    list.order.push_back(digest);
    while (list.order.size() > kMaxDigests) {
        list.digests.erase(list.order.front());
        list.order.pop_front();
    }
}

// Merges the user's list as it is on disk (other processes of the user add
// to it too); lines that are no digest are skipped.
void Load(TrustList& list)
{
    const std::string user = LmGetUserDirectory();
    if (user.empty())
        return;
    // Set before the read, so that a file that does not exist yet can still be written.
    list.path = user + "user/plugin_blobs";
    std::string text;
    if (!LmReadRegularFile(list.path, kMaxDigests * (kDigestLength + 1), &text))
        return;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (IsDigest(line))
            Add(list, line);
        at = end + 1;
    }
}

} // namespace

std::string LmPluginBlobDigest(const std::string& blob)
{
    // The zero byte marks where the build name ends: without it "ab" + "c" and "a" + "bc" would
    // hash alike.
    return lmSha256::HexDigest(std::string(TW_ANGELSCRIPT_BUILD) + '\0' + blob);
}

void LmTrustPluginBlob(const std::string& blob)
{
    const std::string digest = LmPluginBlobDigest(blob);
    TrustList& list = List();
    std::lock_guard<std::mutex> hold(list.lock);
    // Merged first because the write below replaces the whole file: digests added by other
    // processes would otherwise be lost.
    Load(list);
    if (list.digests.count(digest))
        return;
    Add(list, digest);
    if (list.path.empty())
        return;
    LmCreatePath(LmGetUserDirectory() + "user");
    std::string text;
    for (const std::string& d : list.order)
        text += d + "\n";
    if (!LmWriteFileReplacing(list.path, text.data(), text.size()))
        lmDbg << "Could not write the list of compiled plug-ins " << list.path << "\n";
}

bool LmIsTrustedPluginBlob(const std::string& blob)
{
    const std::string digest = LmPluginBlobDigest(blob);
    TrustList& list = List();
    std::lock_guard<std::mutex> hold(list.lock);
    if (list.digests.count(digest))
        return true;
    // Another process may have added the digest since the last read.
    Load(list);
    return list.digests.count(digest) != 0;
}
