// Level upload and the site's pages in the browser.
#include "online/lmMapServerInterface.h"

#include "core/HackCout.h"
#include "core/LmUserDirectory.h"
#include "core/ShellUtils.h"
#include "graphics/lmRenderer.h"
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"
#include "core/LmFiles.h"
#include "online/lmOnlineSettings.h"
#include "online/LmReplyText.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

int (*lmMapServerInterface::s_browserLauncher)(const std::string&) = &ShellUtils::LaunchBrowser;

namespace {
// Level sources larger than this are not uploaded (no level comes near it).
constexpr size_t kMaxUploadBytes = 256u << 20;
} // namespace

std::string lmMapServerInterface::MakeUploadToken()
{
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string token;
    while (token.size() < 16) {
        unsigned char bytes[32];
        const ssize_t n = getrandom(bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // 248 is the largest multiple of 62 below 256: no letter is favoured.
        for (ssize_t i = 0; i < n && token.size() < 16; ++i)
            if (bytes[i] < 248)
                token += kAlphabet[bytes[i] % 62];
    }
    return token.size() == 16 ? token : std::string();
}

int lmMapServerInterface::UploadMap(const std::string& file, const std::string& name, uint32_t type, bool open)
{
    const std::string token = MakeUploadToken();
    const std::string user = LmGetUserDirectory();
    if (!LmIsSafeLocalFileName(file)) {
        lmDbg << "Upload refused: the level source name is not a plain file name\n";
        return -1;
    }
    if (token.empty() || user.empty() || !_http)
        return -1;
    std::string bytes;
    if (!LmReadRegularFile(user + "user/level_src/" + file, kMaxUploadBytes, &bytes)) {
        // A missing source fails without a word; one too large is said.
        if (errno == EFBIG)
            lmDbg << "Upload of " << LmReplyText(file) << " refused: larger than " << (kMaxUploadBytes >> 20)
                  << " MiB\n";
        return -1;
    }

    const lmOnlineSettings settings = LmOnlineSettings();
    lmHttpRequest* request = _http->GetNewRequest();
    request->SetUrl(settings.siteHost + "/gi/uploaderBackend.php");
    request->AddPostVar("name", name);
    request->AddPostVar("token", token);
    request->AddPostVar("type", std::to_string(static_cast<int32_t>(type)));
    request->AddPostVarBinary("data", bytes.data(), uint32_t(bytes.size()), true);
    request->Submit();
    // The transfer's time limit ends the wait, however slowly the reply
    // comes; the pauses leave the client to the main thread between pumps.
    while (request->GetState() == 0) {
        _http->Update();
        if (request->GetState() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(settings.waitPumpMs));
    }
    const std::string failure = request->GetTransferError();
    const std::string reply = request->GetResultString();
    request->Release();

    if (!failure.empty()) {
        lmDbg << "Upload of " << LmReplyText(file) << " failed: " << failure << "\n";
        return -1;
    }
    if (reply.compare(0, 2, "0_") != 0) {
        lmDbg << LmReplyText(reply) << "\n";
        return -1;
    }
    // The reply names the copy; it never replaces a level the player has
    // (a download, or an earlier upload), which the site may name as well.
    // A copy that is not made says why; the upload counts all the same.
    const std::string newName = reply.substr(2);
    bool existed = false;
    if (const char* fault = LmSafeFileNameFault(newName)) {
        lmDbg << "Error copying file to downloads: the site's name \"" << LmReplyText(newName) << "\" is refused, "
              << fault << "\n";
    } else if (!LmWriteNewFile(user + "user/levels/" + newName, bytes.data(), bytes.size(), &existed)) {
        const int error = errno;
        if (existed)
            lmDbg << "Error copying file to downloads: the site named it " << LmReplyText(newName)
                  << ", a level already in user/levels, which is kept as it was\n";
        else
            lmDbg << "Error copying file to downloads: user/levels/" << LmReplyText(newName)
                  << " could not be written, " << std::strerror(error) << "\n";
    }
    if (open)
        LaunchBrowser(settings.siteHost + "/gi/uploader.php?token=" + token);
    return 0;
}

void lmMapServerInterface::LaunchBrowser(const std::string& url)
{
    lmRenderer::_temporaryWindowed.store(5);
    if (s_browserLauncher)
        s_browserLauncher(url);
}

void lmMapServerInterface::LaunchBrowserVault()
{
    LaunchBrowser(LmOnlineSettings().siteHost + "/");
}

void lmMapServerInterface::LaunchBrowserMapPage(const std::string& name)
{
    std::string id = "0";
    std::string title = name;
    const size_t dash = name.rfind('-');
    if (dash != std::string::npos) {
        id = name.substr(dash + 1);
        title = name.substr(0, dash);
    }
    // Both parts are percent-encoded, so a name cannot change the page's path.
    LaunchBrowser(LmOnlineSettings().siteHost + "/" + lmHttp::UrlEncode(id) + "/" + lmHttp::UrlEncode(title) + "/");
}
