#include "online/lmHttpRequest.h"

#include "core/lmGiveBack.h"
#include "online/lmHttp.h"
#include "online/lmOnlineSettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<uint64_t> s_transferSerials{0};

// The most a reply's announced length may reserve before its bytes come.
constexpr size_t kFirstReplyBytes = 64u << 10;

// The room for a reply that needs `need` bytes: a first block of at most
// kFirstReplyBytes, then twice what it had, so the buffer stays within twice
// the bytes that have come. An announced length that covers the need stops
// the doubling there (an honest reply ends in one block of its own size);
// nothing goes past the cap.
size_t NextReplyCapacity(size_t capacity, size_t need, curl_off_t announced, size_t cap)
{
    size_t next = capacity ? capacity * 2 : kFirstReplyBytes;
    if (announced >= 0 && uint64_t(announced) >= need && uint64_t(announced) < next)
        next = size_t(announced);
    next = std::min(next, cap);
    return std::max(next, need);
}
} // namespace

lmHttpRequest::lmHttpRequest(lmHttp* client) : owner(client) {}

lmHttpRequest::~lmHttpRequest()
{
    if (handle && owner)
        owner->RestoreCurlHandle(handle);
    handle = nullptr;
    if (form)
        curl_mime_free(form);
    for (auto& entry : postVars)
        if (entry.second.owned)
            std::free(entry.second.data);
}

void lmHttpRequest::SetPostVar(const std::string& name, unsigned char* data, uint32_t size, bool owned)
{
    lmHttpPostData& entry = postVars[name];
    // The form holds its own copy of every part, so a replaced buffer can go
    // at once, even while a transfer runs.
    if (entry.owned)
        std::free(entry.data);
    entry.data = data;
    entry.size = size;
    entry.owned = owned;
}

void lmHttpRequest::AddPostVar(const std::string& name, const std::string& value)
{
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(value.size() + 1));
    if (!copy)
        return;
    std::memcpy(copy, value.data(), value.size());
    copy[value.size()] = 0;
    SetPostVar(name, copy, uint32_t(value.size()), true);
}

void lmHttpRequest::AddPostVarBinary(const std::string& name, const void* data, uint32_t size, bool copy)
{
    if (!copy) {
        SetPostVar(name, static_cast<unsigned char*>(const_cast<void*>(data)), size, false);
        return;
    }
    // One byte more, so an empty copy still has data and is posted.
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(size_t(size) + 1));
    if (!bytes)
        return;
    if (size)
        std::memcpy(bytes, data, size);
    bytes[size] = 0;
    SetPostVar(name, bytes, size, true);
}

void lmHttpRequest::BuildForm()
{
    if (form)
        curl_mime_free(form);
    form = nullptr;
    // The map's order is the byte order of the names; entries without data
    // are left out.
    for (const auto& entry : postVars) {
        if (!entry.second.data)
            continue;
        if (!form)
            form = curl_mime_init(handle);
        curl_mimepart* part = curl_mime_addpart(form);
        curl_mime_name(part, entry.first.c_str());
        curl_mime_data(part, reinterpret_cast<const char*>(entry.second.data), entry.second.size);
    }
}

int lmHttpRequest::Submit()
{
    transferSerial = ++s_transferSerials;
    replyFromTransfer = true;
    if (!owner) {
        // Without a client nothing can run: it ends at once, as a failure.
        Finish(CURLE_FAILED_INIT, 0);
        return 1;
    }
    std::lock_guard<std::recursive_mutex> guard(owner->GetLock());
    state = 0;
    paused = false;
    response.clear();
    response.shrink_to_fit();
    recordOffsets.clear();
    replyCut = false;
    replyOutOfMemory = false;
    transferResult = 0;
    responseStatus = 0;
    replayData = nullptr;
    replaySize = 0;
    if (handle) {
        owner->RestoreCurlHandle(handle);
        handle = nullptr;
    }
    handle = owner->GetCurlHandle();
    if (!handle) {
        Finish(CURLE_FAILED_INIT, 0);
        return 1;
    }
    BuildForm();

    const lmOnlineSettings settings = LmOnlineSettings();
    replyCap = settings.replyCap;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (form)
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &lmHttpRequest::WriteFunction);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    // Only the web protocols, for the first address and any redirect alike
    // (redirects are not followed, as libcurl's default).
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Transfers end on their own: a connection that does not come, a stalled
    // or endlessly trickling reply and an oversized one end like any other
    // failure.
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.transferTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.replyCap));
    // Time-outs must not use signals: several threads pump.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    owner->SubmitRequest(this);
    return 1;
}

