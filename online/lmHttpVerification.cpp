// The score verification value that a submission carries.
#include "online/lmHttpRequest.h"

#include "core/HackCout.h"
#include "core/LmStrings.h"
#include "online/lmHttp.h"
#include "online/lmOnlineSettings.h"

#include <cstdlib>

void lmHttpRequest::AddScoreVerification(const std::string& levelHash)
{
    static const char* const kNames[] = {"user", "character", "level", "score1", "score2", "time"};
    std::string plain;
    for (int i = 0; i < 6; ++i) {
        // Two successive draws of the start-up-seeded generator per filler.
        const uint32_t a = uint32_t(std::rand());
        const uint32_t b = uint32_t(std::rand());
        // A missing name leaves an entry without data, which is not posted.
        const lmHttpPostData& value = postVars[kNames[i]];
        if (i)
            plain += '\n';
        plain += LmIntToHex(a * b);
        plain += '\n';
        if (value.data)
            plain.append(reinterpret_cast<const char*>(value.data), value.size);
    }
    const lmOnlineSettings settings = LmOnlineSettings();
    const std::string session = lmHttp::GetSessionAuth();
    const std::string v0 = lmHttp::EncryptString(
        lmHttp::EncryptString(lmHttp::EncryptString(plain, settings.verificationKey), session), levelHash);
    if (session.empty())
        lmDbg << "Score verification: no backend login yet, so \"v0\" and \"v1\" are posted empty\n";
    AddPostVar("v0", v0);
    AddPostVar("v1", session);
}
