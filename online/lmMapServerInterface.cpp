#include "online/lmMapServerInterface.h"

#include "core/HackCout.h"
#include "core/lmGiveBack.h"
#include "core/LmUserDirectory.h"
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "core/LmFiles.h"
#include "online/lmOnlineSettings.h"
#include "online/LmReplyText.h"

lmHttp* lmMapServerInterface::_http = nullptr;
const char* const lmMapServerInterface::kHiddenLevelName = "haze moss pale reed";
lmMapServerInterface::ReplayRead lmMapServerInterface::s_replayRead = nullptr;
lmMapServerLevelCheck lmMapServerInterface::s_levelCheck = nullptr;
lmThreadLock lmMapServerInterface::s_messageLock;
lmMapServerMessage lmMapServerInterface::s_lastMessage;
bool lmMapServerInterface::s_autoProcess = true;
std::list<lmMapServerRequest> lmMapServerInterface::s_activeRequests;
int lmMapServerInterface::s_finishedStatus = 0;
std::string lmMapServerInterface::s_finishedName;
int lmMapServerInterface::s_pendingLevelType = 0;
std::string lmMapServerInterface::s_pendingReplayOnMap;
std::string lmMapServerInterface::s_parsedLevelName;
std::string lmMapServerInterface::s_parsedLevelId;
void (*lmMapServerInterface::s_onMapDownloaded)(std::string) = nullptr;

namespace {

const char kScheme[] = "tidewisp://";

bool Quoted(const std::string& text, char quote)
{
    return text.size() > 2 && text.front() == quote && text.back() == quote;
}

// "a/b/c" split at its first '/' into a and the rest; false without one.
bool SplitFirst(const std::string& text, std::string* head, std::string* rest)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    *head = text.substr(0, slash);
    *rest = text.substr(slash + 1);
    return true;
}

std::string LevelsFolder()
{
    return LmGetUserDirectory() + "user/levels/";
}

bool IsReadableFile(const std::string& path)
{
    std::string ignored;
    return LmReadRegularFileStart(path, 0, &ignored);
}

} // namespace

lmMapServerMessage lmMapServerInterface::ParseLink(std::string text, bool* isPath)
{
    lmMapServerMessage message;
    *isPath = false;
    if (Quoted(text, '\''))
        text = text.substr(1, text.size() - 2);
    if (Quoted(text, '"'))
        text = text.substr(1, text.size() - 2);
    // The scheme counts only at the very start, case included.
    if (text.compare(0, sizeof(kScheme) - 1, kScheme) != 0) {
        *isPath = true;
        message.var0 = text;
        return message;
    }
    const std::string body = text.substr(sizeof(kScheme) - 1);
    std::string command, rest;
    if (!SplitFirst(body, &command, &rest))
        return message;
    lmMapServerMessage out;
    if (command == "install" || command == "installPlay" || command == "tidemod") {
        if (!SplitFirst(rest, &out.var0, &out.var1))
            return message;
        out.type = command == "install" ? 1 : command == "installPlay" ? 2 : 5;
        return out;
    }
    if (command == "replay") {
        out.type = 4;
        out.var0 = rest;
        return out;
    }
    return message;
}

lmMapServerMessage lmMapServerInterface::ParseMessage(std::string text)
{
    bool isPath = false;
    const std::string given = text;
    lmMapServerMessage message = ParseLink(std::move(text), &isPath);
    if (!isPath) {
        if (message.type == 0)
            lmDbg << "Ignored link " << LmReplyText(given) << ": no known command with its fields\n";
        return message;
    }
    // A file opened with the game: its first six bytes tell the scripts what
    // it is. Only a regular file is read, so a FIFO cannot block the frame.
    const std::string path = message.var0;
    message = lmMapServerMessage();
    std::string magic;
    const bool read = LmReadRegularFileStart(path, 6, &magic);
    if (read && magic.size() == 6) {
        message.type = 6;
        message.var0 = path;
        message.var1 = magic;
    } else {
        if (read)
            lmDbg << "Ignored file " << LmReplyText(path) << ": it is shorter than 6 bytes\n";
        else
            lmDbg << "Ignored " << LmReplyText(path) << ": neither a link nor a regular file that can be read\n";
    }
    return message;
}

