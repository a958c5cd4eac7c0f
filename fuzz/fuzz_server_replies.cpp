// Drives the backend login, replay and site reply parsers with arbitrary
// replies (the first byte picks the parser). A login that succeeds came from
// a whole 31-byte reply and leaves a 16-byte session; a replay that passes is
// the whole reply.
#include "online/lmHttp.h"
#include "online/lmHttpRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    lmHttpRequest request(nullptr);
    request.SetResultString(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    switch (data[0] % 3) {
    case 0:
        lmHttp::SetSessionAuth("");
        if (request.ParseLogin() && (size - 1 < 31 || lmHttp::GetSessionAuth().size() != 16))
            std::abort();
        break;
    case 1:
        if (request.ParseReplay() && (request.GetReplaySize() != size - 1 || !request.GetReplayData()))
            std::abort();
        if (!request.ParseReplay() && (request.GetReplaySize() || request.GetReplayData()))
            std::abort();
        break;
    default: {
        const uint32_t code = request.ParseVaultLogin();
        const std::string message = request.GetErrorString();
        const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
        if (code == 0 && message != "Success!")
            std::abort();
        // The message is one of the two fixed texts or the reply's own tail.
        if (message != "Success!" && message != "Error connecting to server." &&
            (reply.size() < 3 || message != reply.substr(2)))
            std::abort();
        break;
    }
    }
    return 0;
}
