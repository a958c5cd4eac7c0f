// Drives the score-list parser and every record accessor with arbitrary
// replies: counts that lie, names past 32 bytes, cut records. A parse that
// succeeds must have every record inside the reply; no accessor may read
// outside it.
#include "online/lmHttpRequest.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lmHttpRequest request(nullptr);
    request.SetResultString(std::string(reinterpret_cast<const char*>(data), size));
    const uint32_t parsed = request.ParseScoreList();
    const uint32_t total = request.GetScoreCountSS() + request.GetScoreCountSSUser() + request.GetScoreCountSpeed() +
                           request.GetScoreCountSpeedUser();
    uint64_t bytes = 31;
    // The first records (the counts may claim 262,140) and two past the end.
    const uint32_t probe = (total < 64 ? total : 64) + 2;
    for (uint32_t i = 0; i < probe; ++i) {
        const lmHttpResultScore a = request.GetScoreAtSS(i);
        const lmHttpResultScore b = request.GetScoreAtSpeedUser(i);
        if (a.user_name.size() > 32 || b.user_name.size() > 32)
            std::abort();
        if (parsed && i < total && i < 64)
            bytes += 26 + a.user_name.size();
    }
    // Names may be cut at a NUL, so the sum is a lower bound of the size.
    if (parsed && bytes > size)
        std::abort();
    return 0;
}
