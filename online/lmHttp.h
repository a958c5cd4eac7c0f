#pragma once
// The engine's HTTP client: every transfer runs on one libcurl multi handle
// that the engine pumps once per frame, so no transfer blocks a frame. Scripts
// may pump it too from worker threads; one recursive lock serialises all of
// it. The client only moves bytes: whoever holds a finished request reads and
// judges its reply.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>

typedef void CURL;
typedef void CURLM;

class lmHttpRequest;

class lmHttp {
public:
    // libcurl's process-wide set-up; start-up calls it before any thread
    // exists. The client calls it too for programs that skip it (tests).
    static bool GlobalInit();

    lmHttp();
    // Ends the transfers still in flight and releases their requests, each
    // detached from the client first (ended as a failed transfer), so that
    // none calls back into it. A request it has finished still gives its
    // handle back as it goes: its holders let it go before the client goes.
    ~lmHttp();
    lmHttp(const lmHttp&) = delete;
    lmHttp& operator=(const lmHttp&) = delete;

    // The pump: resumes the transfers the last pump paused, runs one
    // curl_multi_perform, then every finished transfer marks its request
    // finished and drops the reference the client held on it. A pump takes
    // in about the settings' byte budget at most; transfers over it pause
    // until the next pump.
    void Update();

    // A new empty request of this client, one reference for the caller.
    lmHttpRequest* GetNewRequest();

    // The oldest idle handle of the pool (or a new one), reset.
    CURL* GetCurlHandle();
    // Starts the request's transfer on the multi handle; the client holds one
    // reference on the request until the transfer is done.
    void SubmitRequest(lmHttpRequest* request);
    // Takes the handle out of the multi handle (ending a running transfer and
    // dropping its reference) and appends it to the back of the pool.
    void RestoreCurlHandle(CURL* handle);

    std::recursive_mutex& GetLock() { return lock; }
    // For tests and statistics, under the lock.
    size_t GetTransferCount();
    size_t GetPoolSize();
    CURL* GetPoolBack();

    // Backend login session: empty until a login succeeds, then the 16-byte
    // unscrambled ticket. Guarded by its own lock.
    static std::string GetSessionAuth();
    static void SetSessionAuth(const std::string& session);

    // The keyed scrambler shared with the community backend (obfuscation,
    // not encryption: the keys ship with the game). Length-preserving; empty
    // for empty data or key.
    static std::string EncryptString(const std::string& data, const std::string& key);
    static std::string DecryptString(const std::string& data, const std::string& key);
    // Percent-encoding: letters, digits and "-._" stay, every other byte
    // becomes %XX (upper case).
    static std::string UrlEncode(const std::string& text);

private:
    friend class lmHttpRequest;
    CURLM* multi = nullptr;
    // Reply bytes taken in by the pump under way, against its budget.
    size_t pumpBytes = 0;
    size_t pumpBudget = 0;
    std::map<CURL*, lmHttpRequest*> transfers;
    std::list<CURL*> pool;
    std::recursive_mutex lock;
};