bool lmMapServerInterface::ProcessMessage(std::string text)
{
    lmMapServerMessage message;
    bool autoProcess = false;
    {
        std::lock_guard<lmThreadLock> guard(s_messageLock);
        message = ParseMessage(std::move(text));
        s_lastMessage = message;
        autoProcess = s_autoProcess;
    }
    if (!autoProcess)
        return true;
    if (message.type == 1 || message.type == 2) {
        s_pendingLevelType = 1;
        s_pendingReplayOnMap.clear();
        DownloadMap(message);
        return true;
    }
    if (message.type == 4) {
        s_pendingLevelType = -1;
        s_pendingReplayOnMap.clear();
        DownloadReplay(message);
        return true;
    }
    return false;
}

int lmMapServerInterface::DownloadMap(const lmMapServerMessage& message)
{
    if (!_http) {
        lmDbg << "Level download of " << LmReplyText(message.var1) << " skipped: no HTTP client yet\n";
        return 1;
    }
    lmHttpRequest* request = _http->GetNewRequest();
    request->SetUrl(LmOnlineSettings().siteHost + "/gi/downloader.php");
    request->AddPostVar("id", message.var0);
    request->Submit();
    s_activeRequests.push_back({request, message.type, message.var0, message.var1, nullptr, false, {}});
    return 1;
}

int lmMapServerInterface::DownloadReplay(const lmMapServerMessage& message)
{
    if (!_http) {
        lmDbg << "Replay download of " << LmReplyText(message.var0) << " skipped: no HTTP client yet\n";
        return 1;
    }
    lmHttpRequest* request = _http->GetNewRequest();
    request->SetUrl(LmBackendBaseUrl() + "get_replay.php");
    request->AddPostVar("replay", message.var0);
    request->Submit();
    s_activeRequests.push_back({request, 4, message.var0, message.var1, nullptr, false, {}});
    return 1;
}

unsigned int lmMapServerInterface::CheckRequests(lmScene* scene)
{
    s_finishedStatus = 0;
    bool stepped = false;
    for (auto it = s_activeRequests.begin(); it != s_activeRequests.end(); ++it) {
        if (it->request->GetState() == 0)
            continue;
        // A replay's record is read a step per call, in flight until read;
        // meanwhile a download finished behind it completes. One record is
        // read per call: a replay behind the one being read waits for it.
        std::string levelName;
        int read = lmMapServerReplayRead::kFailed;
        if (it->type == 4 && it->request->GetTransferError().empty()) {
            if (stepped)
                continue;
            stepped = true;
            read = ReadReplay(scene, *it, &levelName);
            if (read == lmMapServerReplayRead::kReading)
                continue;
        }
        lmMapServerRequest record = *it;
        s_activeRequests.erase(it);
        if (record.type == 4)
            CompleteReplay(record, read == lmMapServerReplayRead::kLoaded, levelName);
        else
            CompleteLevel(record);
        // A replay's reply, which its read read in place, is given back a
        // frame at a time as what the read let go of is: nothing reads it
        // once the read has gone.
        if (record.type == 4) {
            record.read.reset();
            record.request->GiveBackReply(&lmGiveBack::Shared());
        }
        record.request->Release();
        break;
    }
    return unsigned(s_activeRequests.size());
}

// A step of a replay download whose transfer ended whole: kReading while its
// record is read, then whether the scene took it.
int lmMapServerInterface::ReadReplay(lmScene* scene, lmMapServerRequest& record, std::string* levelName)
{
    if (!record.read)
        record.read.reset(s_replayRead ? s_replayRead(record.request) : nullptr);
    return record.read ? record.read->Step(scene, levelName) : lmMapServerReplayRead::kFailed;
}

void lmMapServerInterface::CompleteReplay(lmMapServerRequest& record, bool loaded, const std::string& levelName)
{
    const std::string failure = record.request->GetTransferError();
    if (!failure.empty()) {
        lmDbg << "Error loading replay " << LmReplyText(record.var0) << ": " << failure << "\n";
        return;
    }
    // The scene's reader says what is wrong with the record itself.
    if (!loaded) {
        lmDbg << "Error loading replay\n";
        return;
    }
    s_pendingReplayOnMap = levelName;
    s_finishedName = levelName;
    s_pendingLevelType = GetLevelTypeFromName(levelName);
    if (s_pendingLevelType == 0 || s_pendingLevelType == 2) {
        s_finishedStatus = 2;
    } else if (s_pendingLevelType == 1) {
        if (IsReadableFile(LevelsFolder() + levelName)) {
            s_finishedStatus = 2;
            return;
        }
        // A level the player has plays under whatever name its file has; one
        // to download gets its file name from outside bytes, which must be
        // text as a link's are, or it is not asked for.
        const char* nameFault = LmSafeFileNameFault(s_parsedLevelName);
        const char* idFault = LmSafeFileNameFault(s_parsedLevelId);
        if (nameFault || idFault) {
            lmDbg << "Replay's level " << LmReplyText(levelName) << " not downloaded: its "
                  << (nameFault ? "name" : "id") << " is refused, " << (nameFault ? nameFault : idFault) << "\n";
            s_pendingLevelType = -1;
            return;
        }
        const size_t before = s_activeRequests.size();
        DownloadMap({2, s_parsedLevelId, s_parsedLevelName});
        if (s_activeRequests.size() > before) {
            s_activeRequests.back().forReplay = true;
            s_activeRequests.back().replayRun = record.read ? record.read->TakenRun() : std::weak_ptr<const void>();
        }
    }
}

