/*
 * Builds the web requests and sockets that scripts use and starts the backend login. The stored
 * user name ties the logins together: GuestLogin and the two Initialise functions set it, and
 * Login reads it to build and submit a request that the script host then holds. The Initialise
 * functions only fill in a request that the caller supplies.
 */
#include "scriptapi/lmOnlineNatives.h"

#include "core/HackCout.h"
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "online/lmNetworkConnection.h"
#include "online/lmOnlineSettings.h"
#include "script/lmScript.h"

#include <new>

namespace lmOnlineNatives {

namespace {
// The length DecryptPassword cuts off the end, so the configured password suffix must be exactly
// this long for a password to come back unchanged.
constexpr size_t kSuffixBytes = 16;
} // namespace

lmHttpRequest* HttpRequestFactory(const std::string& name)
{
    lmHttpRequest* request = new lmHttpRequest(lmScript::s_http);
    request->SetUrl(LmBackendBaseUrl() + name + ".php");
    return request;
}

lmNetworkConnection* NetworkConnectionFactory(bool datagram)
{
    return new lmNetworkConnection(datagram);
}

void HttpScoreDefaultConstructor(lmHttpResultScore* memory)
{
    // The object is built in memory the caller provides; HttpScoreDestructor ends it without
    // freeing that memory.
    new (memory) lmHttpResultScore();
}

void HttpScoreCopyConstructor(const lmHttpResultScore& source, lmHttpResultScore* memory)
{
    new (memory) lmHttpResultScore(source);
}

void HttpScoreDestructor(lmHttpResultScore* memory)
{
    memory->~lmHttpResultScore();
}

std::string EncryptPassword(const std::string& password)
{
    const lmOnlineSettings settings = LmOnlineSettings();
    return lmHttp::EncryptString(password + settings.passwordSuffix, settings.passwordKey);
}

std::string DecryptPassword(const std::string& text)
{
    if (text.size() < kSuffixBytes)
        return std::string();
    const std::string plain = lmHttp::DecryptString(text, LmOnlineSettings().passwordKey);
    // A plain text of 24 bytes gives back its first 8.
    return plain.substr(0, plain.size() - kSuffixBytes);
}

void Login()
{
    lmScript* host = lmScript::_instance;
    if (!host || !lmScript::s_http) {
        lmDbg << "Backend login skipped: no script host or HTTP client\n";
        return;
    }
    const std::string name = lmScript::s_noDrmUsername;
    if (host->loginRequest) {
        // The host's reference is dropped here because the pointer is replaced below, and the old
        // request would otherwise leak.
        host->loginRequest->Release();
        host->loginRequest = nullptr;
    }
    lmHttpRequest* request = HttpRequestFactory("login_vault_debug");
    request->AddPostVar("name", name);
    const lmOnlineSettings settings = LmOnlineSettings();
    const std::string payload = settings.loginPrefix + "0" + settings.loginInfix + name;
    request->AddPostVar("v0", lmHttp::UrlEncode(lmHttp::EncryptString(payload, settings.loginKey)));
    request->AddPostVar("urlenc", "true");
    request->Submit();
    // The host takes over the factory's reference, which the next Login releases.
    host->loginRequest = request;
}

void GuestLogin()
{
    // The name stays stored, so later logins use it too until it is set again.
    lmScript::s_noDrmUsername = "guest";
    Login();
}

void CompleteVaultLogin()
{
    Login();
}

void InitialiseVaultLoginRequest(lmHttpRequest* request, const std::string& user, const std::string& password)
{
    if (!request)
        return;
    // Stored before the request is sent, so the name changes even if this login is never submitted
    // or fails.
    lmScript::s_noDrmUsername = user;
    request->SetUrl(LmOnlineSettings().siteHost + "/gi/login.php");
    request->AddPostVar("username", user);
    request->AddPostVar("password", password);
}

void InitialiseVaultRegisterRequest(lmHttpRequest* request, const std::string& user, const std::string& password,
                                    const std::string& email)
{
    // A null request leaves the stored user name as it was.
    if (!request)
        return;
    lmScript::s_noDrmUsername = user;
    request->SetUrl(LmOnlineSettings().siteHost + "/gi/register.php");
    request->AddPostVar("username", user);
    request->AddPostVar("password", password);
    request->AddPostVar("email", email);
}

} // namespace lmOnlineNatives
