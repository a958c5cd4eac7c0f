#include "online/lmHttp.h"

#include "core/HackCout.h"

#include <curl/curl.h>

namespace {
void GlobalInitOnce()
{
    static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
    if (!done)
        lmDbg << "HTTP: libcurl could not be initialised\n";
}
} // namespace

lmHttp::lmHttp()
{
    GlobalInitOnce();
    multi = curl_multi_init();
    if (!multi)
        lmDbg << "HTTP: could not create the transfer set\n";
}

lmHttp::~lmHttp()
{
    if (multi)
        curl_multi_cleanup(multi);
}

void lmHttp::Update()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (!multi)
        return;
    curl_multi_perform(multi, &running);
}
