#pragma once
// The level-sharing client: turns links and opened files into commands,
// downloads shared levels and replays, uploads the player's levels and opens
// the site's pages. Its state is static; start-up creates one object that is
// never deleted. Downloads are posted and completed on the main thread.
#include "online/lmMapServerLevelCheck.h"
#include "online/lmMapServerMessage.h"
#include "online/lmMapServerRequest.h"
#include "online/lmThreadLock.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

class lmHttp;
class lmHttpRequest;
class lmScene;

class lmMapServerInterface {
public:
    lmMapServerInterface() = default;

    // Links ("tidewisp://" and a command) and file paths.
    static lmMapServerMessage ParseMessage(std::string text);
    // The link half alone, without looking at any file: a text that is no
    // link gives type 0 and sets *isPath.
    static lmMapServerMessage ParseLink(std::string text, bool* isPath);
    // Parses under the lock, keeps the last message and, with automatic
    // processing on, starts the download of an install or replay command.
    static bool ProcessMessage(std::string text);
    static int DownloadMap(const lmMapServerMessage& message);
    static int DownloadReplay(const lmMapServerMessage& message);
    // Completes at most one finished download (the first in posting order);
    // returns the number still in flight. A replay's record is read a step
    // per call, and stays in flight until it is read: a download finished
    // behind it completes meanwhile, a replay behind it waits. A replay's
    // missing level, once written, reports the replay ready (status 2) only
    // while the replay that took the record still holds it; after another
    // run took its place it is a level installed alone (status 1).
    static unsigned int CheckRequests(lmScene* scene);
    // 0 shipped (or the hidden level), 1 downloaded ("name-id"), 2 extra
    // content, -1 unknown; splits a downloaded level's name.
    static int GetLevelTypeFromName(const std::string& name);

    static unsigned int GetFinishedRequest() { return unsigned(s_finishedStatus); }
    static std::string GetFinishedLevelName() { return s_finishedName; }
    static bool GetFinishedIsReplay() { return !s_pendingReplayOnMap.empty(); }
    static int GetFinishedLevelType() { return s_pendingLevelType; }
    static int SetAutoProcess(bool on);
    // Scripts hold the message lock around their reads of the last message.
    static void LockRequests(bool lock);
    static int GetLastRequestType() { return s_lastMessage.type; }
    static std::string GetLastRequestVar0() { return s_lastMessage.var0; }
    static std::string GetLastRequestVar1() { return s_lastMessage.var1; }
    static void ClearLastRequest() { s_lastMessage = lmMapServerMessage(); }
    static lmThreadLock& GetMessageLock() { return s_messageLock; }

    // Uploads "user/level_src/<file>" as the level name; on the site's
    // "0_<new name>" files it in "user/levels/" and returns 0 (also when that
    // copy fails), else -1. The copy never replaces a level already there:
    // the player's level is kept and the log says so in one line. Blocks the
    // calling thread while it pumps.
    static int UploadMap(const std::string& file, const std::string& name, uint32_t type, bool open);
    // 16 characters of digits and ASCII letters from the system's generator.
    static std::string MakeUploadToken();
    static void LaunchBrowserVault();
    static void LaunchBrowserMapPage(const std::string& name);
    // Leaves full screen for a few frames and hands the URL to the browser
    // launcher.
    static void LaunchBrowser(const std::string& url);

    static void OnMapDownloaded(void (*callback)(std::string)) { s_onMapDownloaded = callback; }

    // A downloaded replay's road into the scene: the reading of the
    // request's reply, a step per "check_level_requests" call, into the
    // scene of the call that ends it; null when the reply is no replay.
    // Installed by the scene's script interface; without it every replay
    // download fails with "Error loading replay".
    using ReplayRead = lmMapServerReplayRead* (*)(lmHttpRequest* request);
    static ReplayRead s_replayRead;
    // A downloaded level's check, made before its file is written: a reply
    // that is not a level is never written. Installed by the scene's script
    // interface; without it no level download is written.
    static lmMapServerLevelCheck s_levelCheck;
    // Opens a page; ShellUtils::LaunchBrowser unless a test replaces it.
    static int (*s_browserLauncher)(const std::string& url);

    static lmHttp* _http;
    // The hidden level: recognised by its name alone.
    static const char* const kHiddenLevelName;

    // Shutdown: lets go of every download in flight, its request and the
    // read of a replay's record with all it holds, while the HTTP client
    // they run on still exists (a request gives its handle back to it).
    static void ReleaseRequests();

    // For tests: the downloads in flight, and a fresh start.
    static const std::list<lmMapServerRequest>& GetActiveRequests() { return s_activeRequests; }
    static void ResetForTests();

private:
    static int ReadReplay(lmScene* scene, lmMapServerRequest& record, std::string* levelName);
    static void CompleteReplay(lmMapServerRequest& record, bool loaded, const std::string& levelName);
    static void CompleteLevel(lmMapServerRequest& record);

    static lmThreadLock s_messageLock;
    static lmMapServerMessage s_lastMessage;
    static bool s_autoProcess;
    static std::list<lmMapServerRequest> s_activeRequests;
    static int s_finishedStatus;
    static std::string s_finishedName;
    static int s_pendingLevelType;
    static std::string s_pendingReplayOnMap;
    static std::string s_parsedLevelName;
    static std::string s_parsedLevelId;
    static void (*s_onMapDownloaded)(std::string);
};
