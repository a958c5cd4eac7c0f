#pragma once
// One HTTP transaction: URL, named post variables, the reply bytes, a state
// (0 until the transfer of the last submission is done, then 1 whatever the
// outcome) and what the reply parsers read. Built, parsed and read by one
// thread at a time; the reply only once the state reads 1.
#include "core/lmRefCounted.h"
#include "online/lmHttpPostData.h"
#include "online/lmHttpResultScore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class lmCheckpoint;
class lmForkState;
class lmGiveBack;
class lmHttp;
typedef void CURL;
struct curl_mime;

class lmHttpRequest : public lmRefCounted {
public:
    explicit lmHttpRequest(lmHttp* owner);
    ~lmHttpRequest() override;
    lmHttpRequest(const lmHttpRequest&) = delete;
    lmHttpRequest& operator=(const lmHttpRequest&) = delete;

    // Save states: a request is not carried. The constructor makes a new,
    // never submitted one of the script host's client (no URL), and the
    // record is empty (lmHttpRequestSaveState.cpp).
    explicit lmHttpRequest(lmCheckpoint& checkpoint);
    void Tidemod_SaveState(lmCheckpoint& checkpoint);
    bool Tidemod_LoadState(lmCheckpoint& checkpoint);
    // Forks (lmHttpRequestFork.cpp): a new, empty request.
    lmHttpRequest* Tidemod_Fork(lmForkState& state, lmHttpRequest* destination);

    void SetUrl(const std::string& url) { this->url = url; }
    const std::string& GetUrl() const { return url; }
    lmHttp* GetOwner() const { return owner; }

    // Starts (or restarts) the transfer: state 0, reply emptied, a GET when
    // nothing is to be posted, else a multipart POST. Returns 1.
    int Submit();
    int GetState();
    // Pumps the owning client once.
    void Update();

    // A text variable; the last value of a name wins.
    void AddPostVar(const std::string& name, const std::string& value);
    // A binary variable: copied (owned), or the caller's bytes, which must
    // stay unchanged until the variable is replaced or the request destroyed.
    void AddPostVarBinary(const std::string& name, const void* data, uint32_t size, bool copy);
    // The entry of the name, created without data when missing.
    lmHttpPostData& LookupPostVar(const std::string& name) { return postVars[name]; }
    const std::map<std::string, lmHttpPostData>& GetPostVars() const { return postVars; }

    void SetResultString(const std::string& bytes);
    std::string GetResultString() const;
    const unsigned char* GetResultData() const;
    // Lets go of the reply's bytes into giveBack, which gives them back a
    // budget at a time (a large reply freed at once stops a frame); the
    // request reads as having no reply afterwards.
    void GiveBackReply(lmGiveBack* giveBack);
    uint32_t GetResultSize() const { return uint32_t(response.size()); }
    // The parsers' message; after a transfer that did not end whole, while
    // its reply is in hand, why.
    std::string GetErrorString();

    // How the last transfer ended (valid once the state reads 1): libcurl's
    // result code and the HTTP status (0 when no reply was read).
    int GetTransferResult() const { return transferResult; }
    long GetResponseStatus() const { return responseStatus; }
    // Finished with a complete reply of status 2xx.
    bool TransferSucceeded();
    // Why the last transfer did not end whole: it has not ended, failed in
    // libcurl's words, was cut at the reply cap or ran out of memory. Empty
    // for a whole reply, whatever its HTTP status.
    std::string GetTransferFault();
    // As GetTransferFault, and a whole reply whose HTTP status is not 2xx
    // ("HTTP status 404"); empty when it succeeded.
    std::string GetTransferError();
    // A number no other submission of the process has had (0 before the
    // first): tells one reply of a request from the next.
    uint64_t GetTransferSerial() const { return transferSerial; }

    // Appends a reply's bytes as they come: the buffer grows with them, and
    // one that cannot grow fails the transfer.
    static size_t WriteFunction(char* bytes, size_t size, size_t count, void* request);

    // Score lists ("TW_GSC" version 2).
    uint32_t ParseScoreList();
    uint32_t GetScoreCountSS() const { return countSS; }
    uint32_t GetScoreCountSSUser() const { return countSSUser; }
    uint32_t GetScoreCountSpeed() const { return countSpeed; }
    uint32_t GetScoreCountSpeedUser() const { return countSpeedUser; }
    uint32_t GetScoreCountTotal() const { return countTotal; }
    uint32_t GetRankSS() const { return rankSS; }
    uint32_t GetRankSpeed() const { return rankSpeed; }
    // Records by index; an index past its own list reads into the next one.
    lmHttpResultScore GetScoreAtSS(uint32_t i) const;
    lmHttpResultScore GetScoreAtSSUser(uint32_t i) const;
    lmHttpResultScore GetScoreAtSpeed(uint32_t i) const;
    lmHttpResultScore GetScoreAtSpeedUser(uint32_t i) const;
    lmHttpResultScore GetScoreAt(uint32_t index) const;

    // Backend login ("TW_LGN" version 1): sets the user id and the session.
    uint32_t ParseLogin();
    uint32_t GetUserUid() const { return userUid; }

    // Replay downloads: "TW_RPL" and '2'; the data is a view of the reply.
    uint32_t ParseReplay();
    const unsigned char* GetReplayData() const { return replayData; }
    uint32_t GetReplaySize() const { return replaySize; }

    // Site login and registration replies: 0 success, else the site's code.
    uint32_t ParseVaultLogin() { return ParseVaultReply(); }
    uint32_t ParseVaultRegister() { return ParseVaultReply(); }

    // Score verification: "v0" (the six run values with fillers, scrambled
    // with the verification key, the session and the level hash) and "v1"
    // (the session).
    void AddScoreVerification(const std::string& levelHash);

private:
    friend class lmHttp;
    // Why the reply in hand must not be read: its transfer has not ended or
    // did not end whole. Empty for a whole reply, whatever its HTTP status
    // (the parsers read what it says), and for bytes that SetResultString
    // gave.
    std::string ReplyFault();
    uint32_t ParseVaultReply();
    void SetPostVar(const std::string& name, unsigned char* data, uint32_t size, bool owned);
    void BuildForm();
    // The pump's end of a transfer, under the client's lock.
    void Finish(int result, long status);

    lmHttp* owner;
    int state = 0;
    CURL* handle = nullptr;
    curl_mime* form = nullptr;
    std::string url;
    std::map<std::string, lmHttpPostData> postVars;
    std::vector<unsigned char> response;
    // The response is a transfer's (Submit), not given (SetResultString).
    bool replyFromTransfer = false;
    bool replyCut = false;
    // The reply's buffer could not grow: the transfer failed, its bytes
    // were let go.
    bool replyOutOfMemory = false;
    // Held back by the pump's byte budget until the next pump.
    bool paused = false;
    uint32_t replyCap = 0;
    int transferResult = 0;
    uint64_t transferSerial = 0;
    long responseStatus = 0;

    std::vector<uint32_t> recordOffsets;
    std::string message;
    uint32_t countSS = 0, countSSUser = 0, countSpeed = 0, countSpeedUser = 0, countTotal = 0;
    uint32_t rankSS = 0, rankSpeed = 0, userUid = 0, replaySize = 0;
    const unsigned char* replayData = nullptr;
};
