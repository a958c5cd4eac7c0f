#include "online/lmHttp.h"

#include "core/HackCout.h"
#include "online/lmHttpRequest.h"
#include "online/lmOnlineSettings.h"

#include <curl/curl.h>

namespace {
std::mutex s_sessionLock;
std::string s_sessionAuth0;
} // namespace

bool lmHttp::GlobalInit()
{
    static const bool done = [] {
        const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!ok)
            lmDbg << "HTTP: libcurl could not be initialised\n";
        return ok;
    }();
    return done;
}

lmHttp::lmHttp()
{
    GlobalInit();
    multi = curl_multi_init();
    if (!multi)
        lmDbg << "HTTP: could not create the transfer set\n";
}

lmHttp::~lmHttp()
{
    // Transfers still under way end with the client, which lets go of their
    // requests. Each is first detached (no handle, form or client, ended as
    // a failed transfer), so that a holder that outlives the client never
    // reaches it again; one that nobody else holds goes here.
    std::map<CURL*, lmHttpRequest*> running;
    running.swap(transfers);
    for (const auto& entry : running) {
        lmHttpRequest* request = entry.second;
        if (multi)
            curl_multi_remove_handle(multi, entry.first);
        pool.push_back(entry.first);
        if (request->form)
            curl_mime_free(request->form);
        request->form = nullptr;
        request->handle = nullptr;
        request->owner = nullptr;
        request->Finish(CURLE_FAILED_INIT, 0);
        request->Release();
    }
    if (multi)
        curl_multi_cleanup(multi);
    for (CURL* handle : pool)
        curl_easy_cleanup(handle);
}

void lmHttp::Update()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!multi)
        return;
    pumpBytes = 0;
    pumpBudget = LmOnlinePumpByteBudget();
    // Resuming hands over the bytes a transfer held back; they count here.
    for (auto& entry : transfers) {
        if (entry.second->paused) {
            entry.second->paused = false;
            curl_easy_pause(entry.first, CURLPAUSE_CONT);
        }
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        // The message does not survive the handle's removal: copy it first.
        CURL* handle = msg->easy_handle;
        const CURLcode result = msg->data.result;
        auto it = transfers.find(handle);
        if (it == transfers.end())
            continue;
        lmHttpRequest* request = it->second;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        request->Finish(result, status);
        curl_multi_remove_handle(multi, handle);
        transfers.erase(it);
        // May destroy the request, whose destructor gives the handle back.
        request->Release();
    }
}

lmHttpRequest* lmHttp::GetNewRequest()
{
    return new lmHttpRequest(this);
}

CURL* lmHttp::GetCurlHandle()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    CURL* handle = nullptr;
    if (pool.empty()) {
        handle = curl_easy_init();
    } else {
        handle = pool.front();
        pool.pop_front();
    }
    if (handle)
        curl_easy_reset(handle);
    return handle;
}

void lmHttp::SubmitRequest(lmHttpRequest* request)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!multi || !request->handle || curl_multi_add_handle(multi, request->handle) != CURLM_OK) {
        // Nothing can run it: it ends at once, as a failed transfer.
        request->Finish(CURLE_FAILED_INIT, 0);
        return;
    }
    request->AddRef();
    transfers[request->handle] = request;
}

void lmHttp::RestoreCurlHandle(CURL* handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!handle)
        return;
    if (multi)
        curl_multi_remove_handle(multi, handle);
    auto it = transfers.find(handle);
    if (it != transfers.end()) {
        lmHttpRequest* request = it->second;
        // Erased before the release, which may re-enter through a destructor.
        transfers.erase(it);
        request->Release();
    }
    pool.push_back(handle);
}

size_t lmHttp::GetTransferCount()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return transfers.size();
}

size_t lmHttp::GetPoolSize()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return pool.size();
}

CURL* lmHttp::GetPoolBack()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return pool.empty() ? nullptr : pool.back();
}

std::string lmHttp::GetSessionAuth()
{
    std::lock_guard<std::mutex> guard(s_sessionLock);
    return s_sessionAuth0;
}

void lmHttp::SetSessionAuth(const std::string& session)
{
    std::lock_guard<std::mutex> guard(s_sessionLock);
    s_sessionAuth0 = session;
}