void lmMapServerInterface::CompleteLevel(lmMapServerRequest& record)
{
    // A failed transfer, a name that is no plain file name or a reply that is
    // not a level reports nothing finished and leaves the last finished
    // name; a good level on disk is never cut by a failed one. Names come
    // from links: the log shows them masked.
    const std::string shown = LmReplyText(record.var1);
    const std::string failure = record.request->GetTransferError();
    if (!failure.empty()) {
        lmDbg << "Error downloading map " << shown << ": " << failure << "\n";
        return;
    }
    const std::string fileName = record.var1 + "-" + record.var0;
    const char* nameFault = LmSafeFileNameFault(record.var1);
    const char* idFault = LmSafeFileNameFault(record.var0);
    if (nameFault || idFault) {
        lmDbg << "Error saving downloaded map " << shown << ": its " << (nameFault ? "name" : "id") << " is refused, "
              << (nameFault ? nameFault : idFault) << "\n";
        return;
    }
    // A portal's page, an empty reply, a level cut short or one with more
    // behind it is no level.
    std::string notLevel = "no level reader to check it";
    if (!s_levelCheck ||
        !s_levelCheck(record.request->GetResultData(), record.request->GetResultSize(), &notLevel)) {
        lmDbg << "Error saving downloaded map " << shown << ": the reply is not a level (" << notLevel << ")\n";
        return;
    }
    if (LmGetUserDirectory().empty() ||
        !LmWriteFileReplacing(LevelsFolder() + fileName, record.request->GetResultData(),
                              record.request->GetResultSize())) {
        lmDbg << "Error saving downloaded map " << shown << ": " << LevelsFolder() << LmReplyText(fileName)
              << " could not be written\n";
        return;
    }
    s_finishedName = fileName;
    s_finishedStatus = record.type == 2 ? 2 : 1;
    lmDbg << "Downloaded map " << shown << "\n";
    // The replay it was fetched for is ready only while it is still there:
    // a scene holds one replay, and another taken since (a download, a
    // file, a recording begun) would play in its place.
    if (record.forReplay && record.replayRun.expired()) {
        s_finishedStatus = 1;
        lmDbg << "Level " << LmReplyText(fileName)
              << " installed alone: the replay it was fetched for is no longer in its scene\n";
    }
}

int lmMapServerInterface::GetLevelTypeFromName(const std::string& name)
{
    if (name == kHiddenLevelName)
        return 0;
    // The name of a level file the player may have, as a replay recorded on
    // it names it.
    if (!LmIsPlainLocalFileName(name))
        return -1;
    if (IsReadableFile("content/levels2/" + name))
        return 0;
    if (IsReadableFile("content/levels3/" + name))
        return 2;
    const size_t dash = name.rfind('-');
    if (dash != std::string::npos) {
        s_parsedLevelName = name.substr(0, dash);
        s_parsedLevelId = name.substr(dash + 1);
        return 1;
    }
    return -1;
}

int lmMapServerInterface::SetAutoProcess(bool on)
{
    std::lock_guard<lmThreadLock> guard(s_messageLock);
    s_autoProcess = on;
    return 0;
}

void lmMapServerInterface::LockRequests(bool lock)
{
    if (lock)
        s_messageLock.lock();
    else
        s_messageLock.unlock();
}

void lmMapServerInterface::ReleaseRequests()
{
    // The list is emptied before anything goes.
    std::list<lmMapServerRequest> records;
    records.swap(s_activeRequests);
    for (lmMapServerRequest& record : records) {
        // A read holds the request too: it goes first, with what it made.
        record.read.reset();
        record.request->Release();
    }
}

void lmMapServerInterface::ResetForTests()
{
    ReleaseRequests();
    s_lastMessage = lmMapServerMessage();
    s_autoProcess = true;
    s_finishedStatus = 0;
    s_finishedName.clear();
    s_pendingLevelType = 0;
    s_pendingReplayOnMap.clear();
    s_parsedLevelName.clear();
    s_parsedLevelId.clear();
}
