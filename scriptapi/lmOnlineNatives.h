#pragma once
// The natives of the online area of the script interface: the request and
// socket factories, the in-place behaviours of "http_score", the backend
// login, the site's login and registration requests and stored passwords.
#include <string>

class lmHttpRequest;
class lmNetworkConnection;
struct lmHttpResultScore;

namespace lmOnlineNatives {

// A request on the engine's client whose URL is the backend address, the
// name and ".php"; one reference for the caller.
lmHttpRequest* HttpRequestFactory(const std::string& name);
lmNetworkConnection* NetworkConnectionFactory(bool datagram);

void HttpScoreDefaultConstructor(lmHttpResultScore* memory);
void HttpScoreCopyConstructor(const lmHttpResultScore& source, lmHttpResultScore* memory);
void HttpScoreDestructor(lmHttpResultScore* memory);

// Stored passwords: password + suffix scrambled with the password key, and
// back ("" for a text shorter than the suffix).
std::string EncryptPassword(const std::string& password);
std::string DecryptPassword(const std::string& text);

// The backend login with the stored login name: a new pending request
// (replacing any pending one) posting "name", "urlenc" and "v0".
void Login();
void GuestLogin();
void CompleteVaultLogin();
// Prepares (does not submit) the site's login or registration request and
// stores the user name for the backend login.
void InitialiseVaultLoginRequest(lmHttpRequest* request, const std::string& user, const std::string& password);
void InitialiseVaultRegisterRequest(lmHttpRequest* request, const std::string& user, const std::string& password,
                                    const std::string& email);

} // namespace lmOnlineNatives