int lmHttpRequest::GetState()
{
    if (!owner)
        return state;
    std::lock_guard<std::recursive_mutex> guard(owner->GetLock());
    return state;
}

void lmHttpRequest::Update()
{
    if (owner)
        owner->Update();
}

bool lmHttpRequest::TransferSucceeded()
{
    if (!owner)
        return false;
    std::lock_guard<std::recursive_mutex> guard(owner->GetLock());
    return state == 1 && transferResult == CURLE_OK && !replyCut && !replyOutOfMemory && responseStatus >= 200 &&
           responseStatus < 300;
}

std::string lmHttpRequest::GetTransferFault()
{
    if (GetState() != 1)
        return "the transfer has not ended";
    // The cap stops a reply through the write callback, which libcurl
    // reports as a write error: say what really happened.
    if (replyCut)
        return "the reply is longer than " + std::to_string(replyCap) + " bytes";
    if (replyOutOfMemory)
        return "out of memory for the reply";
    if (transferResult != CURLE_OK)
        return curl_easy_strerror(CURLcode(transferResult));
    return std::string();
}

std::string lmHttpRequest::GetTransferError()
{
    if (TransferSucceeded())
        return std::string();
    const std::string fault = GetTransferFault();
    if (!fault.empty())
        return fault;
    return "HTTP status " + std::to_string(responseStatus);
}

std::string lmHttpRequest::ReplyFault()
{
    return replyFromTransfer ? GetTransferFault() : std::string();
}

std::string lmHttpRequest::GetErrorString()
{
    if (replyFromTransfer && GetState() == 1) {
        std::string why = GetTransferFault();
        if (!why.empty())
            return why;
    }
    return message;
}

void lmHttpRequest::Finish(int result, long status)
{
    transferResult = result;
    responseStatus = status;
    state = 1;
}

size_t lmHttpRequest::WriteFunction(char* bytes, size_t size, size_t count, void* object)
{
    lmHttpRequest* request = static_cast<lmHttpRequest*>(object);
    const size_t n = size * count;
    if (n == 0)
        return 0;
    // A reply that has failed takes nothing more. libcurl does not end a
    // transfer whose held-back bytes are refused as it resumes; it ends it
    // at the next refusal.
    if (request->replyCut || request->replyOutOfMemory)
        return 0;
    if (request->response.size() + n > request->replyCap) {
        // Anything but n ends the transfer: the reply is over its cap.
        request->replyCut = true;
        return 0;
    }
    lmHttp* client = request->owner;
    if (client && client->pumpBudget && client->pumpBytes >= client->pumpBudget) {
        // libcurl keeps these bytes and hands them over again on resuming.
        request->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const size_t need = request->response.size() + n;
    if (need > request->response.capacity()) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(request->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK)
            announced = -1;
        const size_t room = NextReplyCapacity(request->response.capacity(), need, announced, request->replyCap);
        try {
            request->response.reserve(room);
        } catch (...) {
            // This transfer fails; the bytes it kept go back at once.
            request->replyOutOfMemory = true;
            std::vector<unsigned char>().swap(request->response);
            return 0;
        }
    }
    if (client)
        client->pumpBytes += n;
    // Same element type on both sides, so the insert is one memmove; the
    // room is there, so it does not allocate.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
    request->response.insert(request->response.end(), in, in + n);
    return n;
}

void lmHttpRequest::SetResultString(const std::string& bytes)
{
    response.assign(bytes.begin(), bytes.end());
    replyFromTransfer = false;
    replayData = nullptr;
    replaySize = 0;
}

void lmHttpRequest::GiveBackReply(lmGiveBack* giveBack)
{
    replayData = nullptr;
    replaySize = 0;
    LmLetGoVector(giveBack, &response);
}

std::string lmHttpRequest::GetResultString() const
{
    return std::string(response.begin(), response.end());
}

const unsigned char* lmHttpRequest::GetResultData() const
{
    return response.empty() ? nullptr : response.data();
}
